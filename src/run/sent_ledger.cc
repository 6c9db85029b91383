/*
 * Keeps the record of notices already sent, so that a later run does not send them again. parse()
 * turns the ledger's text into notices, indexed by kind, name and expiry. start_walk() opens a
 * pass over the user file, in which sent_on() pairs each notice with at most one record and
 * saw_record() notes which old notices still have their user; start_acting() clears the pairings
 * for a second pass. text() writes everything back, leaving out old notices when pruning.
 */
#include "run/sent_ledger.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {
namespace {

// Days since 1 Jan 1970 in the Gregorian calendar: the nights a ledger
// records are real days, across centuries.
std::int64_t day_count(const CalendarDate& date) {
  // The year is taken to start in March, which puts the leap day last. 1 Mar 1970 gives
  // year_of_era 370, day_of_year 0 and day_of_era 135139; with era 4 that makes 584388 + 135139 -
  // 719468 = 59, the 31 + 28 days before it.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 +
                                   date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::uint64_t ledger_size_limit(std::uint64_t user_records) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // The cap keeps the multiplication below from overflowing 64 bits. The 64 MiB floor holds up to
  // 64,512 records; beyond that each record adds 1 KiB.
  const std::uint64_t per_user = std::min<std::uint64_t>(user_records, std::uint64_t{1} << 40);
  return std::max<std::uint64_t>(64 * kMiB, per_user * 1024 + kMiB);
}

bool SentLedger::parse(std::string_view text, bool* torn, std::string* err) {
  *torn = false;
  if (text.find('\n') == std::string_view::npos) {
    if (is_header_start(text)) {
      // A header cut short before its line end is no error. It counts as a new ledger only if no
      // earlier text had whole lines.
      new_ = !had_lines_;
      return true;
    }
    *err = "holds no line this program writes (" + std::to_string(text.size()) +
           " bytes without a line end)";
    return false;
  }
  had_lines_ = true;
  new_ = false;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    ++number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      *torn = true;
      // The unfinished last line is not decoded: the caller learns of it through `torn`, and the
      // lines before it stand.
      break;
    }
    std::string_view line = text.substr(start, end - start);
    // Kept with its line end, CR included, so that text() writes the notice back byte for byte.
    std::string_view whole = text.substr(start, end + 1 - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::optional<std::string> identity = identity_of(line)) identity_ = *identity;
    if (line.empty() || line[0] == '#') continue;
    std::optional<LedgerLine> read = decode_line(line);
    if (read && read->type == LedgerLine::Type::kRun) {
      if (last_run_) ++extra_lines_;
      // Runs add their lines in the order they end: the last line is the
      // last run, also where the clock was set back since.
      last_run_ = read->date;
      continue;
    }
    if (read) {
      add(Notice{std::string(whole), read->date_text, day_count(read->date), read->key}, false);
      continue;
    }
    *err = "line " + std::to_string(number) + " is not a line this program writes";
    return false;
  }
  return true;
}

// The kind by its ledger word: each kind, and each day of a reminder, has
// its own.
std::string SentLedger::group_text(const NoticeKey& key) {
  return ledger_word(key.kind, key.days) + '\0' + pair_text(key.name, key.expiry);
}

std::string SentLedger::pair_text(std::string_view name, std::string_view expiry) {
  std::string text(name);
  text += '\0';
  text += expiry;
  return text;
}

void SentLedger::add(Notice notice, bool matched) {
  std::string group = group_text(notice.key);
  // The same notice for the same record is held once. The repeat only raises extra_lines_, which
  // makes worth_rewriting() ask for a cleaned file.
  if (!exact_.insert(std::to_string(notice.key.record) + '\0' + group).second) {
    ++extra_lines_;
    return;
  }
  notice.matched = matched;
  groups_.emplace(std::move(group), notices_.size());
  notices_.push_back(std::move(notice));
}

