/*
 * Pins the rule table to its 176-byte file form and checks how a rule's masks turn one flag word
 * into another. The file tests push bytes through load_rules into a RuleTable, then compare what
 * image or save_rules gives back, using a file system held in memory. The mask and lookup tests
 * set up rules directly and need no file. Tests share no state, so they can run in any order.
 */
#include "rules/rule_table.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::FsOp;
using testing::MemoryFileSystem;

// The step of 7 is odd, so values repeat only after 256 bytes, and the first zero comes at index
// 219. Within 176 bytes, each value is therefore unique and nonzero, which exposes swapped fields
// and tells file data from zero fill.
std::vector<std::uint8_t> numbered_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST(RuleFile, DefaultImageIsByteExact) {
  RuleTable table;
  table.default_rules();
  auto image = table.image();
  ASSERT_EQ(176u, image.size());
  for (int i = 1; i <= 11; ++i) {
    // Rules count from 1, so rule 11 starts at offset 160. Levels are stored low byte first: its
    // 176 is B0 00.
    const std::uint8_t* r = image.data() + 16 * (i - 1);
    EXPECT_EQ(16 * i, r[0] | r[1] << 8) << "old_level of rule " << i;
    EXPECT_EQ(16 * i, r[2] | r[3] << 8) << "new_level of rule " << i;
    for (int b = 4; b < 8; ++b) EXPECT_EQ(0x00, r[b]);   // on_mask
    for (int b = 8; b < 12; ++b) EXPECT_EQ(0xFF, r[b]);  // keep_mask
    for (int b = 12; b < 16; ++b) EXPECT_EQ(0x00, r[b]); // reserved
  }
}

TEST(RuleFile, LoadThenSaveWritesTheSameBytes) {
  MemoryFileSystem fs;
  auto original = numbered_bytes(176);
  fs.add_file("Tolvane.CFG", original);
  RuleTable table;
  std::string err;
  std::string name;
  ASSERT_TRUE(find_rule_file(fs, &name, &err));
  // find_rule_file also succeeds when no file exists, so its result alone does not prove there is
  // something to load.
  ASSERT_TRUE(fs.is_ordinary_file(name));
  ASSERT_TRUE(load_rules(fs, name, &table, &err));
  ASSERT_TRUE(save_rules(fs, name, table, &err));
  EXPECT_EQ(original, fs.bytes("Tolvane.CFG"));  // reserved fields included
}

TEST(RuleFile, FilesOfOtherLengths) {
  struct Case {
    std::size_t length;
    std::size_t bytes_taken;
  };
  // 20 bytes end inside rule 2, 175 lose just the last reserved byte of rule 11, and 300 run past
  // the table.
  for (Case c : {Case{0, 0}, Case{20, 20}, Case{175, 175}, Case{300, 176}}) {
    MemoryFileSystem fs;
    auto file = numbered_bytes(c.length);
    fs.add_file("Tolvane.CFG", file);
    RuleTable table;
    std::string err;
    ASSERT_TRUE(load_rules(fs, "Tolvane.CFG", &table, &err));
    auto image = table.image();
    // Bytes the file does not supply must be zero, not the values default_rules would give.
    for (std::size_t i = 0; i < 176; ++i)
      ASSERT_EQ(i < c.bytes_taken ? file[i] : 0, image[i]) << c.length << " bytes, offset " << i;
    // A longer file comes back cut to 176 bytes by the next save.
    ASSERT_TRUE(save_rules(fs, "Tolvane.CFG", table, &err));
    EXPECT_EQ(176u, fs.bytes("Tolvane.CFG").size());
  }
}

TEST(RuleFile, TwentyBytesFillRuleOneAndTheLevelsOfRuleTwo) {
  MemoryFileSystem fs;
  std::vector<std::uint8_t> file(20, 0);
  file[16] = 64;  // rule 2 old_level
  file[18] = 32;  // rule 2 new_level
  file[12] = 9;   // rule 1 reserved
  fs.add_file("Tolvane.CFG", file);
  RuleTable table;
  std::string err;
  ASSERT_TRUE(load_rules(fs, "Tolvane.CFG", &table, &err));
  EXPECT_EQ(9, table.rule(1).reserved[0]);
  EXPECT_EQ(64, table.rule(2).old_level);
  EXPECT_EQ(32, table.rule(2).new_level);
  // The file ended before this field, so it is zero rather than the all-ones default: rule 2 keeps
  // no flags.
  EXPECT_EQ(0u, table.rule(2).keep_mask);
}

TEST(RuleFile, MissingAndUnwritable) {
  MemoryFileSystem fs;
  std::string name, err;
  ASSERT_TRUE(find_rule_file(fs, &name, &err));  // none yet: the name a new one gets
  EXPECT_EQ("Tolvane.CFG", name);
  EXPECT_FALSE(fs.is_ordinary_file(name));
  fs.add_folder("Tolvane.CFG");
  EXPECT_FALSE(fs.is_ordinary_file(name));  // a folder of that name does not count

  MemoryFileSystem full;
  // The fault hits the write itself, and its text must reach the caller after the file name and
  // the action.
  full.fault = fail_on(FsOp::kWriteInPlace, "No space left on device");
  RuleTable table;
  EXPECT_FALSE(save_rules(full, "Tolvane.CFG", table, &err));
  EXPECT_EQ("Tolvane.CFG: cannot write: No space left on device", err);
}

