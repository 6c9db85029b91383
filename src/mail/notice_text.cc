#include "mail/notice_text.h"

#include "console/cp437.h"
#include "host/profile.h"

namespace tolvane {
namespace {

// A host text as it may stand in a message. A CR or LF in a user's name
// would start a new line in the body, and a ^A after it a kludge line that
// mail software obeys; control bytes go out as "?", so every notice keeps
// its own eight line ends.
std::string sanitized_for_message(std::string text) {
  return controls_as_question_marks(std::move(text));
}

}  // namespace

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          std::string_view new_level_name) {
  return "Hello " + sanitized_for_message(user.name()) +
         ".\n\nJust a quick reminder that your registration is about to expire in 45 days "
         "from now. After " +
         sanitized_for_message(user.expiry_text()) + " your level will automatically be set to '" +
         std::string(new_level_name) + "', unless you re-register yourself on " +
         sanitized_for_message(host.system_name()) + ".\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               std::string_view new_level_name) {
  return "Hello " + sanitized_for_message(user.name()) + ".\n\nYour registration on " +
         sanitized_for_message(host.system_name()) +
         " has expired. Therefore your level has been changed to '" +
         std::string(new_level_name) + "'.\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, std::string_view new_level_name,
                 std::string* written_path, std::string* err) {
  const bool reminder = kind == NoticeKind::kReminder;
  const std::string text = reminder ? reminder_text(user, host, new_level_name)
                                    : expiry_notice_text(user, host, new_level_name);
  return writer.write_netmail(kNoticeSender, sanitized_for_message(user.name()),
                              reminder ? kReminderSubject : kExpirySubject, make_body(text),
                              written_path, err);
}

}  // namespace tolvane
