/*
 * Checks the wording of the reminder and the expiry notice, and then the message files they
 * become. The earlier tests compare the texts built from the fixtures' default user and host, with
 * single fields changed where a case needs it. The last two pass notices through send_notice and a
 * NetmailWriter into an in-memory folder and read the header fields back by offset. Line feeds
 * stay single in the texts and become CR LF in the files, so sizes are counted differently in the
 * two halves.
 */
#include "mail/notice_text.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "host/profile.h"
#include "rules/rule_table.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::host_config;
using testing::user_record;

TEST(NoticeText, WorkedExample) {
  const std::string reminder =
      "Hello Kara Vell.\n\nJust a quick reminder that your registration is about to expire in "
      "45 days from now. After 14 Jun 96 your level will automatically be set to 'Disgrace', "
      "unless you re-register yourself on Harbour Light.\n\nKind regards,\nOle Brandt\n\n--- "
      "Tolvane 1.00\n";
  const std::string expiry =
      "Hello Kara Vell.\n\nYour registration on Harbour Light has expired. Therefore your "
      "level has been changed to 'Disgrace'.\n\nKind regards,\nOle Brandt\n\n--- Tolvane "
      "1.00\n";
  // With only a level name given, the reminder counts as sent on its own night and says 45 days.
  const std::string reminder_sent = reminder_text(user_record(), host_config(), "Disgrace");
  const std::string expiry_sent = expiry_notice_text(user_record(), host_config(), "Disgrace");
  EXPECT_EQ(reminder, reminder_sent);
  EXPECT_EQ(expiry, expiry_sent);
  // The lengths the worked example gives, of what is really written.
  EXPECT_EQ(265u, reminder_sent.size());
  EXPECT_EQ(163u, expiry_sent.size());
}

// A reminder sent after its own night (a night without a run, a catch-up)
// says the days that are really left, in the subject and in the text; on its
// own night it says 45 as ever.
TEST(NoticeText, LateReminderSaysTheDaysLeft) {
  struct Case {
    int days_left;
    const char* subject;
    const char* sentence;
  };
  // The count goes into both the subject and the text, and 1 takes the singular "day" in each.
  for (const Case& c : {Case{45, "45 days before registration expires", "in 45 days from now."},
                        Case{43, "43 days before registration expires", "in 43 days from now."},
                        Case{1, "1 day before registration expires", "in 1 day from now."}}) {
    EXPECT_EQ(c.subject, reminder_subject(c.days_left));
    const std::string text =
        reminder_text(user_record(), host_config(), NoticeFacts("Disgrace", c.days_left));
    EXPECT_EQ("Hello Kara Vell.\n\nJust a quick reminder that your registration is about to "
              "expire " + std::string(c.sentence) + " After 14 Jun 96 your level will "
              "automatically be set to 'Disgrace', unless you re-register yourself on Harbour "
              "Light.\n\nKind regards,\nOle Brandt\n\n--- Tolvane 1.00\n",
              text);
  }
  // The fixed subject must stay equal to the one computed for the usual number of days, or the two
  // would drift apart.
  EXPECT_EQ(kReminderSubject, reminder_subject(kReminderDaysAhead));
}

// A rule that leaves the level as it is: the notice says the registration
// ran out and the level stays, and claims no change.
TEST(NoticeText, LevelThatStaysIsNotCalledChanged) {
  // The final true marks a level that stays. It replaces the whole sentence beginning "Therefore",
  // so the name appears without any talk of a change.
  EXPECT_EQ("Hello Kara Vell.\n\nYour registration on Harbour Light has expired. Your level "
            "stays 'Favored'.\n\nKind regards,\nOle Brandt\n\n--- Tolvane 1.00\n",
            expiry_notice_text(user_record("Kara Vell", 112), host_config(),
                               NoticeFacts("Favored", kReminderDaysAhead, true)));
}

TEST(NoticeText, LevelNameEmptyWithoutANamedRule) {
  // 200 is no named level, so level_name gives an empty text and the quotes close around nothing.
  std::string text = expiry_notice_text(user_record("Kara Vell", 255), host_config(), level_name(200));
  EXPECT_NE(std::string::npos, text.find("changed to ''.\n"));
}

TEST(NoticeText, EmptyFieldsLeaveNothingInTheirPlace) {
  // The words around an empty system name stay as they are, which leaves two spaces in a row.
  std::string text = expiry_notice_text(user_record(), host_config({.system_name = ""}), "Disgrace");
  EXPECT_NE(std::string::npos, text.find("registration on  has expired"));
  // The expiry date is copied as the user record holds it, with its small letters and extra
  // blanks, and not parsed and written again.
  std::string reminder = reminder_text(user_record("Kara Vell", 64, "14 jun   96"), host_config({.system_name = ""}), "Disgrace");
  EXPECT_NE(std::string::npos, reminder.find("After 14 jun   96 your"));  // byte for byte
  EXPECT_NE(std::string::npos, reminder.find("yourself on .\n"));
}

