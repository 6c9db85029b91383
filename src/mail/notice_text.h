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
// The reminder's subject on its own night; one sent later says the days
// that are really left (reminder_subject).
inline constexpr const char* kReminderSubject = "45 days before registration expires";
inline constexpr const char* kExpirySubject = "Registration has expired";
// The days a reminder on its own night has left, as its fixed texts say.
inline constexpr int kReminderDaysAhead = 45;

enum class NoticeKind { kReminder, kExpiry };

// What a notice tells the user beyond the record and the host's texts.
struct NoticeFacts {
  // Not explicit: most notices need only the level's name.
  NoticeFacts(std::string_view name = {}, int days = kReminderDaysAhead, bool stays = false)
      : level_name(name), days_left(days), level_stays(stays) {}
  NoticeFacts(const char* name) : level_name(name) {}

  // The reminder: the name of the level the user's rule gives at expiry.
  // The expiry notice: the level it sets, or the level that stays. "" where
  // that level has no name.
  std::string_view level_name;
  // The reminder: the days from tonight to the date. A reminder sent late
  // (a night without a run, a catch-up) says the true number, never 45.
  int days_left = kReminderDaysAhead;
  // The expiry notice: the rule leaves the user's level as it is, and the
  // notice must not claim a change.
  bool level_stays = false;
};

// "45 days", "1 day".
std::string days_text(int days);
// "45 days before registration expires", "1 day before ...".
std::string reminder_subject(int days_left);

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const NoticeFacts& facts);
std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts);

// Writes the notice of `kind` to the user as private netmail from the
// system to itself; `written_path` names the message file.
bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, const NoticeFacts& facts, std::string* written_path,
                 std::string* err);

}  // namespace tolvane
