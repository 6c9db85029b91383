#include "expiry/expiry_action.h"

#include "console/cp437.h"

namespace tolvane {

int read_bit(std::uint32_t value, int bit) {
  if (bit < 0 || bit > 31) return 0;
  return static_cast<int>((value >> bit) & 1u);
}

bool apply_expiry_change(const RuleTable& rules, UserRecord& user) {
  std::optional<int> number = rules.find_rule(user.level());
  if (!number) return false;
  const LevelRule& rule = rules.rule(*number);
  user.set_level(static_cast<std::uint8_t>(rule.new_level & 0xFF));
  user.clear_expiry();
  user.set_flags(apply_rule_flags(rule, user.flags()));
  return true;
}

RecordOutcome act_on_record(UserRecord& user, DayNumber today, DayNumber expiry,
                            const RuleTable& rules, NoticeSink& sink, std::ostream& out,
                            const std::string& shown_name) {
  RecordOutcome outcome;
  if (reminder_due(today, expiry)) {
    out << "Sending notify message to " << shown_name << ".\n";
    sink.send_reminder(user);
  }
  if (expiry_passed(today, expiry)) {
    out << "Changing level of " << shown_name << ", and sending mail.\n";
    sink.send_expiry_notice(user);
    outcome.expired = true;
    outcome.changed = apply_expiry_change(rules, user);
  }
  return outcome;
}

RecordOutcome expire_record(UserRecord& user, ExpiryParser& parser, DayNumber today,
                            const RuleTable& rules, NoticeSink& sink, std::ostream& out,
                            bool utf8_console) {
  if (user.expiry_empty()) return {};
  DayNumber expiry = parser.parse(user.expiry_text());
  std::string shown = utf8_console ? cp437_to_utf8(user.name()) : user.name();
  return act_on_record(user, today, expiry, rules, sink, out, shown);
}

}  // namespace tolvane