TEST(NoticeText, NoticesGoOutAs710ByteFiles) {
  testing::MemoryFileSystem fs;
  fs.add_folder("net");
  testing::FixedClock clock;
  HostConfig host = host_config();
  NetmailWriter writer(fs, clock, host, CalendarDate{1996, 4, 30}, kDosHost.max_msg_number,
                       host.netmail_path());
  std::string path, err;
  {
    // A reminder longer than the body is cut at 511 characters.
    HostConfig long_host = host_config({.system_name = std::string(181, 's')});
    // A system name of 181 and an expiry text of 99 characters push the reminder well past the 511
    // that fit.
    UserRecord long_user = user_record("Kara Vell", 64, std::string(99, '9'));
    std::string text = reminder_text(long_user, long_host, "Disgrace");
    // Without this the cut below would not be tested at all, and begin() + 511 could run past the
    // end of the text.
    ASSERT_GT(text.size(), 511u);
    NetmailWriter w(fs, clock, long_host, CalendarDate{1996, 4, 30}, kDosHost.max_msg_number,
                    long_host.netmail_path());
    ASSERT_TRUE(
        send_notice(w, NoticeKind::kReminder, long_user, long_host, "Disgrace", &path, &err));
    const auto& bytes = fs.bytes(path);
    // Only line feeds among the 511 characters kept gain a carriage return, so those after the cut
    // must not be counted.
    std::size_t line_feeds = std::count(text.begin(), text.begin() + 511, '\n');
    EXPECT_EQ(190u + 512u + line_feeds, bytes.size());
    EXPECT_EQ(0, bytes.back());
  }
  ASSERT_TRUE(send_notice(writer, NoticeKind::kReminder, user_record(), host, "Disgrace", &path, &err));
  EXPECT_EQ("45 days before registration expires", get_text(fs.bytes(path), 72, 72));
  ASSERT_TRUE(send_notice(writer, NoticeKind::kReminder, user_record(), host,
                          NoticeFacts("Disgrace", 1), &path, &err));
  EXPECT_EQ("1 day before registration expires", get_text(fs.bytes(path), 72, 72));
  // 190 + 512 + 8: each of the two standard notices has eight line feeds, and the number of days
  // doesn't change that.
  EXPECT_EQ(710u, fs.bytes(path).size());
  ASSERT_TRUE(send_notice(writer, NoticeKind::kExpiry, user_record(), host, "Disgrace", &path, &err));
  const auto& bytes = fs.bytes(path);
  EXPECT_EQ(710u, bytes.size());
  EXPECT_EQ("Tolvane", get_text(bytes, 0, 36));
  EXPECT_EQ("Kara Vell", get_text(bytes, 36, 36));
  EXPECT_EQ("Registration has expired", get_text(bytes, 72, 72));
  // The long reminder took number 1 through its own writer; the three notices from this one follow
  // as 2, 3 and 4.
  EXPECT_EQ("net/4.MSG", path);
}

// A name with a line end and a ^A after it would put a kludge line into the
// message that mail software obeys.
TEST(NoticeText, ControlBytesInHostTextsNeverReachAMessage) {
  testing::MemoryFileSystem fs;
  fs.add_folder("net");
  testing::FixedClock clock;
  // Each text that comes from outside gets control bytes: the sysop and system names here, the
  // user's name below.
  HostConfig host = testing::host_config(
      {.sysop = "Ole\nBrandt", .system_name = "Harbour\x7fLight\x1b[2J", .address = {}});
  UserRecord user = user_record("Eve\r\n\x01INTL 1:2/3 4:5/6\t");
  NetmailWriter writer(fs, clock, host, CalendarDate{1996, 4, 30}, kDosHost.max_msg_number,
                       "net/");
  std::string path, err;
  ASSERT_TRUE(send_notice(writer, NoticeKind::kReminder, user, host, "Disgrace", &path, &err))
      << err;
  ASSERT_TRUE(send_notice(writer, NoticeKind::kExpiry, user, host, "Disgrace", &path, &err))
      << err;
  for (const char* name : {"net/1.MSG", "net/2.MSG"}) {
    const auto& bytes = fs.bytes(name);
    // Still eight line feeds. A line feed let through from the user's or the sysop's name would
    // add a carriage return and make the file longer.
    EXPECT_EQ(710u, bytes.size()) << name;
    // One question mark stands for each control byte: CR, LF and ^A give three, the tab a fourth.
    // The length of the name stays the same.
    EXPECT_EQ("Eve???INTL 1:2/3 4:5/6?", get_text(bytes, 36, 36)) << name;
    std::string body(bytes.begin() + 190, bytes.end());
    // The text ends at the first NUL; the rest of the 512 bytes is not part of it.
    body = body.substr(0, body.find('\0'));
    EXPECT_EQ(std::string::npos, body.find('\x01')) << name;
    EXPECT_EQ(std::string::npos, body.find('\x1b')) << name;
    EXPECT_NE(std::string::npos, body.find("Hello Eve???INTL 1:2/3 4:5/6?.\r\n")) << name;
    EXPECT_NE(std::string::npos, body.find("Ole?Brandt\r\n")) << name;
  }
}

}  // namespace
}  // namespace tolvane
