/*
 * Turns the sysop's own notice texts into templates and fills them with values. load_templates
 * finds and reads the files and hands their bytes to read_template, which converts them to code
 * page 437, splits the subject from the text, checks the placeholders and measures the result with
 * the widest values. What passes is stored by slot with its placeholders still in it, and
 * fill_template puts the values in. Checking and filling look names up in the same table, so a
 * placeholder accepted on loading is one that can be filled.
 */
#include "mail/notice_template.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/ascii_case.h"
#include "console/cp437.h"
#include "mail/msg_writer.h"

namespace tolvane {
namespace {

// Pairs a name, written without its @ signs, with the TemplateValues member that replaces it. The
// member pointer lets fill_template pick the value without a branch for each name.
struct Placeholder {
  std::string_view name;
  std::string TemplateValues::*value;
};
constexpr Placeholder kPlaceholders[] = {
    {"NAME", &TemplateValues::name},   {"EXPIRY", &TemplateValues::expiry},
    {"DAYS", &TemplateValues::days},   {"LEVEL", &TemplateValues::level},
    {"SYSOP", &TemplateValues::sysop}, {"SYSTEM", &TemplateValues::system},
    {"DATE", &TemplateValues::date},
};
constexpr std::string_view kDaysPlaceholder = "DAYS";
// Written by hand for the error messages, so a new row in kPlaceholders needs its name added here
// too.
constexpr const char* kPlaceholderList =
    "@NAME@, @EXPIRY@, @DAYS@ (reminders only), @LEVEL@, @SYSOP@, @SYSTEM@, @DATE@, and @@ for "
    "an @ sign";
// Says in words the lengths that widest_template_values builds; the two must change together, or
// the width errors explain themselves with wrong numbers.
constexpr const char* kWidest =
    "a name of 35 characters, an expiry text of 99, a level name of 9, a sysop name of 35, a "
    "system name of 181, days of 3 and a date of 9";
constexpr std::string_view kSubjectWord = "Subject:";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = 0x1A;
// Far beyond any template whose text fits a notice (4096 characters of
// three UTF-8 bytes each); a larger file is refused without reading it all.
constexpr std::size_t kMaxTemplateFileBytes = 64 * 1024;

const Placeholder* placeholder_named(std::string_view name) {
  for (const Placeholder& p : kPlaceholders)
    if (p.name == name) return &p;
  return nullptr;
}

// The character at `at`, strictly as UTF-8 has it (no overlong forms, no
// surrogates, nothing past U+10FFFF): its length, or 0 where the bytes are
// not UTF-8.
std::size_t utf8_char(std::string_view s, std::size_t at, char32_t* c) {
  // A plain char may be signed, so bytes from 80h up would turn negative and fail the range tests
  // below without this cast.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t first = byte(at);
  std::size_t length;
  // The smallest character that needs this length. A smaller result is an overlong form: C0h 80h
  // decodes to 0, below 80h, and is refused.
  char32_t min;
  if (first < 0x80) {
    *c = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    length = 2, min = 0x80, *c = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, min = 0x800, *c = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, *c = first & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end when a character is cut off
  // at the end of the bytes.
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (byte(at + i) & 0x3F);
  }
  if (*c < min || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
  return length;
}

// A file that is valid UTF-8 and holds a character beyond ASCII was saved
// as UTF-8; pure ASCII reads the same either way.
bool utf8_beyond_ascii(std::string_view s) {
  // One bad byte anywhere makes the whole answer false, so a file without a byte order mark is
  // then read as code page 437.
  bool beyond = false;
  for (std::size_t at = 0; at < s.size();) {
    char32_t c;
    const std::size_t length = utf8_char(s, at, &c);
    if (length == 0) return false;
    beyond = beyond || c >= 0x80;
    at += length;
  }
  return beyond;
}

std::string hex_byte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", b);
  return text;
}

std::string unicode_name(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// What a control character is, for a sysop who may not know its number.
std::string control_name(std::uint8_t b) {
  if (b == '\t') return "a tab (09h)";
  if (b == '\r') return "a carriage return (0Dh) without its line feed";
  if (b == 127) return "the control character 7Fh (Delete)";
  // Only 0 to 31 get this far. Adding the number to the letter before A gives the key: 1 is
  // Ctrl-A, 26 is Ctrl-Z, and 0 is written Ctrl-@.
  return "the control character " + hex_byte(b) + " (Ctrl-" +
         static_cast<char>(b == 0 ? '@' : 'A' + b - 1) + ")";
}

std::string at(std::size_t line, std::size_t character) {
  return "line " + std::to_string(line) + ", character " + std::to_string(character) + ": ";
}

std::optional<NoticeTemplate> refuse(std::string* err, std::string why) {
  *err = std::move(why);
  return std::nullopt;
}

// The placeholders of one line: each known, @DAYS@ only where it means
// something, every @ closed or doubled.
bool check_placeholders(std::string_view line, std::size_t number, bool days_allowed,
                        std::string* err) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '@') continue;
    // Tested before the search for a closing @; otherwise a doubled @ would be taken for a
    // placeholder with an empty name.
    if (i + 1 < line.size() && line[i + 1] == '@') {
      ++i;
      continue;
    }
    const std::size_t close = line.find('@', i + 1);
    if (close == std::string_view::npos) {
      *err = at(number, i + 1) +
             "an @ without its closing @; write @@ for the @ sign itself. The placeholders are " +
             kPlaceholderList;
      return false;
    }
    const std::string_view name = line.substr(i + 1, close - i - 1);
    if (placeholder_named(name) == nullptr) {
      *err = at(number, i + 1) + "unknown placeholder @" + cp437_to_utf8(name) +
             "@; the placeholders are " + kPlaceholderList;
      return false;
    }
    if (name == kDaysPlaceholder && !days_allowed) {
      *err = at(number, i + 1) +
             "@DAYS@ is for reminders only: an expiry notice has no days left to name";
      return false;
    }
    // Moves to the closing @, and the loop steps past it, so it is not taken for the start of
    // another placeholder.
    i = close;
  }
  return true;
}

}  // namespace

