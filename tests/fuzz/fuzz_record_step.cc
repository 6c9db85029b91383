// The whole per-record step on an arbitrary record, rule file and date.
// Only bytes 405-409 and 560 may change; byte 560 only to 0; a record
// without a date is never touched.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "expiry/expiry_action.h"

namespace {

class NoSink final : public tolvane::NoticeSink {
 public:
  void send_reminder(const tolvane::UserRecord&) override {}
  void send_expiry_notice(const tolvane::UserRecord&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  constexpr std::size_t kNeeded = kUserRecordSize + kRuleFileSize + 3;
  if (size < kNeeded) return 0;
  UserRecord user(ConstBytes(data, kUserRecordSize));
  RuleTable rules;
  rules.load_image(ConstBytes(data + kUserRecordSize, kRuleFileSize));
  const std::uint8_t* date = data + kUserRecordSize + kRuleFileSize;
  RunDate today = run_date_from({1990 + date[0] % 120, 1 + date[1] % 12, 1 + date[2] % 31});

  const UserRecord before = user;
  ExpiryParser parser(today.two_digit_year);
  NoSink sink;
  std::ostringstream out;
  RecordOutcome outcome =
      expire_record(user, parser, today.day_number, rules, sink, out, date[0] & 1);
  ConstBytes a = before.bytes(), b = user.bytes();
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    bool owned = (i >= kLevelOffset && i < kFlagsOffset + 4) || i == kExpiryOffset;
    if (!owned && a[i] != b[i]) std::abort();
  }
  if (a[kExpiryOffset] != b[kExpiryOffset] && b[kExpiryOffset] != 0) std::abort();
  if (before.expiry_empty() && (outcome.expired || !std::equal(a.begin(), a.end(), b.begin())))
    std::abort();
  if (outcome.changed != (outcome.expired && rules.find_rule(before.level()).has_value()))
    std::abort();
  return 0;
}
