// Both notices for hostile host texts: every byte, CR, LF and ^A included,
// in the user's name and date, the system's name and the sysop's name, with
// or without a NUL in the field. Each notice goes out through the real
// writer; in the file it makes, the recipient has no control byte, the body
// has the notice's own line ends as CR LF and no other control byte, and a
// notice whose text fits its buffer is 710 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_text.h"
#include "rules/rule_table.h"
#include "support/memory_file_system.h"

namespace {

using namespace tolvane;

constexpr std::size_t kNoticeLineEnds = 8;

bool control(std::uint8_t b) { return b < 32 || b == 127; }

// Raw bytes into a field: a piece as long as the field leaves it without NUL.
void fill(Bytes block, std::size_t offset, std::size_t room, const std::string& piece) {
  std::copy_n(piece.begin(), std::min(piece.size(), room), block.begin() + static_cast<long>(offset));
}

void check_message(const std::vector<std::uint8_t>& m, const std::string& text,
                   const UserRecord& user, const char* subject) {
  if (m.size() < kMessageHeaderSize + kBodySize) std::abort();
  if (get_text(m, kFromNameOffset, kNameFieldSize) != kNoticeSender) std::abort();
  if (get_text(m, kSubjectOffset, kSubjectFieldSize) != subject) std::abort();
  // The recipient: the user's name, NUL-terminated, each control byte a "?".
  if (!text_terminated(m, kToNameOffset, kNameFieldSize)) std::abort();
  std::string to = get_text(m, kToNameOffset, kNameFieldSize);
  std::string name = user.name();
  if (to.size() != name.size()) std::abort();
  for (std::size_t i = 0; i < to.size(); ++i) {
    auto b = static_cast<std::uint8_t>(to[i]);
    if (control(b)) std::abort();
    if (b != static_cast<std::uint8_t>(name[i]) && !(b == '?' && control(name[i]))) std::abort();
  }

  // The body: CR LF pairs only, no other control byte up to the NUL, zeros behind it.
  std::size_t line_ends = 0, i = kMessageHeaderSize;
  for (; i < m.size() && m[i] != 0; ++i) {
    if (m[i] == '\r') {
      if (i + 1 >= m.size() || m[i + 1] != '\n') std::abort();
      ++line_ends;
      ++i;
    } else if (control(m[i])) {
      std::abort();  // a lone LF, a ^A kludge, any other control byte
    }
  }
  if (std::any_of(m.begin() + static_cast<long>(i), m.end(), [](std::uint8_t b) { return b != 0; }))
    std::abort();
  if (m.size() != kMessageHeaderSize + kBodySize + line_ends) std::abort();
  if (text.size() < kBodySize) {
    if (line_ends != kNoticeLineEnds || m.size() != 710) std::abort();
  } else if (line_ends > kNoticeLineEnds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  UserRecord user;
  user.set_level(in.ConsumeIntegral<std::uint8_t>());
  user.set_flags(in.ConsumeIntegral<std::uint32_t>());
  fill(user.bytes(), kNameOffset, kLevelOffset - kNameOffset, in.ConsumeRandomLengthString(64));
  fill(user.bytes(), kExpiryOffset, kUserRecordSize - kExpiryOffset,
       in.ConsumeRandomLengthString(128));

  std::vector<std::uint8_t> block(kOs2Host.config_block_size, 0);
  fill(block, kSysopOffset, kSysopWidth, in.ConsumeRandomLengthString(64));
  fill(block, kSystemNameOffset, kSystemNameWidth, in.ConsumeRandomLengthString(256));
  put_u16le(block, kAddressOffset + 4, in.ConsumeIntegral<std::uint16_t>());
  HostConfig host(block, kOs2Host.config_block_size);

  RuleTable rules;
  if (in.ConsumeBool()) {
    rules.default_rules();
  } else {
    std::vector<std::uint8_t> image = in.ConsumeBytes<std::uint8_t>(kRuleFileSize);
    image.resize(kRuleFileSize, 0);
    rules.load_image(image);
  }

  testing::MemoryFileSystem files;
  files.add_folder("net");
  testing::FixedClock clock;
  NetmailWriter writer(files, clock, host, clock.date, kDosHost.max_msg_number, "net/");
  std::string written, error;
  std::optional<int> rule = rules.find_rule(user.level());
  const std::string_view level = rule ? level_name(rules.rule(*rule).new_level) : "";

  std::string reminder = reminder_text(user, host, level);
  if (!send_notice(writer, NoticeKind::kReminder, user, host, level, &written, &error))
    std::abort();
  check_message(files.bytes(written), reminder, user, kReminderSubject);

  // The expiry notice has no date in it: it fits its buffer whatever the
  // host's texts are, so it is always 710 bytes.
  std::string notice = expiry_notice_text(user, host, level);
  if (notice.size() >= kBodySize) std::abort();
  if (!send_notice(writer, NoticeKind::kExpiry, user, host, level, &written, &error))
    std::abort();
  check_message(files.bytes(written), notice, user, kExpirySubject);
  return 0;
}