TEST(RuleMasks, StateOfEachBitPair) {
  struct Case {
    FlagWord keep, on;
    FlagState state;
  };
  // Flag indexes count down from the top bit, so index 10 is bit 21, or 0x00200000.
  const FlagWord bit = FlagWord{1} << (31 - 10);  // letter "A"
  for (Case c : {Case{0, 0, FlagState::kOff}, Case{0, bit, FlagState::kOn},
                 Case{bit, 0, FlagState::kKeep}, Case{bit, bit, FlagState::kKeep}}) {
    LevelRule rule;
    rule.keep_mask = c.keep;
    rule.on_mask = c.on;
    EXPECT_EQ(c.state, rule_flag_state(rule, 10));
    // The keep bit wins at expiry as well: a kept flag keeps both values.
    FlagWord result_set = apply_rule_flags(rule, ~FlagWord{0}) & bit;
    FlagWord result_clear = apply_rule_flags(rule, 0) & bit;
    if (c.state == FlagState::kKeep) {
      EXPECT_EQ(bit, result_set);
      EXPECT_EQ(0u, result_clear);
    } else {
      EXPECT_EQ(c.on, result_set);
      EXPECT_EQ(c.on, result_clear);
    }
  }
}

TEST(RuleMasks, SettingAStateTouchesOnlyItsBits) {
  LevelRule rule;
  // Clearing bit 0 in both masks starts flag 31 as off, while the mixed pattern above it reveals a
  // stray write to other flags.
  rule.on_mask = 0x12345678u & ~1u;
  rule.keep_mask = 0x0F0F0F0Fu & ~1u;
  const LevelRule before = rule;
  set_rule_flag_state(rule, 31, FlagState::kOn);  // letter "V", bit 0
  EXPECT_EQ(before.on_mask | 1u, rule.on_mask);
  EXPECT_EQ(before.keep_mask, rule.keep_mask);
  // From "turn on" to "don't change" leaves the on bit beside the keep bit.
  set_rule_flag_state(rule, 31, FlagState::kKeep);
  EXPECT_EQ(before.on_mask | 1u, rule.on_mask);
  EXPECT_EQ(before.keep_mask | 1u, rule.keep_mask);
  EXPECT_EQ(FlagState::kKeep, rule_flag_state(rule, 31));
  // Off has to clear both bits, including the on bit left over from the earlier step, to get back
  // to the starting masks.
  set_rule_flag_state(rule, 31, FlagState::kOff);
  EXPECT_EQ(before.on_mask, rule.on_mask);
  EXPECT_EQ(before.keep_mask, rule.keep_mask);
  // Letter "0" is the top bit.
  set_rule_flag_state(rule, 0, FlagState::kOn);
  EXPECT_EQ(0x80000000u, rule.on_mask & 0x80000000u);
}

TEST(RuleMasks, ApplyWithDefaultAndWithNothingKept) {
  RuleTable table;
  table.default_rules();
  // The default keep mask is all ones and the on mask zero, so the word passes through unchanged.
  EXPECT_EQ(0xDEADBEEFu, apply_rule_flags(table.rule(4), 0xDEADBEEFu));
  LevelRule rule;
  rule.on_mask = 0x00F0000Fu;
  // With a zero keep mask, nothing of the old word survives and the result is the on mask itself.
  EXPECT_EQ(0x00F0000Fu, apply_rule_flags(rule, 0xDEADBEEFu));
}

TEST(RuleLookup, FirstMatchingRuleWins) {
  RuleTable table;
  table.default_rules();
  table.rule(7).old_level = 64;  // a second rule for 64, after rule 4
  table.rule(11).old_level = 176;
  EXPECT_EQ(4, table.find_rule(64));
  EXPECT_EQ(11, table.find_rule(176));
  EXPECT_EQ(std::nullopt, table.find_rule(0));
  EXPECT_EQ(std::nullopt, table.find_rule(255));
  RuleTable empty;  // an empty rule file: old_level 0 matches level 0 only
  // All eleven rules have old_level 0 here, and the lowest number is returned.
  EXPECT_EQ(1, empty.find_rule(0));
}

TEST(RuleLookup, LevelNames) {
  EXPECT_EQ("Twit", level_name(16));
  EXPECT_EQ("AsstSysop", level_name(160));
  EXPECT_EQ("Sysop", level_name(176));
  // 272 is 256 + 16, so cutting the level to one byte would wrongly give "Twit"; 192 is one step
  // of 16 past the last name.
  for (int unnamed : {0, 15, 17, 192, 200, 272, -16}) EXPECT_EQ("", level_name(unnamed));
}

}  // namespace
}  // namespace tolvane
