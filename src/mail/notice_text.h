// The two notices a user gets: the reminder 45 days ahead and the notice
// that the registration has expired.
#pragma once

#include <string>
#include <string_view>

#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"

namespace tolvane {

inline constexpr const char* kNoticeSender = "Tolvane";
inline constexpr const char* kReminderSubject = "45 days before registration expires";
inline constexpr const char* kExpirySubject = "Registration has expired";

enum class NoticeKind { kReminder, kExpiry };

// `new_level_name` is the name of the level the user's rule gives at expiry,
// as the decision on the record found it; "" where that level has no name.
std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          std::string_view new_level_name);
std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               std::string_view new_level_name);

// Writes the notice of `kind` to the user as private netmail from the
// system to itself; `written_path` names the message file.
bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, std::string_view new_level_name,
                 std::string* written_path, std::string* err);

}  // namespace tolvane