const TemplateFile& template_file(TemplateSlot slot) {
  return kTemplateFiles[static_cast<std::size_t>(slot)];
}

TemplateValues widest_template_values() {
  // The values follow the member order of TemplateValues. None of them matters for its letters,
  // only for its length.
  return TemplateValues{std::string(35, 'N'), std::string(99, 'E'), std::string(3, '9'),
                        std::string(9, 'L'),  std::string(35, 'S'), std::string(181, 'Y'),
                        std::string(9, 'D')};
}

std::string template_date_text(const CalendarDate& night) {
  // The time is passed as zeros and cut off again: "07 Mar 96  00:00:00" leaves "07 Mar 96", nine
  // characters, the date width assumed in widest_template_values.
  return msg_date_text(night.day, night.month, night.year % 100, 0, 0, 0).substr(0, 9);
}

std::optional<NoticeTemplate> read_template(std::string_view bytes, bool days_allowed,
                                            std::string* err) {
  // A byte order mark settles the encoding, and a bad byte after it is an error. Without the mark
  // the bytes decide, and anything that is not valid UTF-8 counts as code page 437.
  bool utf8 = bytes.starts_with(kByteOrderMark);
  if (utf8)
    bytes.remove_prefix(kByteOrderMark.size());
  else
    utf8 = utf8_beyond_ascii(bytes);
  // A DOS editor ends a file with Ctrl-Z.
  if (!bytes.empty() && bytes.back() == kCtrlZ) bytes.remove_suffix(1);

  // The lines in code page 437, each character checked where it stands.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size();) {
    // Each character already stored takes one byte in code page 437, so the size of the line gives
    // the position in characters even where the file used several bytes for one.
    const std::size_t line = lines.size(), character = lines.back().size() + 1;
    // A carriage return without a line feed does not match here and is refused below as a control
    // character.
    if (bytes[i] == '\n' || bytes.substr(i, 2) == "\r\n") {
      i += bytes[i] == '\n' ? 1 : 2;
      lines.emplace_back();
      continue;
    }
    char32_t c = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 1;
    std::uint8_t cp437 = static_cast<std::uint8_t>(c);
    if (utf8) {
      length = utf8_char(bytes, i, &c);
      if (length == 0)
        return refuse(err, at(line, character) + "the byte " +
                               hex_byte(static_cast<std::uint8_t>(bytes[i])) +
                               " is not UTF-8, though the file starts with a UTF-8 byte order "
                               "mark; save it as UTF-8 again");
      std::optional<std::uint8_t> mapped = unicode_to_cp437(c);
      if (!mapped) {
        std::string shown;
        // U+0080 to U+009F are control characters, so they are named by number only and not put
        // into the message.
        if (c >= 0xA0) append_utf8(shown, c);
        return refuse(err, at(line, character) + (shown.empty() ? "" : "\"" + shown + "\" ") +
                               "(" + unicode_name(c) +
                               ") is not in code page 437, the character set of the host's "
                               "messages; write it another way");
      }
      cp437 = *mapped;
    }
    // Tested after the mapping, on the byte that would go into the message, because a printable
    // Unicode character can stand at a control code's place in code page 437.
    if (cp437 < 32 || cp437 == 127) {
      std::string what = control_name(cp437);
      if (c >= 0x80) {
        std::string shown;
        append_utf8(shown, c);
        what = "\"" + shown + "\" (" + unicode_name(c) + "), which is " + what +
               " in code page 437";
      }
      return refuse(err, at(line, character) + what +
                             ": a notice holds no control characters (a Ctrl-A would start a "
                             "kludge line that mail software obeys)");
    }
    lines.back() += static_cast<char>(cp437);
    i += length;
  }

  NoticeTemplate read;
  read.utf8 = utf8;
  const std::string& first = lines[0];
  if (!starts_with_ignoring_case(first, kSubjectWord))
    return refuse(err, "line 1: the first line must be the subject, as in \"Subject: Your "
                       "registration runs out\"; the text follows on the next line");
  const std::size_t start = first.find_first_not_of(' ', kSubjectWord.size());
  // Drops the spaces around the subject: in "Subject:  Hi " the start is 10 and the last character
  // is at 11, which leaves "Hi". With nothing but spaces the subject stays empty and is refused
  // next.
  if (start != std::string::npos)
    read.subject = first.substr(start, first.find_last_not_of(' ') + 1 - start);
  if (read.subject.empty())
    return refuse(err, "line 1: the subject is empty; write it after \"Subject:\"");
  for (std::size_t n = 0; n < lines.size(); ++n)
    if (!check_placeholders(lines[n], n + 1, days_allowed, err)) return std::nullopt;

  const TemplateValues widest = widest_template_values();
  const std::size_t subject_width = fill_template(read.subject, widest).size();
  if (subject_width > kTemplateSubjectLimit)
    return refuse(err, "line 1: the subject can be " + std::to_string(subject_width) +
                           " characters long with the widest values (" + kWidest +
                           "); the message header holds " +
                           std::to_string(kTemplateSubjectLimit));
  std::size_t text_width = 0;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // Line feeds go between lines, not after the last. A file that ends in a line feed has an
    // empty last line, so its text still ends in one.
    if (n > 1) read.text += '\n';
    read.text += lines[n];
    // Each line end becomes a carriage return and a line feed in the message.
    text_width += fill_template(lines[n], widest).size() + (n + 1 < lines.size() ? 2 : 0);
    // Tested after each line rather than once at the end, so the error can name the line where the
    // limit is passed.
    if (text_width > kTemplateTextLimit)
      return refuse(err, "line " + std::to_string(n + 1) + ": with the widest values (" +
                             kWidest + ") the text passes " + std::to_string(kTemplateTextLimit) +
                             " characters here, line ends counted as two; a notice holds at "
                             "most " +
                             std::to_string(kTemplateTextLimit) + ": make it shorter");
  }
  return read;
}

