// The sysop's own notice texts: template files beside the rule file that
// take the place of a notice's built-in subject and text, so that a board
// can write to its users in its own words and language.
//
// A template's first line is "Subject: ...", the rest is the text. Between
// @ signs stand the placeholders (@NAME@, @EXPIRY@, @DAYS@, @LEVEL@,
// @SYSOP@, @SYSTEM@, @DATE@); "@@" is an @ itself. The file is UTF-8 when it
// starts with a byte order mark or is valid UTF-8 holding a character
// beyond ASCII, and code page 437 otherwise; the messages hold code page
// 437, the host's character set. Everything a message could not carry is
// refused when the file is read, before anything is sent.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar_date.h"
#include "console/file_system.h"

namespace tolvane {

// The template files, each standing for a notice's subject and text.
// kNone: a notice that no template replaces.
enum class TemplateSlot { kReminder, kExpired, kKept, kNone };
inline constexpr std::size_t kTemplateSlotCount = 3;

struct TemplateFile {
  TemplateSlot slot;
  const char* name;   // as the sysop writes it; found in any letter case
  bool days_allowed;  // @DAYS@ means something only in a reminder
  const char* without;  // what goes out where the sysop has none, for --check-texts
};
inline constexpr std::array<TemplateFile, kTemplateSlotCount> kTemplateFiles{{
    {TemplateSlot::kReminder, "REMIND.TXT", true, "reminders go out in the built-in words"},
    {TemplateSlot::kExpired, "EXPIRED.TXT", false,
     "expiry notices that change a level go out in the built-in words"},
    {TemplateSlot::kKept, "KEPT.TXT", false,
     "a user whose level stays gets the built-in text that says so"},
}};
const TemplateFile& template_file(TemplateSlot slot);

// The longest text a template may make, line ends counted as the message
// holds them (carriage return and line feed), and the longest subject, the
// message header's field less its NUL.
inline constexpr std::size_t kTemplateTextLimit = 4096;
inline constexpr std::size_t kTemplateSubjectLimit = 71;

// A template as read and checked: subject and text in code page 437, line
// ends as single line feeds, the placeholders still in place.
struct NoticeTemplate {
  std::string subject;
  std::string text;
  bool utf8 = false;  // the file was read as UTF-8, not as code page 437
};

// What the placeholders stand for, in code page 437.
struct TemplateValues {
  std::string name;    // @NAME@
  std::string expiry;  // @EXPIRY@, the record's text as it stands
  std::string days;    // @DAYS@, the days left
  std::string level;   // @LEVEL@, the name of the new level (or the one that stays)
  std::string sysop;   // @SYSOP@
  std::string system;  // @SYSTEM@
  std::string date;    // @DATE@, tonight: "17 Dec 26"
};

// The widest each value can be (a name of 35 characters, an expiry text of
// 99, a level name of 9, a sysop of 35, a system name of 181, days of 3, a
// date of 9): a template that fits with these fits every user.
TemplateValues widest_template_values();

// "17 Dec 26", as @DATE@ shows a night.
std::string template_date_text(const CalendarDate& night);

// Reads a template file's bytes. Nothing, with `err` saying "line N: ..."
// (and the character where one is at fault), for a file that a message
// could not carry as it stands.
std::optional<NoticeTemplate> read_template(std::string_view bytes, bool days_allowed,
                                            std::string* err);

// `pattern` (a template's subject or text) with every placeholder replaced
// by its value and every "@@" by "@".
std::string fill_template(std::string_view pattern, const TemplateValues& values);

// The templates a run found, by slot, and the night they speak of.
struct NoticeTemplates {
  std::array<std::optional<NoticeTemplate>, kTemplateSlotCount> by_slot;
  CalendarDate tonight;

  const NoticeTemplate* find(TemplateSlot slot) const {
    if (slot == TemplateSlot::kNone) return nullptr;
    const std::optional<NoticeTemplate>& found = by_slot[static_cast<std::size_t>(slot)];
    return found ? &*found : nullptr;
  }
  bool empty() const {
    for (const std::optional<NoticeTemplate>& t : by_slot)
      if (t) return false;
    return true;
  }
};

// Reads every template file in `folder` ("" for the current one), each name
// found in any letter case; a missing file leaves its slot empty. False,
// with `err` naming the file (and the line), when one cannot be read or is
// refused; `warnings` gets each file that has a twin differing only in
// letter case. `paths` gets the file read for each slot ("" for none).
bool load_templates(FileSystem& files, const std::string& folder, NoticeTemplates* templates,
                    std::array<std::string, kTemplateSlotCount>* paths, std::string* err,
                    std::vector<std::string>* warnings);

}  // namespace tolvane
