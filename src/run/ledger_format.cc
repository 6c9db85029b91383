/*
 * Turns ledger events into lines of text and reads them back. A run or notice line is built in
 * encode_line, where quoted escapes the free text, and decode_line reverses it by splitting the
 * line into words and checking them by position. The header and identity lines are built and
 * recognised by their own functions, and decode_line refuses them. Nothing here touches a file or
 * keeps state: callers get text, or no value for a line that doesn't fit.
 */
#include "run/ledger_format.h"

#include <cstdio>
#include <vector>

namespace tolvane {
namespace {

// Works on the unsigned byte because a plain char may be signed: 0x81 would then print as FFFFFF81
// instead of \x81. split_words undoes each escape made here.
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
      // A backslash that ends the line escapes nothing, so the whole line is refused.
      if (i >= line.size()) return false;
      char e = line[i++];
      if (e == '"' || e == '\\') {
        word += e;
      } else if (e == 'x' && i + 1 < line.size() && hex_digit(line[i]) >= 0 &&
                 hex_digit(line[i + 1]) >= 0) {
        // For \x81 the digits give 8 * 16 + 1 = 129, the original byte.
        word += static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
        i += 2;
      } else {
        return false;
      }
    }
    // A closing quote must end the word: "a"b is refused, not read as two words.
    if (i < line.size() && line[i] != ' ') return false;
    // An empty pair of quotes still adds a word, so an empty name doesn't shift the words after
    // it.
    words->push_back(std::move(word));
  }
  return true;
}


std::optional<std::uint64_t> parse_record(std::string_view text) {
  // Twelve digits at most, so the sum below cannot overflow 64 bits.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

// Must match the way ledger_header_line begins, or is_header_start no longer knows a header that
// was cut off.
constexpr std::string_view kHeaderStart = "# TOLVANE.SNT: the notices Tolvane sent from ";
constexpr std::string_view kIdentityStart = "# identity of the user file: ";

}  // namespace

std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  std::string s(text);
  // The %c catches a leftover character: "2026-12-1x" has ten characters but converts four items,
  // not three, and is refused.
  if (text.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 ||
      m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  return CalendarDate{y, m, d};
}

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

bool is_header_start(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  // Both sides are cut to the shorter length, so "# TOLV" matches as well as a full header; empty
  // text matches too.
  return kHeaderStart.substr(0, text.size()) == text.substr(0, kHeaderStart.size());
}


std::optional<std::string> identity_of(std::string_view line) {
  if (line.substr(0, kIdentityStart.size()) != kIdentityStart) return std::nullopt;
  return std::string(line.substr(kIdentityStart.size()));
}

std::string encode_line(const LedgerLine& line) {
  // The date is written from `date`; `date_text` is filled only by decode_line and ignored here.
  if (line.type == LedgerLine::Type::kRun) return "run " + iso_date(line.date) + "\n";
  const NoticeKey& key = line.key;
  return ledger_word(key.kind, key.days) + " " + iso_date(line.date) + " record " + std::to_string(key.record) + " " + quoted(key.name) +
         " " + quoted(key.expiry) + " " + quoted(line.message_name) + "\n";
}

std::optional<LedgerLine> decode_line(std::string_view text) {
  std::vector<std::string> words;
  if (!split_words(text, &words) || words.size() < 2) return std::nullopt;
  std::optional<CalendarDate> date = parse_iso_date(words[1]);
  if (!date) return std::nullopt;
  LedgerLine line;
  line.date = *date;
  line.date_text = words[1];
  // The type is still the default, kRun.
  if (words.size() == 2 && words[0] == "run") return line;
  std::optional<std::uint64_t> record;
  std::optional<LedgerWord> kind;
  // The count is tested first, so that the later words exist when they are looked at.
  if (words.size() != 7 || !(kind = read_ledger_word(words[0])) || words[2] != "record" ||
      !(record = parse_record(words[3])))
    return std::nullopt;
  line.type = LedgerLine::Type::kNotice;
  line.key = NoticeKey{kind->kind, *record, words[4], words[5], kind->days};
  line.message_name = words[6];
  return line;
}

std::string ledger_run_line(const CalendarDate& date) {
  LedgerLine line;
  line.date = date;
  return encode_line(line);
}

std::string ledger_notice_line(const CalendarDate& date, const NoticeKey& key,
                               std::string_view message_name) {
  LedgerLine line;
  line.type = LedgerLine::Type::kNotice;
  line.date = date;
  line.key = key;
  line.message_name = std::string(message_name);
  return encode_line(line);
}

}  // namespace tolvane
