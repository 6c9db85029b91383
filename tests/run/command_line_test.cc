#include "run/command_line.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(CommandLine, ModesAndPaths) {
  struct Case {
    std::vector<std::string_view> args;
    Mode mode;
    const char* path;
  };
  for (const Case& c : std::vector<Case>{
           {{}, Mode::kBatch, "CONFIG.DAT"},
           {{"/C"}, Mode::kEditor, "CONFIG.DAT"},
           {{"/c"}, Mode::kEditor, "CONFIG.DAT"},
           {{"/Cxyz"}, Mode::kEditor, "CONFIG.DAT"},
           {{"/"}, Mode::kBatch, "/"},
           {{"/cfg/CONFIG.DAT"}, Mode::kBatch, "/cfg/CONFIG.DAT"},
           {{"/c/"}, Mode::kBatch, "/c/"},
           {{"bbs/CONFIG.DAT", "/C", "more"}, Mode::kBatch, "bbs/CONFIG.DAT"},
           {{"-h"}, Mode::kHelp, "CONFIG.DAT"},
           {{"--help"}, Mode::kHelp, "CONFIG.DAT"},
           {{"--version"}, Mode::kVersion, "CONFIG.DAT"},
       }) {
    Command command = parse_command_line(c.args);
    std::string shown = c.args.empty() ? "(none)" : std::string(c.args.front());
    EXPECT_EQ(c.mode, command.mode) << shown;
    EXPECT_EQ(c.path, command.config_path) << shown;
  }
  std::string long_path(300, 'p');
  EXPECT_EQ(long_path, parse_command_line({long_path}).config_path);
}

}  // namespace
}  // namespace tolvane
