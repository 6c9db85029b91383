#include "expiry/expiry_action.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace tolvane {
namespace {

using testing::patterned;
using testing::user_record;

// The change the run makes to a user whose date has passed: the decision
// on 15 Jun 1996 and, where it is an expiry, its application. False, with
// the record untouched, when no rule names the level.
bool expire(const RuleTable& rules, UserRecord& user) {
  Decision d = decide_record(user.bytes(), {run_date_from({1996, 6, 15}).day_number, 96, 0}, rules);
  if (d.due != Due::kExpiry) return false;
  apply_expiry(user.bytes(), d);
  return true;
}

TEST(ReadBit, BitsAndOutOfRangeNumbers) {
  EXPECT_EQ(1, read_bit(0x80000000u, 31));
  EXPECT_EQ(0, read_bit(0x7FFFFFFFu, 31));
  EXPECT_EQ(1, read_bit(1u, 0));
  EXPECT_EQ(0, read_bit(0xFFFFFFFFu, 32));
  EXPECT_EQ(0, read_bit(0xFFFFFFFFu, -1));
}

TEST(ExpiryChange, RuleSetsLevelFlagsAndEmptiesTheDate) {
  const RuleTable rules = testing::lowering_rules();  // 64 to 32, "A" on, "9" off
  const FlagWord flags = (1u << 22) | 0x0000F00Fu;   // "9" set, some others
  UserRecord user = user_record("Kara Vell", 64, "15 Jan 96", flags, patterned());
  const UserRecord before = user;

  ASSERT_TRUE(expire(rules, user));
  EXPECT_EQ(32, user.level());
  EXPECT_EQ((1u << 21) | 0x0000F00Fu, user.flags());
  EXPECT_EQ(0, user.bytes()[kExpiryOffset]);
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    bool owned = i == kLevelOffset || (i >= kFlagsOffset && i < kFlagsOffset + 4) ||
                 i == kExpiryOffset;
    if (!owned) {
      ASSERT_EQ(before.bytes()[i], user.bytes()[i]) << "offset " << i;
    }
  }
}

TEST(ExpiryChange, LevelsAndRulesOfEveryKind) {
  struct Case {
    std::uint8_t level;
    std::int16_t new_level;
    bool matched;
    std::uint8_t level_after;
  };
  for (Case c : {Case{176, 176, true, 176}, Case{64, 272, true, 16}, Case{64, -1, true, 255},
                 Case{255, 16, false, 255}, Case{0, 16, false, 0}}) {
    RuleTable rules;
    rules.default_rules();
    rules.rule(c.level == 176 ? 11 : 4).new_level = c.new_level;
    UserRecord user = user_record("Kara Vell", c.level, "15 Jan 96", 0xA5A5A5A5u, patterned());
    const UserRecord before = user;
    EXPECT_EQ(c.matched, expire(rules, user)) << int(c.level);
    EXPECT_EQ(c.level_after, user.level()) << int(c.level);
    EXPECT_EQ(0xA5A5A5A5u, user.flags());  // the default rule keeps every flag
    if (!c.matched) {
      EXPECT_TRUE(std::equal(before.bytes().begin(), before.bytes().end(), user.bytes().begin()));
    }
  }
}

// The decision on one record, run on 15 Jun 1996 (day number 34864): rule 4
// takes level 64 to 32 and turns flag "A" on; level 80 has no rule.
TEST(ExpiryDecision, WhatIsDue) {
  RuleTable rules = testing::lowering_rules(testing::RuleFlags::kKept);
  set_rule_flag_state(rules.rule(4), 10, FlagState::kOn);
  rules.rule(5).old_level = 0;
  struct Case {
    std::uint8_t level;
    const char* expiry;
    Due due;
    int catch_up = 0;
  };
  const DayNumber today = run_date_from({1996, 6, 15}).day_number;
  for (const Case& c : std::vector<Case>{
           {64, "30 Jul 96", Due::kReminder},       // 45 day numbers ahead
           {64, "30 jul 96  ", Due::kReminder},     // letter case, trailing blanks
           {64, "29 Jul 96", Due::kNothing},
           {64, "31 Jul 96", Due::kNothing},
           {64, "15 Jun 96", Due::kNothing},        // today has not passed
           {64, "14 Jun 96", Due::kExpiry},
           {64, "1 Jan 90", Due::kExpiry},
           {80, "14 Jun 96", Due::kNoRule},         // would be expired
           {80, "30 Jul 96", Due::kNoRule},         // would be reminded
           {80, "1 Aug 96", Due::kNothing},         // nothing due: nothing said
           {64, "", Due::kNothing},                 // no date
           {64, "5-Jun-96", Due::kNotADate},
           {64, " 05 Jun 96", Due::kNotADate},
           {64, "05/06/96", Due::kNotADate},
           {64, "1996-06-05", Due::kNotADate},
           {64, "05 Jun 1996", Due::kNotADate},
           {64, "05 June 96", Due::kNotADate},
           {64, "xx yy zz", Due::kNotADate},
           {80, "00 xx 00", Due::kNotADate},
           {64, "28 Jul 96", Due::kReminder, 2},    // reminder day two days ago
           {64, "27 Jul 96", Due::kNothing, 2},     // three days ago
           {64, "31 Jul 96", Due::kNothing, 2},     // tomorrow's
       }) {
    UserRecord user = user_record("Kara Vell", c.level, c.expiry, 0x00000F00u, patterned());
    Decision d = decide_record(user.bytes(), {today, 96, c.catch_up}, rules);
    EXPECT_EQ(c.due, d.due) << int(c.level) << " \"" << c.expiry << "\" " << c.catch_up;
    if (d.due == Due::kReminder || d.due == Due::kExpiry) {
      EXPECT_EQ(level_name(32), d.new_level_name);
    }
    if (d.due == Due::kReminder) {  // the days a late reminder says are left
      EXPECT_EQ(std::string(c.expiry).starts_with("28") ? 43 : 45, d.days_left) << c.expiry;
    }
    if (d.due == Due::kExpiry) {
      EXPECT_EQ(32, d.new_level);
      EXPECT_EQ(0x00000F00u | (1u << 21), d.new_flags);
      EXPECT_EQ(4, d.rule);
    }
  }
}

