#include "run/editor_main.h"

#include <iostream>

#include "console/file_system.h"
#include "console/terminal_posix.h"
#include "rules/rule_editor.h"

namespace tolvane {

int editor_main(const HostProfile& profile) {
  std::string err;
  std::unique_ptr<TerminalSession> terminal = open_terminal(&err);
  if (!terminal) {
    std::cerr << profile.program_name << ": " << err << "\n";
    return 1;
  }
  std::unique_ptr<FileSystem> files = make_posix_file_system();
  RuleTable table;
  return config(terminal->console(), terminal->keyboard(), *files, table);
}

}  // namespace tolvane
