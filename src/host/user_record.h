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
#include <string_view>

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
  std::string name() const { return std::string(name_in(bytes_)); }
  void set_name(std::string_view name) { put_text(bytes_, kNameOffset, kNameChars + 1, name); }

  std::uint8_t level() const { return level_in(bytes_); }
  void set_level(std::uint8_t level) { set_level_in(bytes_, level); }

  FlagWord flags() const { return flags_in(bytes_); }
  void set_flags(FlagWord flags) { set_flags_in(bytes_, flags); }

  bool expiry_empty() const { return expiry_empty_in(bytes_); }
  // Cut at 99 characters: the field holds 100 bytes with its NUL.
  std::string expiry_text() const { return std::string(expiry_text_in(bytes_)); }
  // The date as the host writes it, such as "15 Jan 96"; an empty text
  // leaves the field empty.
  void set_expiry_text(std::string_view text) {
    put_text(bytes_, kExpiryOffset, kExpiryChars + 1, text);
  }
  // The host sees an empty date once the first byte is zero; the old text
  // behind it stays, so the record keeps every byte the host did not ask to
  // change.
  void clear_expiry() { clear_expiry_in(bytes_); }

  // The same fields read and written in place, in a record's bytes held
  // elsewhere (a chunk of the user file, a record being changed), so that
  // the walk over a large file copies nothing.
  static std::string_view name_in(ConstBytes record) {
    return text_view(record, kNameOffset, kNameChars);
  }
  static std::uint8_t level_in(ConstBytes record) { return record[kLevelOffset]; }
  static FlagWord flags_in(ConstBytes record) { return get_u32le(record, kFlagsOffset); }
  static bool expiry_empty_in(ConstBytes record) { return record[kExpiryOffset] == 0; }
  static std::string_view expiry_text_in(ConstBytes record) {
    return text_view(record, kExpiryOffset, kExpiryChars);
  }
  // The date field's 99 readable bytes as they lie, NULs and all, for a
  // reader that stops at the first NUL itself.
  static std::string_view expiry_field_in(ConstBytes record) {
    return {reinterpret_cast<const char*>(record.data()) + kExpiryOffset, kExpiryChars};
  }
  // All 100 bytes' text: two records whose dates differ only in the last
  // byte of the field are not the same record.
  static std::string_view whole_expiry_field_in(ConstBytes record) {
    return text_view(record, kExpiryOffset, kExpiryChars + 1);
  }
  static void set_level_in(Bytes record, std::uint8_t level) { record[kLevelOffset] = level; }
  static void set_flags_in(Bytes record, FlagWord flags) {
    put_u32le(record, kFlagsOffset, flags);
  }
  static void clear_expiry_in(Bytes record) { record[kExpiryOffset] = 0; }

 private:
  std::array<std::uint8_t, kUserRecordSize> bytes_;
};

}  // namespace tolvane
