/*
 * Argument lists go through parse_command_line, and the Command that comes back is compared with
 * the expected mode, paths, option values or error text. Most tests loop over tables, so a new
 * rule usually means a new row, with the arguments printed on failure to identify the row. The
 * parser's optional second argument selects Windows rules; without it the POSIX rules apply. Two
 * tests leave the parser aside: one measures the text of print_options, the other checks the
 * threshold arithmetic of too_many_expiries, which takes the ExpiryLimit that the parser produces.
 * The tests share no state and can run in any order.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane {
namespace {

TEST(CommandLine, ModesAndPaths) {
  struct Case {
    std::vector<std::string_view> args;
    Mode mode;
    const char* path;
  };
  // A slash after the first one separates a path from the editor switch: "/Cxyz" opens the editor,
  // while "/c/" and "/cfg/CONFIG.DAT" are paths. Once a path has been taken, a later "/C" is
  // ignored, but in "--user bbs /C" the word "bbs" is the option's value, so "/C" still counts.
  // Help wins over the editor, and "--" makes the next word a path even if it starts with a dash.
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
           {{"/C", "--help"}, Mode::kHelp, "CONFIG.DAT"},
           {{"--version"}, Mode::kVersion, "CONFIG.DAT"},
           {{"-"}, Mode::kBatch, "-"},
           {{"--", "-odd-name"}, Mode::kBatch, "-odd-name"},
           {{"CONFIG.DAT", "--frobnicate"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--dry-run=yes"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"/C", "-n"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--log"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--user", "bbs", "/C"}, Mode::kEditor, "CONFIG.DAT"},
           {{"--user"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--user="}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--days", "0"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--days", "6x"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--drive", "CC=/x"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--drive", "C="}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--days", "5"}, Mode::kUsageError, "CONFIG.DAT"},  // not without the preview
           {{"-n", "--log", "x.log"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--report-to-sysop=yes"}, Mode::kUsageError, "CONFIG.DAT"},
           {{"--report-to-sysop", "/C"}, Mode::kUsageError, "CONFIG.DAT"},
       }) {
    Command command = parse_command_line(c.args);
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(c.mode, command.mode) << shown;
    EXPECT_EQ(c.path, command.config_path) << shown;
    // The error text is filled exactly when the mode is kUsageError, so help, version and normal
    // runs must leave it empty.
    EXPECT_EQ(c.mode == Mode::kUsageError, !command.error.empty()) << shown;
  }
  // A path of 300 characters must come back whole, not cut to a fixed buffer.
  std::string long_path(300, 'p');
  EXPECT_EQ(long_path, parse_command_line({long_path}).config_path);
}

// "/?" is help on Windows, as for every Windows program; on POSIX it is a
// path like any other.
TEST(CommandLine, SlashQuestionMarkIsHelpOnWindows) {
  EXPECT_EQ(Mode::kHelp, parse_command_line({"/?"}, true).mode);
  // Unlike "/C", the Windows help switch still counts after a path; the next check shows that "--"
  // turns it back into a path.
  EXPECT_EQ(Mode::kHelp, parse_command_line({"CONFIG.DAT", "/?"}, true).mode);
  EXPECT_EQ(Mode::kBatch, parse_command_line({"--", "/?"}, true).mode);
  Command posix = parse_command_line({"/?"});
  EXPECT_EQ(Mode::kBatch, posix.mode);
  EXPECT_EQ("/?", posix.config_path);
  // "C" has no "=", so it is refused, and on Windows the message must show an example with a
  // Windows path.
  EXPECT_NE(std::string::npos,
            parse_command_line({"--drive", "C"}, true).error.find("C=C:\\DOSBOX\\DRIVE_C"));
}

// A new option's text must fit the console beside the names' column, on
// both platforms, and every line of it must be indented under the names.
TEST(CommandLine, OptionsUsageFitsTheConsole) {
  // Both platforms are measured because the help line differs between them.
  for (bool windows : {false, true}) {
    std::ostringstream out;
    print_options(out, windows);
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_LT(line.size(), 80u) << line;
      // This also rules out blank lines, since an empty line has no indent.
      EXPECT_TRUE(line.starts_with("  ")) << line;
      EXPECT_FALSE(line.ends_with(" ")) << line;
    }
    // Without this, empty output would pass, as the checks in the loop would not run at all.
    EXPECT_NE(0, count);
    EXPECT_EQ(windows, out.str().find("-h, --help, /?    show this text\n") != std::string::npos);
  }
}

TEST(CommandLine, OptionsAnywhereInBothSpellings) {
  // Values may follow as the next word or after "=". In "--drive=D:=/mnt/d" the first "=" ends the
  // option name, the colon after the letter is dropped, and the rest is the directory. A
  // lower-case drive letter is stored as a capital, and a second path is dropped without an error.
  Command c = parse_command_line({"--drive", "c=/srv/dos/c", "bbs/CONFIG.DAT", "-n",
                                  "--days=60", "--catch-up", "2", "--drive=D:=/mnt/d",
                                  "ignored"});
  // The preview is not a mode of its own: it stays kBatch with dry_run set.
  EXPECT_EQ(Mode::kBatch, c.mode);
  EXPECT_EQ("bbs/CONFIG.DAT", c.config_path);
  EXPECT_TRUE(c.config_given);
  EXPECT_TRUE(c.dry_run);
  EXPECT_EQ(60, c.days);
  EXPECT_EQ(2, c.catch_up);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::map<char, std::string>{{'C', "/srv/dos/c"}, {'D', "/mnt/d"}}), c.drives);
  EXPECT_EQ("run.log", parse_command_line({"--log", "run.log", "bbs/CONFIG.DAT"}).log_path);
  EXPECT_EQ("run.log", parse_command_line({"--log=run.log"}).log_path);
  EXPECT_EQ("bbs", parse_command_line({"--user=bbs", "-n"}).user);
  EXPECT_FALSE(c.report_to_sysop);
  EXPECT_TRUE(parse_command_line({"-n", "--report-to-sysop"}).report_to_sysop);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

TEST(CommandLine, GuardOptions) {
  Command c = parse_command_line({"--allow-clock-back", "--max-expiries", "25%"});
  EXPECT_EQ(Mode::kBatch, c.mode);
  EXPECT_TRUE(c.allow_clock_back);
  // ASSERT rather than EXPECT, so that the test stops before an empty optional is dereferenced.
  ASSERT_TRUE(c.max_expiries);
  EXPECT_EQ(25u, c.max_expiries->value);
  EXPECT_TRUE(c.max_expiries->percent);
  // Zero is a real limit, distinct from no limit given, which leaves the optional empty.
  c = parse_command_line({"--max-expiries=0"});
  ASSERT_TRUE(c.max_expiries);
  EXPECT_EQ(0u, c.max_expiries->value);
  EXPECT_FALSE(c.max_expiries->percent);
  EXPECT_FALSE(parse_command_line({}).max_expiries);
  // A percentage stops at 100, and a bare "%" has no number. The last two rows use well-formed
  // options that are refused because the editor takes none.
  for (std::vector<std::string_view> bad : std::vector<std::vector<std::string_view>>{
           {"--max-expiries"}, {"--max-expiries", "101%"}, {"--max-expiries", "-1"},
           {"--max-expiries", "%"}, {"--max-expiries", "ten"}, {"--allow-clock-back=yes"},
           {"--allow-clock-back", "/C"}, {"--max-expiries", "5", "/C"}}) {
    EXPECT_EQ(Mode::kUsageError, parse_command_line(bad).mode) << bad[0];
  }
}

// --remind: the days in any order, kept largest first; anything else is
// refused with a message that names the value.
TEST(CommandLine, ReminderDays) {
  EXPECT_EQ(std::vector<int>{45}, parse_command_line({}).remind_days);
  EXPECT_EQ((std::vector<int>{45, 14, 3}),
            parse_command_line({"--remind", "3,45,14", "-n"}).remind_days);
  // Both ends of the range, 1 and 365, are accepted.
  EXPECT_EQ((std::vector<int>{365, 1}), parse_command_line({"--remind=1,365"}).remind_days);
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // This is the tail of the message and starts with the quote that closes the refused value.
  const std::string range =
      "\" is not a number of days from 1 to 365; give the days before the date, as in "
      "--remind 45,14,3";
  // Rows that open a quote after "--remind: " hold the message only up to the value; the others
  // hold it whole. The list is split at commas without trimming, so "45, 14" is refused for " 14",
  // and a doubled or trailing comma gives an empty value.
  for (const Case& c : std::vector<Case>{
           {{"--remind", "0"}, "--remind: \"0"},
           {{"--remind", "366"}, "--remind: \"366"},
           {{"--remind", "45,-3"}, "--remind: \"-3"},
           {{"--remind", "45,14x"}, "--remind: \"14x"},
           {{"--remind", "45, 14"}, "--remind: \" 14"},
           {{"--remind", "45,,3"}, "--remind: \""},
           {{"--remind", "45,14,"}, "--remind: \""},
           {{"--remind="}, "--remind: \""},
           {{"--remind", "45,14,45"},
            "--remind: 45 is given twice; each reminder day goes out once"},
           {{"--remind"}, "--remind needs the days before the date, as in --remind 45,14,3"},
           {{"--remind", "14", "/C"}, "/C takes no options; the options are for the batch run"},
       }) {
    const Command command = parse_command_line(c.args);
    // rfind with position 0 tests for a prefix. For "366" the row's text gets the range tail
    // appended; the "given twice" message has no quote there and is compared as it stands.
    const std::string expected =
        std::string(c.error) + (std::string(c.error).rfind("--remind: \"", 0) == 0 ? range : "");
    EXPECT_EQ(Mode::kUsageError, command.mode) << c.args.back();
    EXPECT_EQ(expected, command.error) << c.args.back();
  }
}

// --check-texts writes nothing: no log, and it is no option of the editor.
TEST(CommandLine, CheckTexts) {
  Command c = parse_command_line({"--check-texts", "BBS/CONFIG.DAT"});
  // Like the preview, this is a flag on a batch command and not a separate mode.
  EXPECT_EQ(Mode::kBatch, c.mode);
  EXPECT_TRUE(c.check_texts);
  EXPECT_EQ("BBS/CONFIG.DAT", c.config_path);
  EXPECT_FALSE(parse_command_line({}).check_texts);
  for (std::vector<std::string_view> bad : std::vector<std::vector<std::string_view>>{
           {"--check-texts", "--log", "x.log"}, {"--check-texts", "/C"}, {"--check-texts=yes"}})
    EXPECT_EQ(Mode::kUsageError, parse_command_line(bad).mode) << bad.back();
}

// The list only reads and shows the nightly runs as they would go: what
// belongs to a run that sends, or to the preview or the editor, is refused.
TEST(CommandLine, ListAndItsRefusals) {
  struct Case {
    std::vector<std::string_view> args;
    const char* refusal;  // how the message starts; none where the list is taken
    int days = 0;
    bool csv = false;
  };
  const char* list_only_reads = "--list only reads";
  const char* editor = "/C takes no options";
  // --days is accepted here without -n, and kListDays applies when it is absent. --csv needs
  // --list, before or after it, and -n does not replace it. With "/c --csv --list" the editor's
  // refusal is the one reported.
  for (const Case& c : std::vector<Case>{
           {{"--list"}, nullptr, kListDays},
           {{"--list", "--days", "10", "bbs/CONFIG.DAT"}, nullptr, 10},
           {{"--days=10", "--list"}, nullptr, 10},
           {{"--csv", "--list", "--drive", "C=/srv/dos/c"}, nullptr, kListDays, true},
           {{"--list", "-n"}, list_only_reads},
           {{"--dry-run", "--list", "--days", "3"}, list_only_reads},
           {{"--list", "--log", "run.log"}, list_only_reads},
           {{"--list", "--catch-up", "2"}, list_only_reads},
           {{"--list", "--report-to-sysop"}, list_only_reads},
           {{"--check-texts", "--list"}, list_only_reads},
           {{"--list", "--remind", "45,14,3"}, nullptr, kListDays},
           {{"--list", "/C"}, editor},
           {{"/c", "--csv", "--list"}, editor},
           {{"--csv"}, "--csv is for the list"},
           {{"-n", "--csv"}, "--csv is for the list"},
           {{"--list=yes"}, "unknown option --list=yes"},
       }) {
    const Command command = parse_command_line(c.args);
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    if (c.refusal) {
      EXPECT_EQ(Mode::kUsageError, command.mode) << shown;
      EXPECT_TRUE(command.error.starts_with(c.refusal)) << shown << ": " << command.error;
      // For a refused command only the mode and the start of the message are fixed; its other
      // fields are not checked.
      continue;
    }
    EXPECT_EQ(Mode::kBatch, command.mode) << shown << ": " << command.error;
    EXPECT_TRUE(command.list) << shown;
    EXPECT_EQ(c.days, command.days) << shown;
    EXPECT_EQ(c.csv, command.csv) << shown;
  }
  EXPECT_EQ(1, parse_command_line({"-n"}).days);  // the preview's own default stays
}

// As rsync's --max-delete: more than the limit stops the night; the limit
// itself does not.
TEST(CommandLine, MaxExpiriesThresholds) {
  struct Case {
    std::uint64_t notices, dated;
    std::optional<ExpiryLimit> limit;
    bool too_many;
  };
  const std::optional<ExpiryLimit> by_default;
  // With no limit given, a run is stopped when the notices exceed both 20 and a quarter of the
  // dated entries: 22 of 84 is over, as 22 * 4 = 88, while 200 of 1000 is only a fifth. A given
  // limit replaces both conditions, so 6 of 1000 is over a limit of 5, and 11 of 20 is over 50%.
  // With nothing dated, the result must still be false.
  for (const Case& c : std::vector<Case>{
           {21, 84, by_default, false},  // a quarter exactly
           {22, 84, by_default, true},
           {20, 20, by_default, false},  // everyone, but only 20
           {21, 21, by_default, true},
           {200, 1000, by_default, false},
           {0, 0, by_default, false},
           {5, 10, ExpiryLimit{5, false}, false},
           {6, 1000, ExpiryLimit{5, false}, true},
           {0, 10, ExpiryLimit{0, false}, false},
           {1, 10, ExpiryLimit{0, false}, true},
           {10, 20, ExpiryLimit{50, true}, false},
           {11, 20, ExpiryLimit{50, true}, true},
           {400, 400, ExpiryLimit{100, true}, false},
           {1, 100, ExpiryLimit{0, true}, true},
       }) {
    EXPECT_EQ(c.too_many, too_many_expiries(c.notices, c.dated, c.limit))
        << c.notices << " of " << c.dated << ", limit "
        << (c.limit ? std::to_string(c.limit->value) + (c.limit->percent ? "%" : "") : "default");
  }
}

}  // namespace
}  // namespace tolvane
