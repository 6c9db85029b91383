// The kinds of notice the program sends, as one table: everything that
// differs from one kind to another is a piece of its row, and every part of
// the program that names a kind reads it here. A new kind is a row (and its
// texts); a row that lacks a piece does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/notice_template.h"

namespace tolvane {

// The days a reminder on its own night has left, as its fixed texts say.
inline constexpr int kReminderDaysAhead = 45;

// In the order of the table's rows.
enum class NoticeKind { kReminder, kExpiry, kReport };
inline constexpr std::size_t kNoticeKindCount = 3;

// Who a notice goes to.
enum class Recipient { kUser, kSysop };

// One message of the night's report to the sysop: its night, the lines it
// carries, and which part it is where the report is too long for one.
struct ReportPart {
  std::string_view night;  // "17 Dec 26"
  std::string_view lines;  // each ending in a line feed
  bool rerun = false;      // a later run of a night that had its report
  int number = 1;
  int count = 1;
};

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
  // The reminder: the listed day it goes out for; sent on that day,
  // `days_left` is the same.
  int reminder_day = kReminderDaysAhead;
  // The expiry notice: the rule leaves the user's level as it is, and the
  // notice must not claim a change.
  bool level_stays = false;
  // The sysop's report: the part this message carries.
  const ReportPart* report = nullptr;
  // The sysop's own texts, where the board has any: a notice whose
  // template is there goes out in its words instead of the built-in ones.
  const NoticeTemplates* templates = nullptr;
};

// One row of the table. Every piece is a constructor argument, none has a
// default: a row written without one is an error, not an empty piece.
struct NoticeKindRow {
  using Subject = std::string (*)(const NoticeFacts& facts);
  using Text = std::string (*)(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts);
  // `shown` is the user's name as the console shows it.
  using ConsoleLine = std::string (*)(std::string_view shown, const NoticeFacts& facts);

  constexpr NoticeKindRow(NoticeKind kind_, const char* noun_, const char* ledger_word_,
                          bool ledger_days_, Subject subject_, Text text_,
                          TemplateSlot own_text_, TemplateSlot own_text_level_stays_,
                          Recipient recipient_, ConsoleLine console_line_)
      : kind(kind_),
        noun(noun_),
        ledger_word(ledger_word_),
        ledger_days(ledger_days_),
        subject(subject_),
        text(text_),
        own_text(own_text_),
        own_text_level_stays(own_text_level_stays_),
        recipient(recipient_),
        console_line(console_line_) {}

  NoticeKind kind;
  // What the log, the console's counts and the summary call one of them,
  // and what the run counts them by: "reminder", "expiry notice".
  const char* noun;
  // The first word of its lines in the ledger. With `ledger_days`, a kind
  // sent some days ahead (the reminder) adds its days where they are not
  // the usual ones, so a second reminder day is a second word of the same
  // kind, never taken for the first.
  const char* ledger_word;
  bool ledger_days;
  Subject subject;
  Text text;
  // The sysop's template that takes the place of `subject` and `text`
  // where the board has it, and the one for a notice whose level stays
  // (a text that announces a change must not go to that user).
  TemplateSlot own_text;
  TemplateSlot own_text_level_stays;
  Recipient recipient;
  // What the run says on the console as it sends one, with its full stop.
  ConsoleLine console_line;
};

const NoticeKindRow& notice_kind(NoticeKind kind);
const std::array<NoticeKindRow, kNoticeKindCount>& notice_kinds();

// The ledger's word for a notice of `kind` sent `days` ahead ("reminder",
// "expiry"), and back: the kind and the days of a word, none for a word
// that names no kind.
std::string ledger_word(NoticeKind kind, int days);
struct LedgerWord {
  NoticeKind kind;
  int days;
};
std::optional<LedgerWord> read_ledger_word(std::string_view word);

}  // namespace tolvane
