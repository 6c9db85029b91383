// Any bytes, of any length, as the host configuration block of either host
// profile: every accessor stays inside the block and its field, a field
// without a NUL reads as the whole field, and the bytes read are the file's.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/profile.h"
#include "mail/msg_writer.h"

namespace {

using namespace tolvane;

void check_text(const std::string& text, ConstBytes block, std::size_t offset,
                std::size_t width, std::size_t most) {
  if (text.size() > most) std::abort();
  if (text.find('\0') != std::string::npos) std::abort();
  if (!std::equal(text.begin(), text.end(), block.begin() + static_cast<long>(offset),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
    std::abort();
  // Cut at the first NUL, or at the width the program reads.
  bool ended = text.size() < most;
  if (ended && text.size() < width && block[offset + text.size()] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t block_size : {kDosHost.config_block_size, kOs2Host.config_block_size,
                                 std::size_t{0}, kHostConfigMinSize}) {
    HostConfig host(std::vector<std::uint8_t>(data, data + size), block_size);
    ConstBytes block = host.bytes();
    if (block.size() < std::max({size, block_size, kHostConfigMinSize})) std::abort();
    if (!std::equal(data, data + size, block.begin())) std::abort();
    if (std::any_of(block.begin() + static_cast<long>(size), block.end(),
                    [](std::uint8_t b) { return b != 0; }))
      std::abort();

    std::string user_file = host.user_file();
    check_text(user_file, block, kUserFileOffset, kUserFileWidth, kUserFileWidth);
    if (host.user_file_terminated() != (user_file.size() < kUserFileWidth)) std::abort();
    if (host.user_file_name() != user_file + ".BBS") std::abort();

    std::string netmail = host.netmail_path();
    check_text(netmail, block, kNetmailPathOffset, kNetmailPathWidth, kNetmailPathWidth);
    if (host.netmail_path_terminated() != (netmail.size() < kNetmailPathWidth)) std::abort();
    // The search pattern splits the path at its last "/" and loses nothing.
    MsgPattern pattern = msg_pattern(netmail);
    std::size_t slash = netmail.rfind('/');
    if (slash == std::string::npos) {
      if (pattern.folder != "." || pattern.prefix != netmail) std::abort();
    } else {
      std::string folder = slash == 0 ? "/" : netmail.substr(0, slash);
      if (pattern.folder != folder || pattern.prefix != netmail.substr(slash + 1)) std::abort();
    }

    check_text(host.sysop(), block, kSysopOffset, kSysopWidth, kSysopWidth - 1);
    check_text(host.system_name(), block, kSystemNameOffset, kSystemNameWidth,
               kSystemNameWidth - 1);

    NetAddress a = host.address();
    const std::uint16_t words[] = {a.zone, a.net, a.node, a.point};
    for (std::size_t i = 0; i < 4; ++i)
      if (words[i] != get_u16le(block, kAddressOffset + 2 * i)) std::abort();
  }
  return 0;
}
