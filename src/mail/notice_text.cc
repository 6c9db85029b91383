#include "mail/notice_text.h"

#include "host/profile.h"

namespace tolvane {

std::string notice_level_name(const RuleTable& rules, std::uint8_t level) {
  std::optional<int> number = rules.find_rule(level);
  if (!number) return {};
  return std::string(level_name(rules.rule(*number).new_level));
}

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const RuleTable& rules) {
  return "Hello " + user.name() +
         ".\n\nJust a quick reminder that your registration is about to expire in 45 days "
         "from now. After " +
         user.expiry_text() + " your level will automatically be set to '" +
         notice_level_name(rules, user.level()) + "', unless you re-register yourself on " +
         host.system_name() + ".\n\nKind regards,\n" + host.sysop() + "\n\n--- Tolvane " +
         kVersionText + "\n";
}

std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const RuleTable& rules) {
  return "Hello " + user.name() + ".\n\nYour registration on " + host.system_name() +
         " has expired. Therefore your level has been changed to '" +
         notice_level_name(rules, user.level()) + "'.\n\nKind regards,\n" + host.sysop() +
         "\n\n--- Tolvane " + kVersionText + "\n";
}

bool send_reminder(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                   const RuleTable& rules, std::string* written_path, std::string* err) {
  return writer.write_netmail(kNoticeSender, user.name(), kReminderSubject,
                              make_body(reminder_text(user, host, rules)), written_path, err);
}

bool send_expiry_notice(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                        const RuleTable& rules, std::string* written_path, std::string* err) {
  return writer.write_netmail(kNoticeSender, user.name(), kExpirySubject,
                              make_body(expiry_notice_text(user, host, rules)), written_path,
                              err);
}

}  // namespace tolvane