std::string fill_template(std::string_view pattern, const TemplateValues& values) {
  std::string filled;
  filled.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '@') {
      filled += pattern[i];
      continue;
    }
    // At the last character substr gives an empty view instead of reading past the end.
    if (pattern.substr(i + 1, 1) == "@") {
      filled += '@';
      ++i;
      continue;
    }
    const std::size_t close = pattern.find('@', i + 1);
    const Placeholder* p = close == std::string_view::npos
                               ? nullptr
                               : placeholder_named(pattern.substr(i + 1, close - i - 1));
    if (p == nullptr) {
      filled += '@';  // a template read_template refused; never sent
      continue;
    }
    // The value is appended and not scanned again, so an @ inside a name is left as it is.
    filled += values.*(p->value);
    i = close;
  }
  return filled;
}

bool load_templates(FileSystem& files, const std::string& folder, NoticeTemplates* templates,
                    std::array<std::string, kTemplateSlotCount>* paths, std::string* err,
                    std::vector<std::string>* warnings) {
  for (const TemplateFile& file : kTemplateFiles) {
    const auto slot = static_cast<std::size_t>(file.slot);
    // Cleared before the search, so a slot whose file is gone does not keep an earlier template.
    // After a failure, slots handled before it stay loaded.
    templates->by_slot[slot].reset();
    (*paths)[slot].clear();
    std::string wanted = file.name;
    if (!folder.empty() && folder != ".")
      wanted = join_path(files, folder, wanted);
    std::string twins;
    Result<std::string> found = find_ignoring_case(files, wanted, &twins);
    if (!found.ok()) {
      *err = found.message();
      return false;
    }
    const std::string& path = *found;
    if (!twins.empty()) warnings->push_back(twins);
    if (Result<std::uint64_t> there = files.file_size(path); !there.ok()) {
      // Only a missing file means the built-in text. Other errors stop the load, so an unreadable
      // template is not silently replaced.
      if (there.is(Status::Code::kNotFound)) continue;  // no such template: the built-in text
      *err = there.message() + "; it cannot be read as a notice template";
      return false;
    }
    Result<std::vector<std::uint8_t>> read_bytes =
        files.read_prefix(path, kMaxTemplateFileBytes + 1);
    if (!read_bytes.ok()) {
      *err = read_bytes.message();
      return false;
    }
    const std::vector<std::uint8_t>& bytes = *read_bytes;
    if (bytes.size() > kMaxTemplateFileBytes) {
      *err = path + ": larger than " + std::to_string(kMaxTemplateFileBytes / 1024) +
             " KiB; a notice holds at most " + std::to_string(kTemplateTextLimit) +
             " characters";
      return false;
    }
    std::string why;
    std::optional<NoticeTemplate> read = read_template(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        file.days_allowed, &why);
    if (!read) {
      *err = path + ": " + why;
      return false;
    }
    templates->by_slot[slot] = std::move(*read);
    (*paths)[slot] = path;
  }
  return true;
}

}  // namespace tolvane
