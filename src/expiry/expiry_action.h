// What is due for one user with an expiry date, decided as a value: the
// reminder 45 day numbers ahead, the expiry notice with the change the
// user's level rule prescribes once the date has passed, or the reason the
// record is left alone. Deciding touches nothing; the batch run acts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_field.h"
#include "expiry/day_number.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane {

// 1 if bit `bit` (0 the lowest) of `value` is set; 0 for any bit number
// outside 0 to 31.
int read_bit(std::uint32_t value, int bit);

enum class Due {
  kNothing,    // no date, or none of the tests holds
  kReminder,   // the reminder is due tonight
  kExpiry,     // the date has passed: notice, then the change
  kNotADate,   // the text is not a date: left alone, the sysop must look
  kNoRule,     // a notice would be due, but no rule names the level
};

struct Decision {
  Due due = Due::kNothing;
  DayNumber expiry = 0;         // the date's day number (when it is a date)
  bool expiry_due = false;      // kNoRule: it was the expiry, not the reminder
  std::uint8_t level = 0;       // as the record holds them
  FlagWord flags = 0;
  int rule = 0;                 // the rule that names the level
  std::uint8_t new_level = 0;   // kExpiry: what the change sets
  FlagWord new_flags = 0;
  // kReminder, kExpiry: the name of the level the rule gives, which the
  // notice tells the user; "" where it has none. Named from the rule's whole
  // value, though only its low 8 bits reach the record; where the level
  // stays, the name of the level the user keeps.
  std::string_view new_level_name;
  // kReminder: the day numbers from today to the date; 45 on the reminder's
  // own night, fewer when it is sent late.
  DayNumber days_left = 0;
  // kReminder: the reminder day it goes out for (45, or one the sysop
  // listed), and the earlier listed days that fell due in the same nights:
  // only the reminder with the fewest days left goes out, so a user who
  // missed two reminder nights gets one message, not a burst. Largest
  // first.
  int reminder_days = kReminderDays;
  std::vector<int> skipped_reminders;

  // kExpiry: the rule leaves the level as the record holds it (the default
  // table does so for every level).
  bool level_stays() const { return new_level == level; }
  // kExpiry: the rule changes the level or a flag, not only the date.
  bool lowers() const { return new_level != level || new_flags != flags; }
};

// The reminder days without --remind: the one reminder, 45 days ahead.
inline constexpr std::array<int, 1> kUsualReminderDays{kReminderDays};

// Today as the decision sees it. `catch_up_days` also makes due the
// reminders whose day fell in that many days before today.
struct DecisionDay {
  DayNumber today = 0;
  int two_digit_year = 0;
  int catch_up_days = 0;
  // The days before the date a reminder goes out, largest first, each
  // once. It must outlive the decisions made with it.
  std::span<const int> remind_days = kUsualReminderDays;
};

// The decision for one 1024-byte record, read where it lies.
Decision decide_record(ConstBytes record, const DecisionDay& day, const RuleTable& rules);

// Applies an expiry decision to a record: the level, the first byte of the
// date (zero: the host sees an empty date) and the flags. Nothing else.
void apply_expiry(Bytes record, const Decision& decision);

}  // namespace tolvane
