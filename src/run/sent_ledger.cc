#include "run/sent_ledger.h"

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

std::string ledger_run_line(const CalendarDate& date) { return "run " + iso_date(date) + "\n"; }

std::string ledger_notice_line(const CalendarDate& date, const NoticeKey& key,
                               std::string_view message_name) {
  return std::string(key.kind == NoticeKind::kReminder ? "reminder " : "expiry ") +
         iso_date(date) + " record " + std::to_string(key.record) + " " + quoted(key.name) +
         " " + quoted(key.expiry) + " " + quoted(message_name) + "\n";
}

bool SentLedger::parse(std::string_view text, bool* torn, std::string* err) {
  *torn = false;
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
      NoticeKey key{words[0] == "reminder" ? NoticeKind::kReminder : NoticeKind::kExpiry,
                    *record, words[4], words[5]};
      if (!index_.emplace(key_text(key), notices_.size()).second) {
        ++extra_lines_;
        continue;
      }
      notices_.push_back(Notice{std::string(whole), words[1], words[5]});
      continue;
    }
    *err = "line " + std::to_string(number) + " is not a line this program writes";
    return false;
  }
  return true;
}

std::string SentLedger::key_text(const NoticeKey& key) {
  std::string text = key.kind == NoticeKind::kReminder ? "R" : "E";
  text += std::to_string(key.record);
  text += '\0';
  text += key.name;
  text += '\0';
  text += key.expiry;
  return text;
}

std::optional<std::string> SentLedger::sent_on(const NoticeKey& key) const {
  auto it = index_.find(key_text(key));
  if (it == index_.end()) return std::nullopt;
  return notices_[it->second].date;
}

void SentLedger::add_notice(const CalendarDate& date, const NoticeKey& key,
                            std::string_view message_name) {
  if (!index_.emplace(key_text(key), notices_.size()).second) return;
  notices_.push_back(Notice{ledger_notice_line(date, key, message_name), iso_date(date), key.expiry});
}

void SentLedger::add_run(const CalendarDate& date) { last_run_ = date; }

std::optional<std::string> SentLedger::pruned(const RunDate& today,
                                              std::string_view user_file_name,
                                              bool force) const {
  std::string kept = ledger_header_line(user_file_name);
  if (last_run_) kept += ledger_run_line(*last_run_);
  bool dropped = extra_lines_ != 0;
  for (const Notice& notice : notices_) {
    std::optional<DayNumber> day = expiry_day_number(notice.expiry, today.two_digit_year);
    if (day && *day < today.day_number - kLedgerKeepDays) {
      dropped = true;
      continue;
    }
    kept += notice.line;
  }
  if (!dropped && !force) return std::nullopt;
  return kept;
}

}  // namespace tolvane
