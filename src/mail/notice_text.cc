#include "mail/notice_text.h"

#include "console/cp437.h"
#include "host/profile.h"

namespace tolvane {
namespace {

// A host text as it may stand in a message. A CR or LF in a user's name
// would start a new line in the body, and a ^A after it a kludge line that
// mail software obeys; control bytes go out as "?", so every notice keeps
// its own eight line ends.
std::string message_text(std::string text) { return controls_as_question_marks(std::move(text)); }

}  // namespace

std::string notice_level_name(const RuleTable& rules, std::uint8_t level) {
  std::optional<int> number = rules.find_rule(level);
  if (!number) return {};
  return std::string(level_name(rules.rule(*number).new_level));
}

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const RuleTable& rules) {
  return "Hello " + message_text(user.name()) +
         ".\n\nJust a quick reminder that your registration is about to expire in 45 days "
         "from now. After " +
         message_text(user.expiry_text()) + " your level will automatically be set to '" +
         notice_level_name(rules, user.level()) + "', unless you re-register yourself on " +
         message_text(host.system_name()) + ".\n\nKind regards,\n" +
         message_text(host.sysop()) + "\n\n--- Tolvane " +
         kVersionText + "\n";
}

std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const RuleTable& rules) {
  return "Hello " + message_text(user.name()) + ".\n\nYour registration on " +
         message_text(host.system_name()) +
         " has expired. Therefore your level has been changed to '" +
         notice_level_name(rules, user.level()) + "'.\n\nKind regards,\n" +
         message_text(host.sysop()) +
         "\n\n--- Tolvane " + kVersionText + "\n";
}

bool send_reminder(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                   const RuleTable& rules, std::string* written_path, std::string* err) {
  return writer.write_netmail(kNoticeSender, message_text(user.name()), kReminderSubject,
                              make_body(reminder_text(user, host, rules)), written_path, err);
}

bool send_expiry_notice(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                        const RuleTable& rules, std::string* written_path, std::string* err) {
  return writer.write_netmail(kNoticeSender, message_text(user.name()), kExpirySubject,
                              make_body(expiry_notice_text(user, host, rules)), written_path,
                              err);
}

}  // namespace tolvane
