#include "mail/msg_writer.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii_case.h"
#include "base/leading_number.h"

namespace tolvane {
namespace {

// The month names of an FTS-0001 date: English, whatever the host writes.
constexpr const char* kFtsMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Message numbers are read far wider than any host writes them, so that a
// huge name is recognised as out of range rather than wrapped into it.
constexpr std::int64_t kNameNumberLimit = 1'000'000'000'000'000;

// A name can be taken again and again only by a hostile or broken folder.
constexpr int kMaxCreateAttempts = 100000;

std::string two_digits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string msg_date_text(int day, int month, int two_digit_year, int hours, int minutes,
                          int seconds) {
  std::string text = two_digits(day);
  text += ' ';
  text += kFtsMonthNames[std::clamp(month, 1, 12) - 1];
  text += ' ';
  text += two_digits(two_digit_year);
  text += "  ";
  text += two_digits(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
  return text;
}

MessageHeader build_msg_header(std::string_view from, std::string_view to,
                               std::string_view subject, std::string_view date_time,
                               const NetAddress& address) {
  MessageHeader header{};
  Bytes h(header);
  put_text(h, kFromNameOffset, kNameFieldSize, from);
  put_text(h, kToNameOffset, kNameFieldSize, to);
  put_text(h, kSubjectOffset, kSubjectFieldSize, subject);
  put_text(h, kDateTimeOffset, kDateTimeFieldSize, date_time);
  put_u16le(h, kTimesReadOffset, 0);
  put_u16le(h, kDestNodeOffset, address.node);
  put_u16le(h, kOrigNodeOffset, address.node);
  put_u16le(h, kCostOffset, 0);
  put_u16le(h, kOrigNetOffset, address.net);
  put_u16le(h, kDestNetOffset, address.net);
  put_u16le(h, kDestZoneOffset, address.zone);
  put_u16le(h, kOrigZoneOffset, address.zone);
  put_u16le(h, kDestPointOffset, address.point);
  put_u16le(h, kOrigPointOffset, address.point);
  put_u16le(h, kReplyToOffset, 0);
  put_u16le(h, kAttributeOffset, kAttributePrivate);
  put_u16le(h, kNextReplyOffset, 0);
  return header;
}

MessageBody make_body(std::string_view text) {
  MessageBody body{};
  std::copy_n(text.begin(), std::min(text.size(), kBodySize - 1), body.begin());
  return body;
}

std::vector<std::uint8_t> msg_file_bytes(const MessageHeader& header, ConstBytes body) {
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.reserve(kMessageHeaderSize + 2 * body.size());
  for (std::uint8_t b : body) {
    if (b == '\n') bytes.push_back('\r');
    bytes.push_back(b);
  }
  return bytes;
}

std::int64_t msg_name_number(std::string_view file_name) {
  return leading_number(file_name.substr(0, file_name.find('.')), kNameNumberLimit);
}

MsgPattern msg_pattern(const std::string& netmail_path) {
  std::size_t slash = last_separator(netmail_path);
  if (slash == std::string::npos) return {".", netmail_path};
  return {slash == 0 ? netmail_path.substr(0, 1) : netmail_path.substr(0, slash),
          netmail_path.substr(slash + 1)};
}

bool matches_msg_pattern(const MsgPattern& pattern, std::string_view file_name) {
  constexpr std::string_view kExtension = ".msg";
  if (file_name.size() < pattern.prefix.size() + kExtension.size()) return false;
  return starts_with_ignoring_case(file_name, pattern.prefix) &&
         starts_with_ignoring_case(file_name.substr(file_name.size() - kExtension.size()),
                                   kExtension);
}

std::optional<std::int64_t> next_msg_number(FileSystem& files, const std::string& netmail_path,
                                            std::int64_t max_number, std::string* err) {
  MsgPattern pattern = msg_pattern(netmail_path);
  std::int64_t highest = 0;
  Status listed = files.list_ordinary_files(
      pattern.folder,
      [&](std::string_view name) { return matches_msg_pattern(pattern, name); },
      [&](std::string_view name) {
        // The number follows the prefix: NET7.MSG is 7 for "net", not 0,
        // which would send every message to NET1.MSG and the names after it.
        std::int64_t number = msg_name_number(name.substr(pattern.prefix.size()));
        if (number <= max_number) highest = std::max(highest, number);
      });
  if (!listed.ok()) {
    *err = listed.message();
    return std::nullopt;
  }
  return highest + 1;
}

bool NetmailWriter::scan(std::string* err) {
  next_ = next_msg_number(files_, netmail_path_, max_number_, err);
  return next_.has_value();
}

bool NetmailWriter::write_netmail(std::string_view from, std::string_view to,
                                  std::string_view subject, ConstBytes body,
                                  std::string* written_path, std::string* err) {
  if (!next_ && !scan(err)) return false;
  TimeOfDay now = clock_.time_of_day();
  std::string date_time = msg_date_text(date_.day, date_.month, date_.year % 100,
                                        now.hours, now.minutes, now.seconds);
  NetAddress address = host_.address();
  std::vector<std::uint8_t> bytes =
      msg_file_bytes(build_msg_header(from, to, subject, date_time, address), body);

  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt, ++*next_) {
    if (*next_ > max_number_) {
      *err = netmail_path_ + ": no message number left: the next would be above " +
             std::to_string(max_number_);
      return false;
    }
    std::string path = netmail_path_ + std::to_string(*next_) + ".MSG";
    Status created = files_.create_new(path, bytes);
    if (created.ok()) {
      *written_path = path;
      ++*next_;
      return true;
    }
    // Taken: something the scan did not count, or a newcomer: next number.
    if (!created.is(Status::Code::kExists)) {
      *err = created.message();
      return false;
    }
  }
  *err = netmail_path_ + ": no free message name found";
  return false;
}

}  // namespace tolvane
