#include "mail/notice_kind.h"

#include "mail/notice_text.h"

namespace tolvane {
namespace {

std::string reminder_subject_of(const NoticeFacts& facts) {
  return reminder_subject(facts.days_left);
}
std::string expiry_subject_of(const NoticeFacts&) { return kExpirySubject; }

// A reminder sent after its own night says the days really left; one of
// the sysop's other reminder days says its days on its own night too.
std::string reminder_console_line(std::string_view shown, const NoticeFacts& facts) {
  const bool late = facts.days_left != facts.reminder_day;
  return "Sending notify message to " + std::string(shown) +
         (late ? " (late: " + days_text(facts.days_left) + " left)"
          : facts.reminder_day != kReminderDaysAhead ? " (" + days_text(facts.days_left) + " left)"
                                                     : "") +
         ".";
}

// A rule that leaves the level as it is (the default table's) changes
// nothing the user would notice: the line says so instead of announcing a
// change.
std::string expiry_console_line(std::string_view shown, const NoticeFacts& facts) {
  return facts.level_stays
             ? "Registration of " + std::string(shown) + " has expired; level unchanged, sending mail."
             : "Changing level of " + std::string(shown) + ", and sending mail.";
}

// The report goes to the sysop; "shown" is the sysop's name.
std::string report_console_line(std::string_view shown, const NoticeFacts& facts) {
  const ReportPart* part = facts.report;
  return "Sending the night's report to " + std::string(shown) +
         (part && part->count > 1
              ? " (" + std::to_string(part->number) + "/" + std::to_string(part->count) + ")"
              : std::string()) +
         ".";
}

constexpr std::array<NoticeKindRow, kNoticeKindCount> kNoticeKinds{{
    {NoticeKind::kReminder, "reminder", "reminder", true, reminder_subject_of, reminder_text,
     TemplateSlot::kReminder, TemplateSlot::kReminder, Recipient::kUser, reminder_console_line},
    // Without KEPT.TXT a user whose level stays gets the built-in text that
    // says so, even where EXPIRED.TXT, which announces a change, is there.
    {NoticeKind::kExpiry, "expiry notice", "expiry", false, expiry_subject_of, expiry_notice_text,
     TemplateSlot::kExpired, TemplateSlot::kKept, Recipient::kUser, expiry_console_line},
    {NoticeKind::kReport, "sysop report", "report", false, report_subject, sysop_report_text,
     TemplateSlot::kNone, TemplateSlot::kNone, Recipient::kSysop, report_console_line},
}};

// Each row stands at its kind's place, with its words given, and no two
// kinds share a ledger word: the ledger tells them apart by it. (The row's
// constructor asks for every piece; function pointers are not compared
// here, as a sanitizer build cannot do that while compiling.)
constexpr bool rows_complete() {
  for (std::size_t i = 0; i < kNoticeKinds.size(); ++i) {
    const NoticeKindRow& row = kNoticeKinds[i];
    if (static_cast<std::size_t>(row.kind) != i || row.noun == nullptr || row.noun[0] == 0 ||
        row.ledger_word == nullptr || row.ledger_word[0] == 0)
      return false;
    for (std::size_t j = 0; j < i; ++j)
      if (std::string_view(kNoticeKinds[j].ledger_word) == row.ledger_word) return false;
  }
  return true;
}
static_assert(rows_complete(), "every notice kind needs a whole row, at its kind's place");

}  // namespace

const NoticeKindRow& notice_kind(NoticeKind kind) {
  return kNoticeKinds[static_cast<std::size_t>(kind)];
}

const std::array<NoticeKindRow, kNoticeKindCount>& notice_kinds() { return kNoticeKinds; }

std::string ledger_word(NoticeKind kind, int days) {
  const NoticeKindRow& row = notice_kind(kind);
  if (!row.ledger_days || days == kReminderDaysAhead) return row.ledger_word;
  return std::string(row.ledger_word) + "-" + std::to_string(days);
}

std::optional<LedgerWord> read_ledger_word(std::string_view word) {
  for (const NoticeKindRow& row : kNoticeKinds) {
    const std::string_view base = row.ledger_word;
    if (word == base) return LedgerWord{row.kind, kReminderDaysAhead};
    if (!row.ledger_days || word.substr(0, base.size()) != base ||
        word.substr(base.size(), 1) != "-")
      continue;
    // Only as ledger_word writes them: 1 to 999 days, no leading zero,
    // and never the usual days, which have the plain word.
    const std::string_view digits = word.substr(base.size() + 1);
    if (digits.empty() || digits.size() > 3 || digits[0] == '0') return std::nullopt;
    int days = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      days = days * 10 + (c - '0');
    }
    if (days == kReminderDaysAhead) return std::nullopt;
    return LedgerWord{row.kind, days};
  }
  return std::nullopt;
}

}  // namespace tolvane
