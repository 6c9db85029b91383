#include "run/editor_main.h"

#include <iostream>

#include "console/platform.h"
#include "rules/rule_editor.h"
#include "run/reporter.h"

namespace tolvane {

int editor_main(const HostProfile& profile, const std::string& user) {
  Reporter report(std::cerr, profile.program_name);
  std::string err;
  // Started as root (sudo tolvane /C), the editor acts as the owner of the
  // folder that holds the rule file, so the nightly job as the BBS account
  // can still read and lock what is saved, and a link in that folder cannot
  // steer a save onto root's files.
  std::string rule_file = kRuleFileName;
  {
    std::unique_ptr<FileSystem> lookup = make_file_system();
    std::string found, ignored;
    if (find_rule_file(*lookup, &found, &ignored)) rule_file = found;
  }
  RunAccount account;
  std::unique_ptr<FileSystem> files = act_for_owner(rule_file, user, &account, &err);
  if (!files) {
    report.cannot_run(err + "; the editor was not started");
    return kExitCannotRun;
  }
  if (account.started_as_root)
    report.routine(root_notice(account, "editing as"));
  std::unique_ptr<TerminalSession> terminal = open_terminal(&err);
  if (!terminal) {
    report.cannot_run(err);
    return kExitCannotRun;
  }
  RuleTable table;
  std::vector<std::string> after_leaving;
  config(terminal->console(), terminal->keyboard(), *files, table, &after_leaving);
  terminal.reset();  // gives the terminal back before anything more is said
  for (const std::string& line : after_leaving) report.routine(line);
  return kExitDone;
}

}  // namespace tolvane
