// The full-screen rule editor: one row per rule with its old level, its new
// level and the 32 flag states; the sysop moves with Tab, Shift-Tab and the
// cursor keys, steps values with plus and minus, saves with Alt-S (or Ctrl-S,
// F2) and leaves with ESC. After the start only the changed fields are
// drawn, unless the sysop asks for a redraw (Ctrl-L) or the window changes.
//
// Screen (columns and rows from 1): a key hint line on row 1; rule i on row
// i + 4; old level at column 3, new level at 14, flag letter k at
// 25 + 10 * (k / 8) + k % 8; messages on row 24. Markers (code page 437
// characters 16 and 17) bracket the selected field: columns 13/23 for the
// new level, 24/33, 34/43, 44/53, 54/63 for the flag groups. A rule that
// changes nothing (new level = old level, every flag "?") has "=" at column
// 65 of its row, and "No change" stands at column 62 of row 1 while it is
// selected. The picture stands at the top left of any screen of at least
// 80 x 24.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/file_system.h"
#include "rules/rule_table.h"

namespace tolvane {

// Runs the editor on `table` until ESC (or the end of the keys); returns 0.
// `after_leaving`, when given, gets the lines that belong on the error
// stream once the terminal is given back: what the screen said that must
// not be lost with it (unsaved changes, a failed save).
int config(Console& console, Keyboard& keys, FileSystem& files, RuleTable& table,
           std::vector<std::string>* after_leaving = nullptr);

// Prints the level's name blank-padded to 9 characters in `colour` on blue;
// nothing at all for a value that has no name.
void disp_level(Console& console, int level, int column, int row, int colour);

// Prints a flag state's glyph ("-", "X", "?") in white on blue; nothing for
// any other value.
void disp_flags(Console& console, int state, int column, int row);

// The new level one step up (+1) or down (-1), computed as the signed 16-bit
// value the rule holds: above 176 after plus it becomes 16, below 16 after
// minus it becomes 176, and any other result stays, named or not.
std::int16_t step_level(std::int16_t level, int direction);

}  // namespace tolvane
