// One record of the host's user file. The file is nothing but these records,
// one after another: record n (from 1) starts at byte (n - 1) * 1024.
//
// OFFSET  SIZE  FIELD   DESCRIPTION
//      0    36  name    the user's name; only the first 35 characters are used
//    405     1  level   access level, unsigned 8-bit
//    406     4  flags   FlagWord, little-endian: byte 406 holds letters O-V,
//                       407 G-N, 408 8-F, 409 0-7, first letter highest bit
//    560   100  expiry  date text such as "15 Jan 96"; empty when byte 560 is 0
//
// The host's own field widths may be larger; these are the widths the
// program reads. Every other byte is the host's and is carried through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_field.h"

namespace tolvane {

inline constexpr std::size_t kUserRecordSize = 1024;
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kNameChars = 35;
inline constexpr std::size_t kLevelOffset = 405;
inline constexpr std::size_t kFlagsOffset = 406;
inline constexpr std::size_t kExpiryOffset = 560;
inline constexpr std::size_t kExpiryChars = 99;

static_assert(kNameOffset + kNameChars + 1 <= kLevelOffset);
static_assert(kLevelOffset + 1 == kFlagsOffset);
static_assert(kFlagsOffset + 4 <= kExpiryOffset);
static_assert(kExpiryOffset + kExpiryChars + 1 <= kUserRecordSize);

using FlagWord = std::uint32_t;

class UserRecord {
 public:
  UserRecord() { bytes_.fill(0); }
  explicit UserRecord(ConstBytes raw);

  Bytes bytes() { return bytes_; }
  ConstBytes bytes() const { return bytes_; }

  // Cut at 35 characters: the netmail recipient field holds no more.
  std::string name() const { return get_text(bytes_, kNameOffset, kNameChars); }

  std::uint8_t level() const { return bytes_[kLevelOffset]; }
  void set_level(std::uint8_t level) { bytes_[kLevelOffset] = level; }

  FlagWord flags() const { return get_u32le(bytes_, kFlagsOffset); }
  void set_flags(FlagWord flags) { put_u32le(bytes_, kFlagsOffset, flags); }

  bool expiry_empty() const { return bytes_[kExpiryOffset] == 0; }
  // Cut at 99 characters: the field holds 100 bytes with its NUL.
  std::string expiry_text() const { return get_text(bytes_, kExpiryOffset, kExpiryChars); }
  // The host sees an empty date once the first byte is zero; the old text
  // behind it stays, so the record keeps every byte the host did not ask to
  // change.
  void clear_expiry() { bytes_[kExpiryOffset] = 0; }

 private:
  std::array<std::uint8_t, kUserRecordSize> bytes_;
};

}  // namespace tolvane
