// Stored netmail messages (*.MSG), the FidoNet FTS-0001 layout: a 190-byte
// header, then the text, which ends with a NUL.
//
// OFFSET  SIZE  FIELD       WHAT IS WRITTEN
//      0    36  from_name   sender, NUL-terminated
//     36    36  to_name     recipient
//     72    72  subject
//    144    20  date_time   "07 Mar 96  09:05:03" and a NUL
//    164     2  times_read  0
//    166     2  dest_node   the address words keep the standard's order,
//    168     2  orig_node   which is not grouped by address; origin and
//    170     2  cost        0
//    172     2  orig_net    destination are both the system's own address
//    174     2  dest_net
//    176     2  dest_zone
//    178     2  orig_zone
//    180     2  dest_point
//    182     2  orig_point
//    184     2  reply_to    0
//    186     2  attribute   1: private, nothing else
//    188     2  next_reply  0
//
// Words are little-endian. The header is written raw; the 512-byte body is
// written with every line feed as carriage return + line feed and no
// end-of-file mark, so a notice with eight line feeds makes a 710-byte file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/file_system.h"
#include "host/host_config.h"

namespace tolvane {

inline constexpr std::size_t kMessageHeaderSize = 190;
inline constexpr std::size_t kFromNameOffset = 0;
inline constexpr std::size_t kToNameOffset = 36;
inline constexpr std::size_t kSubjectOffset = 72;
inline constexpr std::size_t kDateTimeOffset = 144;
inline constexpr std::size_t kTimesReadOffset = 164;
inline constexpr std::size_t kDestNodeOffset = 166;
inline constexpr std::size_t kOrigNodeOffset = 168;
inline constexpr std::size_t kCostOffset = 170;
inline constexpr std::size_t kOrigNetOffset = 172;
inline constexpr std::size_t kDestNetOffset = 174;
inline constexpr std::size_t kDestZoneOffset = 176;
inline constexpr std::size_t kOrigZoneOffset = 178;
inline constexpr std::size_t kDestPointOffset = 180;
inline constexpr std::size_t kOrigPointOffset = 182;
inline constexpr std::size_t kReplyToOffset = 184;
inline constexpr std::size_t kAttributeOffset = 186;
inline constexpr std::size_t kNextReplyOffset = 188;
inline constexpr std::size_t kNameFieldSize = 36;
inline constexpr std::size_t kSubjectFieldSize = 72;
inline constexpr std::size_t kDateTimeFieldSize = 20;
inline constexpr std::uint16_t kAttributePrivate = 1;
static_assert(kNextReplyOffset + 2 == kMessageHeaderSize);
static_assert(kSubjectOffset + kSubjectFieldSize == kDateTimeOffset);
static_assert(kDateTimeOffset + kDateTimeFieldSize == kTimesReadOffset);

inline constexpr std::size_t kBodySize = 512;
using MessageBody = std::array<std::uint8_t, kBodySize>;
using MessageHeader = std::array<std::uint8_t, kMessageHeaderSize>;

// "DD Mon YY  HH:MM:SS", 19 characters.
std::string msg_date_text(int day, int month, int two_digit_year, int hours, int minutes,
                          int seconds);

MessageHeader build_msg_header(std::string_view from, std::string_view to,
                               std::string_view subject, std::string_view date_time,
                               const NetAddress& address);

// A zero-filled body holding `text` and its NUL, cut at 511 characters.
MessageBody make_body(std::string_view text);

// The bytes of a whole .MSG file: the header raw, the body with each line
// feed turned into carriage return + line feed. The body is a notice's
// 512-byte buffer, or any text with its NUL (the sysop's report).
std::vector<std::uint8_t> msg_file_bytes(const MessageHeader& header, ConstBytes body);

// The number a message file name stands for: the name cut at its first
// ".", read like a day number (white space, sign, digits; 0 without digits).
std::int64_t msg_name_number(std::string_view file_name);

// The folder to search and the name prefix the pattern netmail_path + "*.MSG"
// stands for. A path without its trailing "/" is taken as written, a prefix
// for the names of files beside the folder: "/net" searches "/" for
// "net*.MSG".
struct MsgPattern {
  std::string folder;
  std::string prefix;
};
MsgPattern msg_pattern(const std::string& netmail_path);

// True when `file_name` matches prefix*.MSG, ignoring letter case.
bool matches_msg_pattern(const MsgPattern& pattern, std::string_view file_name);

// One more than the highest number among the matching files, each read
// after the name prefix. Names whose number is above `max_number` are not
// this host's messages and count for nothing. A folder that cannot be read is an error, never an empty folder:
// numbering from 1 again would put new messages among old ones.
std::optional<std::int64_t> next_msg_number(FileSystem& files, const std::string& netmail_path,
                                            std::int64_t max_number, std::string* err);

class NetmailWriter {
 public:
  // `netmail_path` is the host's netmail_path as a path of this system.
  // Every message is stamped with `date` (the night of the run) and the
  // clock's time of day as it is written.
  NetmailWriter(FileSystem& files, Clock& clock, const HostConfig& host, const CalendarDate& date,
                std::int64_t max_number, std::string netmail_path)
      : files_(files), clock_(clock), host_(host), date_(date), max_number_(max_number),
        netmail_path_(std::move(netmail_path)) {}

  // Reads the folder once for the numbers in use; later messages take the
  // next numbers without reading it again. Done by the first message if not
  // before.
  bool scan(std::string* err);

  // Writes one message from the system's own address to itself, marked
  // private, under the next free number. Never overwrites anything; on
  // failure nothing is left behind and `err` says why.
  bool write_netmail(std::string_view from, std::string_view to, std::string_view subject,
                     ConstBytes body, std::string* written_path, std::string* err);

 private:
  FileSystem& files_;
  Clock& clock_;
  const HostConfig& host_;
  CalendarDate date_;
  std::int64_t max_number_;
  std::string netmail_path_;
  std::optional<std::int64_t> next_;  // after the scan
};

}  // namespace tolvane
