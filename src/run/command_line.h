// The command line: nothing, a host configuration path, or "/C" for the
// rule editor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class Mode { kBatch, kEditor, kHelp, kVersion };

struct Command {
  Mode mode = Mode::kBatch;
  std::string config_path = "CONFIG.DAT";
};

// Only the first argument counts; the rest are ignored. Because an absolute
// POSIX path may itself begin with "/c", an argument that starts with "/C"
// or "/c" opens the editor only when it holds no further "/".
Command parse_command_line(const std::vector<std::string_view>& args);

}  // namespace tolvane
