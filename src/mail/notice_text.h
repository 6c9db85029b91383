// The texts of the notices a user gets, the reminder 45 days ahead and the
// notice that the registration has expired, and of the night's report to
// the sysop. Which kind uses which text, and
// everything else a kind decides, is the table in notice_kind.h.
#pragma once

#include <string>
#include <string_view>

#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_kind.h"

namespace tolvane {

inline constexpr const char* kNoticeSender = "Tolvane";
// The reminder's subject on its own night; one sent later says the days
// that are really left (reminder_subject).
inline constexpr const char* kReminderSubject = "45 days before registration expires";
inline constexpr const char* kExpirySubject = "Registration has expired";
// "45 days", "1 day".
std::string days_text(int days);
// "45 days before registration expires", "1 day before ...".
std::string reminder_subject(int days_left);

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const NoticeFacts& facts);
std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts);

// The sysop's report: "Tolvane report for 17 Dec 26", with "(1/2)" behind
// it where the report is split. The text is the part's lines between a line
// that says whose night it is and the tear line.
inline constexpr const char* kReportSubject = "Tolvane report for ";
std::string report_subject(const NoticeFacts& facts);
std::string sysop_report_text(const UserRecord& unused, const HostConfig& host,
                              const NoticeFacts& facts);

// A notice's subject and text as they go out: the sysop's template for it
// where `facts` brings one, otherwise the built-in words.
struct NoticeMessage {
  std::string subject;
  std::string text;
  // The sysop's words: the whole text goes out, however long (the template
  // was refused if it could pass 4 KiB); the built-in text keeps its
  // 512-byte buffer.
  bool own = false;
};
NoticeMessage compose_notice(NoticeKind kind, const UserRecord& user, const HostConfig& host,
                             const NoticeFacts& facts);

// The values of a template's placeholders for this notice, tonight being
// `tonight`.
TemplateValues template_values(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts, const CalendarDate& tonight);

// Writes the notice of `kind` to its recipient as private netmail from the
// system to itself; `written_path` names the message file. The sysop's
// report needs no user: pass an empty record.
bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, const NoticeFacts& facts, std::string* written_path,
                 std::string* err);

}  // namespace tolvane
