#include "run/sent_ledger.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {
namespace {

std::string quoted(std::string_view raw) {
  std::string out = "\"";
  for (char c : raw) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into words; a word in quotes may hold blanks and escapes.
bool split_words(std::string_view line, std::vector<std::string>* words) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ') word += line[i++];
      words->push_back(std::move(word));
      continue;
    }
    ++i;
    for (;;) {
      if (i >= line.size()) return false;
      char c = line[i++];
      if (c == '"') break;
      if (c != '\\') {
        word += c;
        continue;
      }
      if (i >= line.size()) return false;
      char e = line[i++];
      if (e == '"' || e == '\\') {
        word += e;
      } else if (e == 'x' && i + 1 < line.size() && hex_digit(line[i]) >= 0 &&
                 hex_digit(line[i + 1]) >= 0) {
        word += static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
        i += 2;
      } else {
        return false;
      }
    }
    if (i < line.size() && line[i] != ' ') return false;
    words->push_back(std::move(word));
  }
  return true;
}

std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  std::string s(text);
  if (text.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 ||
      m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  return CalendarDate{y, m, d};
}

std::optional<std::uint64_t> parse_record(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

// Days since 1 Jan 1970 in the Gregorian calendar: the nights a ledger
// records are real days, across centuries.
std::int64_t day_count(const CalendarDate& date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 +
                                   date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

constexpr std::string_view kHeaderStart = "# TOLVANE.SNT: the notices Tolvane sent from ";
constexpr std::string_view kIdentityStart = "# identity of the user file: ";

// A run stopped while it made the ledger leaves the start of the header
// line and nothing else.
bool header_start_only(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return kHeaderStart.substr(0, text.size()) == text.substr(0, kHeaderStart.size());
}

}  // namespace

std::string iso_date(const CalendarDate& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string ledger_header_line(std::string_view user_file_name) {
  return std::string("# ") + kLedgerFileName + ": the notices Tolvane sent from " +
         std::string(user_file_name) +
         ". It may be deleted; the next run then sends only that night's reminders.\n";
}

std::string ledger_identity_line(std::string_view identity) {
  return std::string(kIdentityStart) + std::string(identity) + "\n";
}

std::uint64_t ledger_size_limit(std::uint64_t user_records) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const std::uint64_t per_user = std::min<std::uint64_t>(user_records, std::uint64_t{1} << 40);
  return std::max<std::uint64_t>(64 * kMiB, per_user * 1024 + kMiB);
}

std::string ledger_run_line(const CalendarDate& date) { return "run " + iso_date(date) + "\n"; }

std::string ledger_notice_line(const CalendarDate& date, const NoticeKey& key,
                               std::string_view message_name) {
  return std::string(key.kind == NoticeKind::kReminder ? "reminder " : "expiry ") +
         iso_date(date) + " record " + std::to_string(key.record) + " " + quoted(key.name) +
         " " + quoted(key.expiry) + " " + quoted(message_name) + "\n";
}

bool SentLedger::parse(std::string_view text, bool* torn, std::string* err) {
  *torn = false;
  if (text.find('\n') == std::string_view::npos) {
    if (header_start_only(text)) {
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
      break;
    }
    std::string_view line = text.substr(start, end - start);
    std::string_view whole = text.substr(start, end + 1 - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kIdentityStart.size()) == kIdentityStart)
      identity_ = std::string(line.substr(kIdentityStart.size()));
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> words;
    bool understood = split_words(line, &words);
    std::optional<CalendarDate> date;
    if (understood && words.size() == 2 && words[0] == "run" &&
        (date = parse_iso_date(words[1]))) {
      if (last_run_) ++extra_lines_;
      // Runs add their lines in the order they end: the last line is the
      // last run, also where the clock was set back since.
      last_run_ = date;
      continue;
    }
    std::optional<std::uint64_t> record;
    if (understood && words.size() == 7 && (words[0] == "reminder" || words[0] == "expiry") &&
        (date = parse_iso_date(words[1])) && words[2] == "record" &&
        (record = parse_record(words[3]))) {
      add(Notice{std::string(whole), words[1], day_count(*date),
                 words[0] == "reminder" ? NoticeKind::kReminder : NoticeKind::kExpiry, *record,
                 words[4], words[5]},
          false);
      continue;
    }
    *err = "line " + std::to_string(number) + " is not a line this program writes";
    return false;
  }
  return true;
}

std::string SentLedger::group_text(NoticeKind kind, std::string_view name,
                                   std::string_view expiry) {
  return (kind == NoticeKind::kReminder ? "R" : "E") + pair_text(name, expiry);
}

std::string SentLedger::pair_text(std::string_view name, std::string_view expiry) {
  std::string text(name);
  text += '\0';
  text += expiry;
  return text;
}

void SentLedger::add(Notice notice, bool matched) {
  std::string group = group_text(notice.kind, notice.name, notice.expiry);
  if (!exact_.insert(std::to_string(notice.record) + '\0' + group).second) {
    ++extra_lines_;
    return;
  }
  notice.matched = matched;
  groups_.emplace(std::move(group), notices_.size());
  notices_.push_back(std::move(notice));
}

void SentLedger::start_walk(const CalendarDate& tonight) {
  for (Notice& notice : notices_) notice.matched = false;
  oldest_kept_ = day_count(tonight) - kLedgerKeepDays;
  old_pairs_.clear();
  still_held_.clear();
  walked_all_ = false;
  for (const Notice& notice : notices_)
    if (notice.night < oldest_kept_) old_pairs_.insert(pair_text(notice.name, notice.expiry));
}

void SentLedger::start_acting() {
  for (Notice& notice : notices_) notice.matched = false;
}

std::optional<std::string> SentLedger::sent_on(const NoticeKey& key,
                                               const std::function<bool(std::uint64_t)>& holds) {
  auto [first, last] = groups_.equal_range(group_text(key.kind, key.name, key.expiry));
  for (auto it = first; it != last; ++it) {
    Notice& notice = notices_[it->second];
    if (!notice.matched && notice.record == key.record) {
      notice.matched = true;
      return notice.date;
    }
  }
  // A line whose own record holds another user now stands for the first
  // record that asks; the records are asked in file order.
  for (auto it = first; it != last; ++it) {
    Notice& notice = notices_[it->second];
    if (!notice.matched && !holds(notice.record)) {
      notice.matched = true;
      return notice.date;
    }
  }
  return std::nullopt;
}

void SentLedger::saw_record(std::string_view name, std::string_view expiry) {
  std::string pair = pair_text(name, expiry);
  if (old_pairs_.count(pair) != 0) still_held_.insert(std::move(pair));
}

void SentLedger::add_notice(const CalendarDate& date, const NoticeKey& key,
                            std::string_view message_name) {
  add(Notice{ledger_notice_line(date, key, message_name), iso_date(date), day_count(date),
             key.kind, key.record, key.name, key.expiry},
      true);
}

void SentLedger::add_run(const CalendarDate& date) { last_run_ = date; }

bool SentLedger::dropped(const Notice& notice) const {
  return walked_all_ && notice.night < oldest_kept_ &&
         still_held_.count(pair_text(notice.name, notice.expiry)) == 0;
}

std::string SentLedger::text(std::string_view user_file_name, std::string_view identity,
                             bool prune) const {
  std::string kept = ledger_header_line(user_file_name);
  if (identity.empty()) identity = identity_;
  if (!identity.empty()) kept += ledger_identity_line(identity);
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
