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

std::string days_text(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

std::string reminder_subject(int days_left) {
  return days_text(days_left) + " before registration expires";
}

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const NoticeFacts& facts) {
  return "Hello " + sanitized_for_message(user.name()) +
         ".\n\nJust a quick reminder that your registration is about to expire in " +
         days_text(facts.days_left) + " from now. After " +
         sanitized_for_message(user.expiry_text()) + " your level will automatically be set to '" +
         std::string(facts.level_name) + "', unless you re-register yourself on " +
         sanitized_for_message(host.system_name()) + ".\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts) {
  return "Hello " + sanitized_for_message(user.name()) + ".\n\nYour registration on " +
         sanitized_for_message(host.system_name()) +
         (facts.level_stays ? " has expired. Your level stays '"
                            : " has expired. Therefore your level has been changed to '") +
         std::string(facts.level_name) + "'.\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, const NoticeFacts& facts, std::string* written_path,
                 std::string* err) {
  const NoticeKindRow& row = notice_kind(kind);
  const std::string to = row.recipient == Recipient::kUser ? user.name() : host.sysop();
  return writer.write_netmail(kNoticeSender, sanitized_for_message(to), row.subject(facts),
                              make_body(row.text(user, host, facts)), written_path, err);
}

}  // namespace tolvane
