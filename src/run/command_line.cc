#include "run/command_line.h"

namespace tolvane {

Command parse_command_line(const std::vector<std::string_view>& args) {
  Command command;
  if (args.empty()) return command;
  std::string_view first = args.front();
  if (first == "-h" || first == "--help") {
    command.mode = Mode::kHelp;
  } else if (first == "--version") {
    command.mode = Mode::kVersion;
  } else if (first.size() >= 2 && first[0] == '/' && (first[1] == 'C' || first[1] == 'c') &&
             first.find('/', 1) == std::string_view::npos) {
    command.mode = Mode::kEditor;
  } else {
    command.config_path = std::string(first);
  }
  return command;
}

}  // namespace tolvane
