/*
 * Exercises the netmail writer, from single header fields up to whole files in a folder. The first
 * tests call the building blocks directly: date text, header, body, file bytes, number parsing,
 * name patterns and the search for the next number. The WriterTest cases then drive NetmailWriter
 * over an in-memory file system and a settable clock held by the fixture, so a test can change
 * files, time or faults between writes. The fixture's write() makes a new writer for each message,
 * while ScansTheFolderOncePerRun keeps one writer for three.
 */
#include "mail/msg_writer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "host/profile.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::FixedClock;
using testing::FsOp;
using testing::MemoryFileSystem;

TEST(MsgDate, FixedFormWithLeadingZeros) {
  // The year comes in as two digits and is padded like the rest, so 5 gives "05"; two spaces part
  // the date from the time.
  EXPECT_EQ("07 Mar 96  09:05:03", msg_date_text(7, 3, 96, 9, 5, 3));
  EXPECT_EQ("31 Oct 05  23:59:59", msg_date_text(31, 10, 5, 23, 59, 59));
  // 9 characters of date, 2 spaces and 8 of time make 19, which with the NUL exactly fill the
  // 20-byte field at offset 144.
  EXPECT_EQ(19u, msg_date_text(1, 1, 0, 0, 0, 0).size());
}

TEST(MsgHeader, ByteForByte) {
  const std::string recipient(35, 'r');
  // One address serves as origin and destination, so zone 2, net 10, node 266 and point 0x0A0A
  // each appear twice in the words below. Net, node (0x010A) and point all hold the byte 0Ah,
  // which would grow if the header were written as text.
  MessageHeader h = build_msg_header("Tolvane", recipient, "Subject", "07 Mar 96  09:05:03",
                                     {2, 10, 266, 0x0A0A});
  EXPECT_EQ("Tolvane", get_text(h, 0, 36));
  EXPECT_EQ(recipient, get_text(h, 36, 36));
  EXPECT_EQ(0, h[71]);  // a 35-character name puts its NUL in the last byte
  EXPECT_EQ("Subject", get_text(h, 72, 72));
  EXPECT_EQ("07 Mar 96  09:05:03", get_text(h, 144, 20));
  // times_read, dest_node, orig_node, cost, orig_net, dest_net, dest_zone,
  // orig_zone, dest_point, orig_point, reply_to, attribute, next_reply.
  const std::uint16_t words[] = {0, 266, 266, 0, 10, 10, 2, 2, 0x0A0A, 0x0A0A, 0, 1, 0};
  // Thirteen little-endian words start at 164; the last lies at 188, so the header ends at 190,
  // where the body begins.
  for (std::size_t i = 0; i < std::size(words); ++i)
    EXPECT_EQ(words[i], get_u16le(h, 164 + 2 * i)) << "word at " << 164 + 2 * i;
  EXPECT_EQ(0x0A, h[172]);  // net 10 goes out as 0A 00
  EXPECT_EQ(0x00, h[173]);
}

TEST(MsgFile, HeaderRawBodyWithCarriageReturns) {
  MessageHeader h = build_msg_header("a", "b", "c", "d", {0, 10, 10, 10});
  MessageBody body = make_body("one\ntwo\n\n");
  std::vector<std::uint8_t> bytes = msg_file_bytes(h, body);
  // 190 bytes of header, 512 of body, and one more for each of the three line feeds, since each
  // goes out as CR LF.
  ASSERT_EQ(190u + 512u + 3u, bytes.size());
  EXPECT_TRUE(std::equal(h.begin(), h.end(), bytes.begin()));  // header words untranslated
  const std::string start = "one\r\ntwo\r\n\r\n";
  EXPECT_EQ(start, std::string(bytes.begin() + 190, bytes.begin() + 190 + start.size()));
  EXPECT_EQ(0, bytes[190 + start.size()]);
  // No DOS end-of-file mark (1Ah) follows the body.
  EXPECT_NE(0x1A, bytes.back());
}

TEST(MsgBody, CutAt511Characters) {
  // The body has 512 bytes and the last is kept for the NUL, so index 510 holds the 511th and last
  // character that survives.
  MessageBody body = make_body(std::string(600, 'x'));
  EXPECT_EQ('x', body[510]);
  EXPECT_EQ(0, body[511]);
}

