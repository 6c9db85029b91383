#include "expiry/expiry_action.h"

namespace tolvane {

int read_bit(std::uint32_t value, int bit) {
  if (bit < 0 || bit > 31) return 0;
  return static_cast<int>((value >> bit) & 1u);
}

Decision decide_record(ConstBytes record, const DecisionDay& day, const RuleTable& rules) {
  Decision d;
  if (record[kExpiryOffset] == 0) return d;
  d.level = record[kLevelOffset];
  d.flags = get_u32le(record, kFlagsOffset);
  std::optional<DayNumber> expiry =
      expiry_field_day_number(std::string_view(reinterpret_cast<const char*>(record.data()) +
                                                   kExpiryOffset,
                                               kExpiryChars),
                              day.two_digit_year);
  if (!expiry) {
    d.due = Due::kNotADate;
    return d;
  }
  d.expiry = *expiry;
  bool reminder = reminder_due(day.today, d.expiry, day.catch_up_days);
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
  if (passed) {
    d.due = Due::kExpiry;
    d.new_level = static_cast<std::uint8_t>(r.new_level & 0xFF);
    d.new_flags = apply_rule_flags(r, d.flags);
    if (d.level_stays()) d.new_level_name = level_name(d.level);
  } else {
    d.due = Due::kReminder;
    d.days_left = d.expiry - day.today;
  }
  return d;
}

void apply_expiry(Bytes record, const Decision& decision) {
  record[kLevelOffset] = decision.new_level;
  record[kExpiryOffset] = 0;
  put_u32le(record, kFlagsOffset, decision.new_flags);
}

}  // namespace tolvane
