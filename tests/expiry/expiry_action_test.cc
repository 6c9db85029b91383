#include "expiry/expiry_action.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class RecordingSink final : public NoticeSink {
 public:
  void send_reminder(const UserRecord& user) override {
    sent.push_back("reminder level " + std::to_string(user.level()));
  }
  void send_expiry_notice(const UserRecord& user) override {
    sent.push_back("expiry level " + std::to_string(user.level()));
  }
  std::vector<std::string> sent;
};

UserRecord user_at(std::uint8_t level, FlagWord flags, const char* expiry) {
  UserRecord user;
  for (std::size_t i = 0; i < kUserRecordSize; ++i) user.bytes()[i] = static_cast<std::uint8_t>(i);
  put_text(user.bytes(), 0, 36, "Kara Vell");
  user.set_level(level);
  user.set_flags(flags);
  put_text(user.bytes(), kExpiryOffset, 100, expiry);
  return user;
}

TEST(ReadBit, BitsAndOutOfRangeNumbers) {
  EXPECT_EQ(1, read_bit(0x80000000u, 31));
  EXPECT_EQ(0, read_bit(0x7FFFFFFFu, 31));
  EXPECT_EQ(1, read_bit(1u, 0));
  EXPECT_EQ(0, read_bit(0xFFFFFFFFu, 32));
  EXPECT_EQ(0, read_bit(0xFFFFFFFFu, -1));
}

TEST(ExpiryChange, RuleSetsLevelFlagsAndEmptiesTheDate) {
  RuleTable rules;
  rules.default_rules();
  LevelRule& rule = rules.rule(4);
  rule.new_level = 32;
  rule.on_mask = 1u << 21;                           // letter "A" on
  rule.keep_mask = ~((1u << 21) | (1u << 22));       // letters "A" and "9" not kept
  const FlagWord flags = (1u << 22) | 0x0000F00Fu;   // "9" set, some others
  UserRecord user = user_at(64, flags, "15 Jan 96");
  const UserRecord before = user;

  ASSERT_TRUE(apply_expiry_change(rules, user));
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
    UserRecord user = user_at(c.level, 0xA5A5A5A5u, "15 Jan 96");
    const UserRecord before = user;
    EXPECT_EQ(c.matched, apply_expiry_change(rules, user)) << int(c.level);
    EXPECT_EQ(c.level_after, user.level()) << int(c.level);
    EXPECT_EQ(0xA5A5A5A5u, user.flags());  // the default rule keeps every flag
    if (!c.matched) {
      EXPECT_TRUE(std::equal(before.bytes().begin(), before.bytes().end(), user.bytes().begin()));
    }
  }
}

TEST(ExpiryDecision, ConsoleLinesAndNoticeOrder) {
  RuleTable rules;
  rules.default_rules();
  rules.rule(4).new_level = 32;
  RecordingSink sink;
  std::ostringstream out;
  UserRecord user = user_at(64, 0, "15 Jun 96");
  RecordOutcome outcome = act_on_record(user, 200, 100, rules, sink, out, "Kara Vell");
  EXPECT_EQ("Changing level of Kara Vell, and sending mail.\n", out.str());
  // The notice saw the level before the change.
  EXPECT_EQ(std::vector<std::string>{"expiry level 64"}, sink.sent);
  EXPECT_TRUE(outcome.expired);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(32, user.level());

  out.str("");
  sink.sent.clear();
  user = user_at(64, 0, "15 Jun 96");
  outcome = act_on_record(user, 100, 145, rules, sink, out, "Kara Vell");
  EXPECT_EQ("Sending notify message to Kara Vell.\n", out.str());
  EXPECT_EQ(std::vector<std::string>{"reminder level 64"}, sink.sent);
  EXPECT_FALSE(outcome.expired);
  EXPECT_EQ(64, user.level());
}

TEST(ExpiryDecision, TodayAndOtherDaysDoNothing) {
  RuleTable rules;
  rules.default_rules();
  for (DayNumber expiry : {100, 101, 144, 146}) {
    RecordingSink sink;
    std::ostringstream out;
    UserRecord user = user_at(64, 0, "15 Jun 96");
    RecordOutcome outcome = act_on_record(user, 100, expiry, rules, sink, out, "x");
    EXPECT_TRUE(out.str().empty()) << expiry;
    EXPECT_TRUE(sink.sent.empty()) << expiry;
    EXPECT_FALSE(outcome.expired) << expiry;
  }
}

}  // namespace
}  // namespace tolvane