// With reminder days listed, the one with the fewest days left of those
// whose day fell in the nights looked at goes out; the earlier ones are
// passed over. A passed date is the expiry, whatever fell due.
TEST(ExpiryDecision, ReminderDaysFewestDaysLeftGoesOut) {
  const RuleTable rules = testing::lowering_rules();
  const std::vector<int> days = {45, 14, 3};
  struct Case {
    const char* expiry;
    int catch_up;
    Due due;
    int reminder_days;
    DayNumber days_left;
    std::vector<int> skipped;
  };
  const DayNumber today = run_date_from({1996, 6, 15}).day_number;
  for (const Case& c : std::vector<Case>{
           {"30 Jul 96", 0, Due::kReminder, 45, 45, {}},
           {"29 Jun 96", 0, Due::kReminder, 14, 14, {}},
           {"18 Jun 96", 0, Due::kReminder, 3, 3, {}},
           {"18 Jun 96", 20, Due::kReminder, 3, 3, {14}},       // 14-day day 4 Jun
           {"18 Jun 96", 60, Due::kReminder, 3, 3, {45, 14}},   // 45-day day 4 May
           {"20 Jun 96", 10, Due::kReminder, 14, 5, {}},        // 3-day day still ahead
           {"16 Jun 96", 2, Due::kReminder, 3, 1, {}},
           {"16 Jun 96", 0, Due::kNothing, 45, 0, {}},
           {"14 Jun 96", 60, Due::kExpiry, 45, 0, {}},
       }) {
    UserRecord user = user_record("Kara Vell", 64, c.expiry, 0, patterned());
    const Decision d = decide_record(user.bytes(), {today, 96, c.catch_up, days}, rules);
    const std::string what = std::string(c.expiry) + ", catch-up " + std::to_string(c.catch_up);
    EXPECT_EQ(c.due, d.due) << what;
    EXPECT_EQ(c.reminder_days, d.reminder_days) << what;
    EXPECT_EQ(c.days_left, d.days_left) << what;
    EXPECT_EQ(c.skipped, d.skipped_reminders) << what;
  }
}

// Whether an expiry changes what the user has, decided on the record before
// and after the rule: the default table changes nothing but the date.
TEST(ExpiryDecision, LevelThatStays) {
  RuleTable rules;
  rules.default_rules();
  rules.rule(5).new_level = 80 + 256;  // Worthy stays Worthy: only the low 8 bits count
  set_rule_flag_state(rules.rule(6), 3, FlagState::kOn);
  rules.rule(7).new_level = 96;
  const DecisionDay day{run_date_from({1996, 6, 15}).day_number, 96, 0};
  struct Case {
    std::uint8_t level;
    bool stays, lowers;
    const char* name;  // what the notice names
  };
  for (const Case& c : {Case{64, true, false, "Normal"}, Case{80, true, false, "Worthy"},
                        Case{96, true, true, "Privel"}, Case{112, false, true, "Privel"}}) {
    Decision d = decide_record(user_record("Kara Vell", c.level, "14 Jun 96", 0).bytes(), day,
                               rules);
    ASSERT_EQ(Due::kExpiry, d.due) << int(c.level);
    EXPECT_EQ(c.stays, d.level_stays()) << int(c.level);
    EXPECT_EQ(c.lowers, d.lowers()) << int(c.level);
    EXPECT_EQ(c.name, d.new_level_name) << int(c.level);
  }
}

// Applying a decision changes the level, the flags and the first byte of
// the date, and nothing else.
TEST(ExpiryDecision, ApplyTouchesOnlyItsBytes) {
  RuleTable rules;
  rules.default_rules();
  rules.rule(4).new_level = 272;  // only the low 8 bits reach the record
  rules.rule(4).keep_mask = 0;
  rules.rule(4).on_mask = 0x80000000u;
  UserRecord user = user_record("Kara Vell", 64, "14 Jun 96", 0x0000FFFFu, patterned());
  const UserRecord before = user;
  Decision d = decide_record(user.bytes(), {run_date_from({1996, 6, 15}).day_number, 96, 0}, rules);
  ASSERT_EQ(Due::kExpiry, d.due);
  EXPECT_EQ("", d.new_level_name);  // the notice names 272, which has no name
  apply_expiry(user.bytes(), d);
  EXPECT_EQ(16, user.level());
  EXPECT_EQ(0x80000000u, user.flags());
  EXPECT_EQ(0x80, user.bytes()[409]);
  EXPECT_TRUE(user.expiry_empty());
  EXPECT_EQ("4 Jun 96", get_text(user.bytes(), kExpiryOffset + 1, 99));
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    bool owned = (i >= kLevelOffset && i < kFlagsOffset + 4) || i == kExpiryOffset;
    if (!owned) {
      ASSERT_EQ(before.bytes()[i], user.bytes()[i]) << "offset " << i;
    }
  }
}

}  // namespace
}  // namespace tolvane
