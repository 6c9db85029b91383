// The decision and the change for an arbitrary record, rule file and date.
// Only bytes 405-409 and 560 may change; byte 560 only to 0; a record
// without a date is never due; deciding twice gives the same answer.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "expiry/expiry_action.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  constexpr std::size_t kNeeded = kUserRecordSize + kRuleFileSize + 4;
  if (size < kNeeded) return 0;
  std::array<std::uint8_t, kUserRecordSize> record;
  std::copy_n(data, kUserRecordSize, record.begin());
  RuleTable rules;
  rules.load_image(ConstBytes(data + kUserRecordSize, kRuleFileSize));
  const std::uint8_t* date = data + kUserRecordSize + kRuleFileSize;
  RunDate today = run_date_from({1990 + date[0] % 120, 1 + date[1] % 12, 1 + date[2] % 31});
  DecisionDay day{today.day_number, today.two_digit_year, date[3] % 8};

  const auto before = record;
  Decision d = decide_record(record, day, rules);
  Decision again = decide_record(record, day, rules);
  if (d.due != again.due || d.new_level != again.new_level || d.new_flags != again.new_flags)
    std::abort();
  if (before[kExpiryOffset] == 0 && d.due != Due::kNothing) std::abort();
  if ((d.due == Due::kExpiry || d.due == Due::kReminder) != rules.find_rule(before[kLevelOffset]).has_value() &&
      (d.due == Due::kExpiry || d.due == Due::kReminder))
    std::abort();
  if (d.due == Due::kExpiry) apply_expiry(record, d);
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    bool owned = (i >= kLevelOffset && i < kFlagsOffset + 4) || i == kExpiryOffset;
    if (!owned && before[i] != record[i]) std::abort();
  }
  if (before[kExpiryOffset] != record[kExpiryOffset] && record[kExpiryOffset] != 0) std::abort();
  if (d.due != Due::kExpiry && before != record) std::abort();
  return 0;
}