TEST(MsgNumber, NamesAndPatterns) {
  struct Case {
    const char* name;
    std::int64_t number;
  };
  // The number is read from the front of the name up to the first character that doesn't fit:
  // leading zeros, a blank and a sign are accepted, and no digits give 0. Twenty nines would
  // overflow 64 bits, so the result is held at 10^15.
  for (Case c : {Case{"17.MSG", 17}, Case{"0007.MSG", 7}, Case{"12A.MSG", 12},
                 Case{"README.MSG", 0}, Case{"-5.MSG", -5}, Case{" +8.MSG", 8},
                 Case{"1.2.MSG", 1}, Case{"99999999999999999999.MSG", 1'000'000'000'000'000}})
    EXPECT_EQ(c.number, msg_name_number(c.name)) << c.name;

  // The path is split after its last separator: what stands before it is the folder, what follows
  // is a prefix that names must start with. Prefix and extension match in any letter case.
  MsgPattern in_folder = msg_pattern("/bbs/net/");
  EXPECT_EQ("/bbs/net", in_folder.folder);
  EXPECT_EQ("", in_folder.prefix);
  EXPECT_TRUE(matches_msg_pattern(in_folder, "7.msg"));
  EXPECT_FALSE(matches_msg_pattern(in_folder, "7.MSGX"));
  // Without its trailing separator the path names files beside the folder.
  MsgPattern beside = msg_pattern("/bbs/net");
  EXPECT_EQ("/bbs", beside.folder);
  EXPECT_TRUE(matches_msg_pattern(beside, "NET5.MSG"));
  EXPECT_FALSE(matches_msg_pattern(beside, "5.MSG"));
  EXPECT_EQ(".", msg_pattern("net").folder);
}

struct NumberingCase {
  std::vector<std::string> files;
  std::int64_t next;
};

TEST(MsgNumber, NextNumberAfterTheHighest) {
  // The result is the highest number counted plus one, and at least 1. Names starting with a dot,
  // other extensions and numbers above the limit are passed over: .40.MSG and 50.TXT leave 4 as
  // the highest, so 5 comes next.
  for (const NumberingCase& c : std::vector<NumberingCase>{
           {{}, 1},
           {{"3.MSG", "17.MSG", "5.MSG"}, 18},
           {{"0007.MSG", "12A.MSG"}, 13},
           {{"README.MSG"}, 1},
           {{"-5.MSG", "2.MSG"}, 3},
           {{"7.msg"}, 8},
           {{".40.MSG", "4.MSG", "50.TXT"}, 5},
           {{"40000.MSG", "9.MSG"}, 10},  // above what a DOS host can number
       }) {
    MemoryFileSystem fs;
    fs.add_folder("net");
    for (const std::string& f : c.files) fs.add_file("net/" + f, {1});
    std::string err;
    EXPECT_EQ(c.next, next_msg_number(fs, "net/", kDosHost.max_msg_number, &err))
        << c.files.size();
  }
  MemoryFileSystem fs;
  fs.add_folder("net");
  fs.add_folder("net/30.MSG");  // a folder is not a message
  std::string err;
  EXPECT_EQ(1, next_msg_number(fs, "net/", kDosHost.max_msg_number, &err));
  // A folder that cannot be read is not an empty one.
  EXPECT_EQ(std::nullopt, next_msg_number(fs, "missing/", kDosHost.max_msg_number, &err));
  EXPECT_EQ("missing: cannot read folder: No such file or directory", err);
}

// A netmail path without its trailing separator names files beside the
// folder: "net/mail" numbers mail1.MSG, mail2.MSG and so on.
TEST(MsgNumber, NumberFollowsTheNamePrefix) {
  MemoryFileSystem fs;
  fs.add_folder("net");
  // The digits are read after the prefix: mail7 gives 7, MAIL3 gives 3 and mailbox gives 0.
  // Without the prefix 9.MSG doesn't count, or the answer would be 10.
  for (const char* f : {"mail7.MSG", "MAIL3.msg", "mailbox.MSG", "9.MSG"})
    fs.add_file(std::string("net/") + f, {1});
  std::string err;
  EXPECT_EQ(8, next_msg_number(fs, "net/mail", kDosHost.max_msg_number, &err));
}

class WriterTest : public ::testing::Test {
 protected:
  WriterTest() { fs.add_folder("net"); }
  // Builds the configuration and the writer anew for each call, so a second call must find its
  // number from the folder and not from what an earlier writer remembered.
  bool write(const HostProfile& profile, std::string* path, std::string* err,
             const std::string& netmail = "net/") {
    host = std::make_unique<HostConfig>(testing::host_config({.netmail_path = netmail}));
    NetmailWriter writer(fs, clock, *host, CalendarDate{1996, 3, 7}, profile.max_msg_number,
                         netmail);
    return writer.write_netmail("Tolvane", "Kara Vell", "Hi", make_body("a\nb\n"), path, err);
  }
  MemoryFileSystem fs;
  FixedClock clock;
  std::unique_ptr<HostConfig> host;
};

TEST_F(WriterTest, WritesTheNextFileWithTheRunDateAndTheTimeNow) {
  std::string path, err;
  ASSERT_TRUE(write(kDosHost, &path, &err)) << err;
  EXPECT_EQ("net/1.MSG", path);
  // Only the time is read from the clock; the date stays the run date handed to the writer.
  clock.time = {23, 59, 58};
  ASSERT_TRUE(write(kDosHost, &path, &err)) << err;
  EXPECT_EQ("net/2.MSG", path);
  const auto& bytes = fs.bytes("net/2.MSG");
  EXPECT_EQ(190u + 512u + 2u, bytes.size());
  EXPECT_EQ("07 Mar 96  23:59:58", get_text(bytes, 144, 20));
}

// A large netmail folder is read once per run, not once per notice.
TEST_F(WriterTest, ScansTheFolderOncePerRun) {
  fs.add_file("net/7.MSG", {1});
  host = std::make_unique<HostConfig>(testing::host_config());
  NetmailWriter writer(fs, clock, *host, CalendarDate{1996, 3, 7}, kDosHost.max_msg_number,
                       "net/");
  std::string path, err;
  for (const char* expected : {"net/8.MSG", "net/9.MSG", "net/11.MSG"}) {
    // The writer has used 9 and would take 10 next. It finds that name taken and goes on to 11
    // without listing the folder again.
    if (std::string(expected) == "net/11.MSG") fs.add_file("net/10.MSG", {1});  // a newcomer
    ASSERT_TRUE(writer.write_netmail("Tolvane", "Kara Vell", "Hi", make_body("a\n"), &path, &err))
        << err;
    EXPECT_EQ(expected, path);
  }
  EXPECT_EQ(1, std::count(fs.log.begin(), fs.log.end(), "list net"));
  EXPECT_EQ(1u, fs.bytes("net/10.MSG").size());
}

TEST_F(WriterTest, NeverTouchesATakenName) {
  fs.add_folder("net/1.MSG");  // not counted by the scan, yet taken
  fs.add_file("net/.hidden", {});
  std::string path, err;
  ASSERT_TRUE(write(kDosHost, &path, &err)) << err;
  EXPECT_EQ("net/2.MSG", path);
  EXPECT_EQ(MemoryFileSystem::Kind::kFolder, fs.nodes.at("net/1.MSG").kind);
}

TEST_F(WriterTest, DosHostStopsAt32767) {
  // The first write takes 32767, the last number allowed. The second scan then finds 32767 as the
  // highest and would need 32768, so nothing is written.
  fs.add_file("net/32766.MSG", {1});
  std::string path, err;
  ASSERT_TRUE(write(kDosHost, &path, &err)) << err;
  EXPECT_EQ("net/32767.MSG", path);
  EXPECT_FALSE(write(kDosHost, &path, &err));
  EXPECT_EQ("net/: no message number left: the next would be above 32767", err);
  EXPECT_EQ(2u, fs.names_in("net").size());
}

TEST_F(WriterTest, Os2HostWritesLargeNumbers) {
  // 40000 counts here because this profile's limit is higher; under kDosHost the same file is
  // passed over.
  fs.add_file("net/40000.MSG", {1});
  std::string path, err;
  ASSERT_TRUE(write(kOs2Host, &path, &err)) << err;
  EXPECT_EQ("net/40001.MSG", path);
}

TEST_F(WriterTest, PathWithoutSeparatorWritesBesideTheFolder) {
  std::string path, err;
  ASSERT_TRUE(write(kDosHost, &path, &err, "net")) << err;
  EXPECT_EQ("net1.MSG", path);
  // "net1" reads as 0, so the scan never sees it; the name is taken instead.
  ASSERT_TRUE(write(kDosHost, &path, &err, "net")) << err;
  EXPECT_EQ("net2.MSG", path);
}

TEST_F(WriterTest, FailuresLeaveNothing) {
  std::string path, err;
  EXPECT_FALSE(write(kDosHost, &path, &err, "missing/"));
  EXPECT_EQ("missing: cannot read folder: No such file or directory", err);
  // The listing works this time and the fault comes when the file is created, so the error names
  // the file and not the folder.
  fs.fault = fail_on(FsOp::kCreate, "No space left on device");
  EXPECT_FALSE(write(kDosHost, &path, &err));
  EXPECT_EQ("net/1.MSG: cannot create: No space left on device", err);
  EXPECT_TRUE(fs.names_in("net").empty());
}

}  // namespace
}  // namespace tolvane
