// The host configuration block: the first bytes of the host's CONFIG.DAT.
//
// OFFSET  SIZE  FIELD         DESCRIPTION
//    123   200  user_file     path and base name of the user file, no extension
//    323   100  netmail_path  folder of the stored netmail, ending in its separator
//   2859    36  sysop         the system operator's name; signs the notices
//   2895   182  system_name   the system's name, as the notices call it
//   3077     2  zone          the system's own netmail address,
//   3079     2  net           four 16-bit little-endian words
//   3081     2  node
//   3083     2  point
//
// Every other byte belongs to the host and is never looked at. The host's own
// width of netmail_path is not known to us; the program reads 100 bytes of
// it, so a longer path is refused rather than cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_field.h"

namespace tolvane {

inline constexpr std::size_t kUserFileOffset = 123;
inline constexpr std::size_t kUserFileWidth = 200;
inline constexpr std::size_t kNetmailPathOffset = 323;
inline constexpr std::size_t kNetmailPathWidth = 100;
inline constexpr std::size_t kSysopOffset = 2859;
inline constexpr std::size_t kSysopWidth = 36;
inline constexpr std::size_t kSystemNameOffset = 2895;
inline constexpr std::size_t kSystemNameWidth = 182;
inline constexpr std::size_t kAddressOffset = 3077;
// One past the last byte the program uses: a shorter file lacks fields.
inline constexpr std::size_t kHostConfigMinSize = 3085;

static_assert(kUserFileOffset + kUserFileWidth == kNetmailPathOffset);
static_assert(kNetmailPathOffset + kNetmailPathWidth <= kSysopOffset);
static_assert(kSysopOffset + kSysopWidth == kSystemNameOffset);
static_assert(kSystemNameOffset + kSystemNameWidth == kAddressOffset);
static_assert(kAddressOffset + 4 * 2 == kHostConfigMinSize);

struct NetAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

class HostConfig {
 public:
  // `block` is what was read from the file; it is padded with zeros to
  // `block_size` so that a short file reads as empty fields, never as
  // bytes from elsewhere.
  HostConfig(std::vector<std::uint8_t> block, std::size_t block_size);

  ConstBytes bytes() const { return block_; }

  // The base name as stored; false from user_file_terminated() when the
  // field has no NUL, in which case the name cannot be trusted.
  std::string user_file() const { return get_text(block_, kUserFileOffset, kUserFileWidth); }
  bool user_file_terminated() const {
    return text_terminated(block_, kUserFileOffset, kUserFileWidth);
  }
  // ".BBS" is appended whatever the text already ends with, as the host does.
  // Once set_local_paths() was called, the name on this system instead.
  std::string user_file_name() const {
    return local_user_file_ ? *local_user_file_ : user_file() + ".BBS";
  }

  std::string netmail_path() const {
    return local_netmail_path_ ? *local_netmail_path_
                               : get_text(block_, kNetmailPathOffset, kNetmailPathWidth);
  }

  // The two paths as this system finds them: the host's DOS paths mapped to
  // folders here and looked up ignoring letter case (run/host_files.h).
  void set_local_paths(std::string user_file_name, std::string netmail_path) {
    local_user_file_ = std::move(user_file_name);
    local_netmail_path_ = std::move(netmail_path);
  }
  bool netmail_path_terminated() const {
    return text_terminated(block_, kNetmailPathOffset, kNetmailPathWidth);
  }

  // Cut to the width the notices have room for (one byte is the NUL).
  std::string sysop() const { return get_text(block_, kSysopOffset, kSysopWidth - 1); }
  std::string system_name() const {
    return get_text(block_, kSystemNameOffset, kSystemNameWidth - 1);
  }

  NetAddress address() const;

  // The fields written into the block, each cut to its width with a NUL
  // inside it, for whoever builds a host's CONFIG.DAT (the sample BBS, the
  // benchmarks, the tests). The rest of the block stays as it was given.
  void set_user_file(std::string_view text) {
    put_text(block_, kUserFileOffset, kUserFileWidth, text);
  }
  // The host's text; a path set by set_local_paths() is still the one read.
  void set_netmail_path(std::string_view text) {
    put_text(block_, kNetmailPathOffset, kNetmailPathWidth, text);
  }
  void set_sysop(std::string_view name) { put_text(block_, kSysopOffset, kSysopWidth, name); }
  void set_system_name(std::string_view name) {
    put_text(block_, kSystemNameOffset, kSystemNameWidth, name);
  }
  void set_address(const NetAddress& address);

 private:
  std::vector<std::uint8_t> block_;
  std::optional<std::string> local_user_file_;
  std::optional<std::string> local_netmail_path_;
};

}  // namespace tolvane
