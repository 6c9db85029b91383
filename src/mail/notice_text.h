// The texts of the notices a user gets: the reminder 45 days ahead and the
// notice that the registration has expired. Which kind uses which text, and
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

// Writes the notice of `kind` to its recipient as private netmail from the
// system to itself; `written_path` names the message file.
bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, const NoticeFacts& facts, std::string* written_path,
                 std::string* err);

}  // namespace tolvane
