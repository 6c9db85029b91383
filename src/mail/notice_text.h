// The two notices a user gets: the reminder 45 days ahead and the notice
// that the registration has expired.
#pragma once

#include <string>

#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "rules/rule_table.h"

namespace tolvane {

inline constexpr const char* kNoticeSender = "Tolvane";
inline constexpr const char* kReminderSubject = "45 days before registration expires";
inline constexpr const char* kExpirySubject = "Registration has expired";

// The name of the level the user's rule gives at expiry, or "" when no rule
// matches or its new level has no name.
std::string notice_level_name(const RuleTable& rules, std::uint8_t level);

std::string reminder_text(const UserRecord& user, const HostConfig& host, const RuleTable& rules);
std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const RuleTable& rules);

bool send_reminder(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                   const RuleTable& rules, std::string* written_path, std::string* err);
bool send_expiry_notice(NetmailWriter& writer, const UserRecord& user, const HostConfig& host,
                        const RuleTable& rules, std::string* written_path, std::string* err);

}  // namespace tolvane
