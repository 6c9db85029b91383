/*
 * Works out from a record's bytes what is due today, and writes an expiry's change back.
 * decide_record looks up the level's rule only once the date calls for a notice; apply_expiry then
 * copies the decided values into the record.
 */
#include "expiry/expiry_action.h"

#include <utility>

namespace tolvane {

int read_bit(std::uint32_t value, int bit) {
  // Shifting a 32-bit value by a negative count or by 32 or more is undefined in C++.
  if (bit < 0 || bit > 31) return 0;
  return static_cast<int>((value >> bit) & 1u);
}

Decision decide_record(ConstBytes record, const DecisionDay& day, const RuleTable& rules) {
  Decision d;
  if (UserRecord::expiry_empty_in(record)) return d;
  d.level = UserRecord::level_in(record);
  d.flags = UserRecord::flags_in(record);
  std::optional<DayNumber> expiry =
      expiry_field_day_number(UserRecord::expiry_field_in(record), day.two_digit_year);
  if (!expiry) {
    d.due = Due::kNotADate;
    return d;
  }
  d.expiry = *expiry;
  // The listed days run from the most days ahead to the fewest: the last
  // one due is the one that goes out.
  std::optional<int> reminder_day;
  std::vector<int> skipped;
  for (int days_ahead : day.remind_days)
    if (reminder_due(day.today, d.expiry, day.catch_up_days, days_ahead)) {
      // With days 45 and 14, expiry 100, today 90 and 40 catch-up days, reminder days 55 and 86
      // both fall within 50 to 90: 45 is skipped, 14 goes out.
      if (reminder_day) skipped.push_back(*reminder_day);
      reminder_day = days_ahead;
    }
  bool reminder = reminder_day.has_value();
  bool passed = expiry_passed(day.today, d.expiry);
  if (!reminder && !passed) return d;
  std::optional<int> rule = rules.find_rule(d.level);
  if (!rule) {
    d.due = Due::kNoRule;
    d.expiry_due = passed;
    return d;
  }
  d.rule = *rule;
  const LevelRule& r = rules.rule(*rule);
  d.new_level_name = level_name(r.new_level);
  // Tested first, since catch-up can leave a reminder due after the date has passed.
  if (passed) {
    d.due = Due::kExpiry;
    d.new_level = static_cast<std::uint8_t>(r.new_level & 0xFF);
    d.new_flags = apply_rule_flags(r, d.flags);
    if (d.level_stays()) d.new_level_name = level_name(d.level);
  } else {
    d.due = Due::kReminder;
    d.days_left = d.expiry - day.today;
    d.reminder_days = *reminder_day;
    d.skipped_reminders = std::move(skipped);
  }
  return d;
}

// Needs a kExpiry decision: in the others new_level and new_flags are still 0 and would overwrite
// the record's own.
void apply_expiry(Bytes record, const Decision& decision) {
  UserRecord::set_level_in(record, decision.new_level);
  UserRecord::clear_expiry_in(record);
  UserRecord::set_flags_in(record, decision.new_flags);
}

}  // namespace tolvane
