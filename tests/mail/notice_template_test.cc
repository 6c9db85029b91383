/*
 * Feeds raw template bytes to read_template and checks that they are either refused with the place
 * of the fault or turned into a subject and a text in code page 437. Lengths are judged with the
 * placeholders at their widest values, and both sides of the limits are tried. The remaining tests
 * fill placeholders with real values and load the template files from an in-memory folder. Apart
 * from the chars() helper the tests share no state.
 */
#include "mail/notice_template.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace tolvane {
namespace {

// A line of `n` characters for the limits.
std::string chars(std::size_t n, char c = 'x') { return std::string(n, c); }

// Everything a message could not carry as it stands is refused, naming the
// line and, where one character is at fault, that character.
TEST(NoticeTemplate, Refusals) {
  struct Case {
    const char* what;
    std::string bytes;
    // True for a reminder; false for an expiry template, where @DAYS@ is refused.
    bool days_allowed;
    std::string error;  // the start of what is said
  };
  // Positions count characters from 1, not bytes, and leave out a byte order mark: in the last
  // case "Subject: Gr" is 11 characters, so the bad byte is character 12. Where a literal is split
  // before an e, the split ends the hex escape, which would otherwise take the e as another digit.
  const std::vector<Case> cases = {
      {"no subject line", "Hello @NAME@\n", true,
       "line 1: the first line must be the subject"},
      {"an empty file", "", true, "line 1: the first line must be the subject"},
      {"an empty subject", "Subject:   \nHello\n", true, "line 1: the subject is empty"},
      {"a character code page 437 lacks", "Subject: Hi\nKosten: 5 \xE2\x82\xAC\n", true,
       "line 2, character 11: \"\xE2\x82\xAC\" (U+20AC) is not in code page 437"},
      {"a ^A in a code page 437 file", "Subject: Hi\n\x01INTL 1:2/3\n", true,
       "line 2, character 1: the control character 01h (Ctrl-A): a notice holds no control"},
      {"a glyph that is ^A in code page 437", "Subject: Gr\xC3\xBC\xC3\x9F""e\n\xE2\x98\xBA\n",
       true, "line 2, character 1: \"\xE2\x98\xBA\" (U+263A), which is the control character 01h"},
      {"a tab", "Subject: Hi\n\tHello\n", true, "line 2, character 1: a tab (09h)"},
      {"a carriage return alone", "Subject: Hi\nHello\rWorld\n", true,
       "line 2, character 6: a carriage return (0Dh) without its line feed"},
      {"a Ctrl-Z that is not the last byte", "Subject: Hi\nHello\x1A\n", true,
       "line 2, character 6: the control character 1Ah (Ctrl-Z)"},
      {"an unknown placeholder", "Subject: Hi\nDear @NAMES@,\n", true,
       "line 2, character 6: unknown placeholder @NAMES@; the placeholders are @NAME@, "},
      {"a placeholder in the wrong case", "Subject: Hi @name@\n", true,
       "line 1, character 13: unknown placeholder @name@"},
      {"an @ never closed", "Subject: Hi\nWrite to sysop@harbour\n", true,
       "line 2, character 15: an @ without its closing @; write @@ for the @ sign itself"},
      {"@DAYS@ in an expiry template", "Subject: Expired\nAfter @DAYS@ days\n", false,
       "line 2, character 7: @DAYS@ is for reminders only"},
      {"a subject of 72 characters", "Subject: " + chars(72) + "\n", true,
       "line 1: the subject can be 72 characters long with the widest values"},
      {"a subject too long at its widest", "Subject: @SYSTEM@\n", true,
       "line 1: the subject can be 181 characters long with the widest values (a name of 35 "
       "characters, an expiry text of 99, a level name of 9, a sysop name of 35, a system name "
       "of 181, days of 3 and a date of 9); the message header holds 71"},
      // 22 lines of 181 + 2 characters are 4026; the 23rd passes 4096.
      {"a text over 4 KiB at its widest", "Subject: Hi\n" + [] {
         std::string lines;
         for (int i = 0; i < 30; ++i) lines += "@SYSTEM@\r\n";
         return lines;
       }(), true, "line 24: with the widest values"},
      {"a byte order mark on bytes that are not UTF-8", "\xEF\xBB\xBFSubject: Gr\x81\xE1""e\n",
       true, "line 1, character 12: the byte 81h is not UTF-8, though the file starts with a "
             "UTF-8 byte order mark"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(read_template(c.bytes, c.days_allowed, &err)) << c.what;
    // Only the start is compared, as some messages go on after it. A message shorter than expected
    // still fails, because substr then returns just what there is.
    EXPECT_EQ(c.error, err.substr(0, c.error.size())) << c.what;
  }
}

// What is taken: either line end, a final Ctrl-Z, a byte order mark, the
// word Subject in any case, and texts exactly at the limits.
TEST(NoticeTemplate, WhatIsTaken) {
  struct Case {
    const char* what;
    std::string bytes;
    // What the template should hold after reading: code page 437 bytes with plain line feeds,
    // whatever encoding and line ends the file had.
    std::string subject, text;
    // True when the bytes were taken as UTF-8, through a mark or through valid multi-byte
    // characters. Plain ASCII without a mark gives false.
    bool utf8;
  };
  // Placeholders and @@ stay as written here; fill_template replaces them later. At the subject
  // limit @SYSOP@ counts as 35, which with a space and 35 more characters makes 71. At the text
  // limit 4094 characters and the two bytes of the line end make 4096.
  const std::vector<Case> cases = {
      {"CR LF and a final Ctrl-Z", "Subject: Hi @NAME@\r\nLine one\r\n\r\nLine @@ two\r\n\x1A",
       "Hi @NAME@", "Line one\n\nLine @@ two\n", false},
      {"LF, no line end at the end", "subject:Hi\nLast", "Hi", "Last", false},
      {"only a subject", "SUBJECT: Hi\n", "Hi", "", false},
      {"code page 437 bytes", "Subject: Gr\x81\xE1""e\nH\x84ll\x94\n", "Gr\x81\xE1""e",
       "H\x84ll\x94\n", false},
      {"UTF-8 without a mark", "Subject: Gr\xC3\xBC\xC3\x9F""e\nH\xC3\xA4ll\xC3\xB6\n",
       "Gr\x81\xE1""e", "H\x84ll\x94\n", true},
      {"UTF-8 with a mark, ASCII only", "\xEF\xBB\xBFSubject: Hi\nHello\n", "Hi", "Hello\n",
       true},
      {"a subject of 71 characters at its widest", "Subject: @SYSOP@ " + chars(35) + "\n",
       "@SYSOP@ " + chars(35), "", false},
      {"a text of 4096 characters at its widest",
       "Subject: Hi\n" + chars(4094) + "\r\n", "Hi", chars(4094) + "\n", false},
  };
  for (const Case& c : cases) {
    std::string err;
    std::optional<NoticeTemplate> read = read_template(c.bytes, true, &err);
    // Has to stop the test here, since the next lines dereference the result.
    ASSERT_TRUE(read) << c.what << ": " << err;
    EXPECT_EQ(c.subject, read->subject) << c.what;
    EXPECT_EQ(c.text, read->text) << c.what;
    EXPECT_EQ(c.utf8, read->utf8) << c.what;
  }
  std::string err;
  // One character more than the case above: 4095 + 2 = 4097 passes the limit.
  EXPECT_FALSE(read_template("Subject: Hi\n" + chars(4095) + "\r\n", true, &err));
  EXPECT_EQ("line 2: with the widest values", err.substr(0, 30));
}

TEST(NoticeTemplate, PlaceholdersFilled) {
  // Each value is different, so two placeholders mixed up would show in the result. The order is
  // name, expiry, days, level, sysop, system and date.
  const TemplateValues values{"Kara Vell", "14 Jun 96", "45", "Disgrace",
                              "Ole Brandt", "Harbour Light", "30 Apr 96"};
  EXPECT_EQ("Kara Vell/14 Jun 96/45/Disgrace/Ole Brandt/Harbour Light/30 Apr 96 a@b",
            fill_template("@NAME@/@EXPIRY@/@DAYS@/@LEVEL@/@SYSOP@/@SYSTEM@/@DATE@ a@@b", values));
  // The day gets a leading zero and the year keeps its last two digits, so 2000 becomes "00".
  EXPECT_EQ("05 Jan 00", template_date_text(CalendarDate{2000, 1, 5}));
}

// The files are found beside the rule file in any letter case; one that is
// missing leaves its notice to the built-in text, one that is refused names
// its file.
TEST(NoticeTemplate, LoadedBesideTheRuleFile) {
  testing::MemoryFileSystem fs;
  fs.add_file("remind.txt", {'S', 'u', 'b', 'j', 'e', 'c', 't', ':', ' ', 'H', 'i', '\n'});
  NoticeTemplates templates;
  // One entry for each slot, the reminder first and the expiry second. It holds the name as
  // spelled in the folder, or stays empty where no file was found.
  std::array<std::string, kTemplateSlotCount> paths;
  std::string err;
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_templates(fs, ".", &templates, &paths, &err, &warnings)) << err;
  ASSERT_NE(nullptr, templates.find(TemplateSlot::kReminder));
  EXPECT_EQ("Hi", templates.find(TemplateSlot::kReminder)->subject);
  EXPECT_EQ(nullptr, templates.find(TemplateSlot::kExpired));
  // The slot for no template finds nothing, even with a reminder loaded.
  EXPECT_EQ(nullptr, templates.find(TemplateSlot::kNone));
  EXPECT_EQ("remind.txt", paths[0]);
  EXPECT_EQ("", paths[1]);

  // One bad file fails the whole load, though remind.txt beside it is still good. The error keeps
  // the odd spelling found on disk, so the sysop can tell which file is meant.
  fs.add_file("Expired.Txt", {'H', 'i', '\n'});
  EXPECT_FALSE(load_templates(fs, ".", &templates, &paths, &err, &warnings));
  EXPECT_EQ("Expired.Txt: line 1: the first line must be the subject", err.substr(0, 55));
}

}  // namespace
}  // namespace tolvane
