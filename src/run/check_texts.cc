/*
 * Shows each of the board's notice templates filled in for one sample user, on the run's output
 * stream. A scan of the user file picks that user, and where it finds none a made-up record stands
 * in, so the second half works on a filled record either way. That half walks the template table,
 * picks the notice kind and facts for each slot, and prints what compose_notice makes of them.
 */
#include "run/check_texts.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "expiry/day_number.h"
#include "host/user_record.h"
#include "mail/notice_kind.h"
#include "mail/notice_text.h"
#include "run/night.h"

namespace tolvane {

int check_texts(const RunPlatform& p, const HostConfig& host, const RuleTable& rules,
                const NoticeTemplates& templates,
                const std::array<std::string, kTemplateSlotCount>& template_paths, int days,
                const CalendarDate& tonight) {
  const std::string user_path = host.user_file_name();
  std::string error;
  // Record numbers count from 1, so 0 still means no user was found once the scan is over.
  std::uint64_t number = 0;
  UserRecord user;
  Result<std::unique_ptr<RandomAccessFile>> users = p.files.open_read_only(user_path);
  if (!users.ok()) error = users.message();
  if (users.ok()) {
    const int year = run_date_from(tonight).two_digit_year;
    std::vector<std::uint8_t> record(kUserRecordSize);
    for (std::uint64_t n = 1;; ++n) {
      // Record n starts at (n - 1) * kUserRecordSize: record 3 is read after two whole records.
      const Result<std::size_t> got = (*users)->read_at((n - 1) * kUserRecordSize, record);
      if (!got.ok()) error = got.message();
      // A short read, at the end of the file or in a cut-off last record, ends the scan with
      // `error` empty; a failed read leaves its message for `who` below.
      if (!got.ok() || *got != kUserRecordSize) break;
      if (UserRecord::expiry_empty_in(record) ||
          !expiry_field_day_number(UserRecord::expiry_field_in(record), year))
        continue;
      // A user at a level no rule names gets no notice, and would show
      // @LEVEL@ empty: passed over.
      UserRecord dated(record);
      if (!rules.find_rule(dated.level())) continue;
      number = n;
      user = std::move(dated);
      break;
    }
  }
  std::string who;
  if (number == 0) {
    // Dated that many days ahead, as a reminder would find such a user.
    CalendarDate expiry = tonight;
    for (int day = 0; day < days; ++day) expiry = next_day(expiry);
    user.set_name("Kara Vell");
    user.set_level(64);
    user.set_expiry_text(template_date_text(expiry));
    // A user file that cannot be read does not stop a look at the texts.
    who = "a made-up user, Kara Vell at level 64 (" +
          (error.empty() ? "no user in " + user_path + " has a date and a level a rule names"
                         : error) +
          ")";
  } else {
    who = record_text(number, console_text(user.name(), p.utf8_console),
                      ", level " + std::to_string(user.level()));
  }
  // A user from the file has a rule, as the scan checked; the made-up level 64 may have none, and
  // the new level is then empty.
  const std::optional<int> rule = rules.find_rule(user.level());
  const std::string_view new_level =
      rule ? level_name(rules.rule(*rule).new_level) : std::string_view();
  const std::string expiry = console_text(user.expiry_text(), p.utf8_console);
  for (const TemplateFile& file : kTemplateFiles) {
    const std::string& path = template_paths[static_cast<std::size_t>(file.slot)];
    const NoticeTemplate* own = templates.find(file.slot);
    p.out << "\n";
    if (own == nullptr) {
      p.out << file.name << ": none; " << file.without << ".\n";
      continue;
    }
    NoticeKind kind = NoticeKind::kExpiry;
    NoticeFacts facts(new_level, days, false);
    std::string what;
    if (file.slot == TemplateSlot::kReminder) {
      kind = NoticeKind::kReminder;
      what = "the reminder " + days_text(days) + " before " + expiry + " to " + who;
    } else if (file.slot == TemplateSlot::kExpired) {
      what = "the expiry notice after " + expiry + " to " + who + ", whose level becomes '" +
             std::string(new_level) + "'";
    } else {
      // This slot's text is for a level that stays, so the facts carry the user's present level
      // instead of the rule's new one.
      facts = NoticeFacts(level_name(user.level()), days, true);
      what = "the expiry notice after " + expiry + " to " + who + ", had the level stayed";
    }
    // Set after the branches, since the last one replaces `facts` whole and would drop it.
    facts.templates = &templates;
    const NoticeMessage message = compose_notice(kind, user, host, facts);
    p.out << path << " (read as " << (own->utf8 ? "UTF-8" : "code page 437") << "): " << what
           << ":\n"
           << "Subject: " << console_text(message.subject, p.utf8_console) << "\n";
    // "a\nb" prints "a" from 0 to 1, then "b" from 2 to the end; a closing newline adds no blank
    // line.
    for (std::size_t at = 0; at < message.text.size();) {
      const std::size_t end = std::min(message.text.find('\n', at), message.text.size());
      p.out << console_text(message.text.substr(at, end - at), p.utf8_console) << "\n";
      at = end + 1;
    }
  }
  return kExitDone;
}

}  // namespace tolvane
