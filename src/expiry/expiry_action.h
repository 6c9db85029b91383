// What happens to one user with an expiry date: the reminder 45 day numbers
// ahead, and once the date has passed the expiry notice followed by the
// change the user's level rule prescribes.
#pragma once

#include <cstdint>
#include <ostream>

#include "expiry/day_number.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane {

// 1 if bit `bit` (0 the lowest) of `value` is set; 0 for any bit number
// outside 0 to 31.
int read_bit(std::uint32_t value, int bit);

// Where the notices go. The batch run writes them as netmail; tests record
// them or change the user file while a notice is "being written".
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void send_reminder(const UserRecord& user) = 0;
  virtual void send_expiry_notice(const UserRecord& user) = 0;
};

struct RecordOutcome {
  bool expired = false;  // the expiry notice went out
  bool changed = false;  // a rule matched and `user` now holds the change
};

// The change at expiry: the level from the low 8 bits of the rule's
// new_level, the date emptied by one zero byte, the flags by the rule's
// masks. False, with the record untouched, when no rule names the level.
bool apply_expiry_change(const RuleTable& rules, UserRecord& user);

// Makes both decisions for a record with a non-empty date, prints the
// console line of each, sends the notices through `sink` and applies the
// change to `user`. The expiry notice goes out before the change, so it
// names the level the rule is about to give. `shown_name` is the user's name
// as the console should show it.
RecordOutcome act_on_record(UserRecord& user, DayNumber today, DayNumber expiry,
                            const RuleTable& rules, NoticeSink& sink, std::ostream& out,
                            const std::string& shown_name);

// The whole step for one record of the user file: nothing at all for a
// record without a date; otherwise the parse of its date, then as above.
// Names are shown through code page 437 when `utf8_console`.
RecordOutcome expire_record(UserRecord& user, ExpiryParser& parser, DayNumber today,
                            const RuleTable& rules, NoticeSink& sink, std::ostream& out,
                            bool utf8_console);

}  // namespace tolvane
