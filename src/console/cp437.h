// Code page 437, the character set of the PC text console that the host's
// texts are written in. Nothing is converted in the files; only what reaches
// a UTF-8 terminal is shown through this table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The Unicode character that code page 437 shows for `byte`. Bytes 1 to 31
// and 127 are the console's glyphs (16 is a right-pointing triangle), not
// control characters; 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte that shows `c`, the reverse of cp437_to_unicode:
// ASCII as itself, the console's glyphs (U+263A) as bytes 1 to 31 and 127,
// the rest of the table as bytes 128 to 255. Nothing for a character the
// code page cannot hold. A control character (U+0001) gives its own byte:
// whether a byte may stand in a text is the caller's to say.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// The UTF-8 form of a text of code page 437 bytes.
std::string cp437_to_utf8(std::string_view text);

// `text` with its control bytes, 0-31 and 127 (with `c1_too` also 128-159,
// which 8-bit terminals take as controls), as "?". A host's name must not
// reach a terminal, a message or a log line as a control sequence.
std::string controls_as_question_marks(std::string text, bool c1_too = false);

// A host text as the console may show it. On a UTF-8 console every byte
// shows as its code page 437 glyph; elsewhere the host's bytes go out as
// they are, except bytes 0-31, 127 and 128-159, which a terminal would take
// as control codes: they show as "?".
std::string console_text(std::string_view text, bool utf8_console);

// True when the environment's locale (LC_ALL, LC_CTYPE, LANG, the first one
// set) asks for UTF-8.
bool locale_is_utf8();

}  // namespace tolvane