void SentLedger::start_walk(const CalendarDate& tonight) {
  for (Notice& notice : notices_) notice.matched = false;
  // A notice exactly kLedgerKeepDays old is still kept; only older ones go into old_pairs_.
  oldest_kept_ = day_count(tonight) - kLedgerKeepDays;
  old_pairs_.clear();
  still_held_.clear();
  // While this is false dropped() spares every notice, since a user not met yet may still be
  // further on in the file.
  walked_all_ = false;
  for (const Notice& notice : notices_)
    if (notice.night < oldest_kept_) old_pairs_.insert(pair_text(notice.key.name, notice.key.expiry));
}

void SentLedger::start_acting() {
  // Without this the notices paired in the earlier pass would no longer answer sent_on(). What
  // saw_record() gathered stays, as pruning needs it.
  for (Notice& notice : notices_) notice.matched = false;
}

std::optional<std::string> SentLedger::sent_on(const NoticeKey& key,
                                               const std::function<bool(std::uint64_t)>& holds) {
  // A notice for the asking record itself goes first. Otherwise, if a line names record 7 and the
  // same name and expiry now stand in record 5, record 5 takes it, provided `holds` denies record
  // 7.
  auto [first, last] = groups_.equal_range(group_text(key));
  for (auto it = first; it != last; ++it) {
    Notice& notice = notices_[it->second];
    if (!notice.matched && notice.key.record == key.record) {
      notice.matched = true;
      return notice.date;
    }
  }
  // A line whose own record holds another user now stands for the first
  // record that asks; the records are asked in file order.
  for (auto it = first; it != last; ++it) {
    Notice& notice = notices_[it->second];
    if (!notice.matched && !holds(notice.key.record)) {
      notice.matched = true;
      return notice.date;
    }
  }
  return std::nullopt;
}

std::size_t SentLedger::count_on(NoticeKind kind, const CalendarDate& night) const {
  const std::int64_t day = day_count(night);
  return static_cast<std::size_t>(
      std::count_if(notices_.begin(), notices_.end(), [&](const Notice& notice) {
        return notice.key.kind == kind && notice.night == day;
      }));
}

void SentLedger::saw_record(std::string_view name, std::string_view expiry) {
  std::string pair = pair_text(name, expiry);
  if (old_pairs_.count(pair) != 0) still_held_.insert(std::move(pair));
}

void SentLedger::add_notice(const CalendarDate& date, const NoticeKey& key,
                            std::string_view message_name) {
  // Added as matched, so a notice just sent cannot answer for another record with the same name
  // and expiry in this pass.
  add(Notice{ledger_notice_line(date, key, message_name), iso_date(date), day_count(date), key},
      true);
}

void SentLedger::add_run(const CalendarDate& date) { last_run_ = date; }

bool SentLedger::dropped(const Notice& notice) const {
  return walked_all_ && notice.night < oldest_kept_ &&
         still_held_.count(pair_text(notice.key.name, notice.key.expiry)) == 0;
}

std::string SentLedger::text(std::string_view user_file_name, std::string_view identity,
                             bool prune) const {
  std::string kept = ledger_header_line(user_file_name);
  // An empty `identity` means no change: the one read from the ledger is written again.
  if (identity.empty()) identity = identity_;
  if (!identity.empty()) kept += ledger_identity_line(identity);
  // Only the last run is written, so earlier run lines disappear with a rewrite.
  if (last_run_) kept += ledger_run_line(*last_run_);
  for (const Notice& notice : notices_)
    if (!prune || !dropped(notice)) kept += notice.line;
  return kept;
}

bool SentLedger::worth_rewriting(std::string_view identity, bool prune) const {
  if (extra_lines_ != 0 || (!identity.empty() && identity != identity_)) return true;
  return prune && std::any_of(notices_.begin(), notices_.end(),
                              [this](const Notice& notice) { return dropped(notice); });
}

}  // namespace tolvane
