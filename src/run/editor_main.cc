#include "run/editor_main.h"

#include <iostream>

#include "console/file_system.h"
#include "console/process.h"
#include "console/terminal_posix.h"
#include "rules/rule_editor.h"

namespace tolvane {

int editor_main(const HostProfile& profile) {
  std::string err;
  // Started as root (sudo tolvane /C), the editor acts as the owner of the
  // rule file, or of the folder when there is none yet, so the nightly job
  // as the BBS account can still read and lock what is saved.
  std::unique_ptr<FileSystem> files = make_posix_file_system();
  std::string found, ignored;
  const bool have_rules = find_rule_file(*files, &found, &ignored) && files->is_ordinary_file(found);
  const std::string owned = have_rules ? found : std::string(".");
  std::string became;
  if (!become_owner_of(owned, &became, &err)) {
    std::cerr << profile.program_name << ": " << err << "; not run as root\n";
    return 1;
  }
  if (!became.empty())
    std::cerr << profile.program_name << ": started as root; editing as " << became
              << ", the owner of " << owned << "\n";
  std::unique_ptr<TerminalSession> terminal = open_terminal(&err);
  if (!terminal) {
    std::cerr << profile.program_name << ": " << err << "\n";
    return 1;
  }
  RuleTable table;
  std::vector<std::string> after_leaving;
  config(terminal->console(), terminal->keyboard(), *files, table, &after_leaving);
  terminal.reset();  // gives the terminal back before anything more is said
  for (const std::string& line : after_leaving)
    std::cerr << profile.program_name << ": " << line << "\n";
  return 0;
}

}  // namespace tolvane
