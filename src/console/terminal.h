// The real terminal: standard output through ECMA-48 control sequences,
// standard input in raw mode. The terminal is given back (its settings, a
// visible normal cursor, default colours) when the session object goes, and
// also on SIGTERM, SIGHUP, SIGINT and on a crash. A change of the window's
// size (SIGWINCH) reaches the editor as Key::kResize, with the console
// already at its new size.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "console/ecma48_console.h"

namespace tolvane {

class TerminalSession {
 public:
  virtual ~TerminalSession() = default;
  virtual Console& console() = 0;
  virtual Keyboard& keyboard() = 0;
};

// Checks that standard output is a terminal and the window (at least
// 80 x 24), and enters raw mode. Returns null with
// `err` set, having drawn nothing, when the editor cannot run here.
std::unique_ptr<TerminalSession> open_terminal(std::string* err);

}  // namespace tolvane
