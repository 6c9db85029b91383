// Little-endian field accessors over raw record bytes.
//
// Every record that belongs to the host is held as the exact bytes of the
// file; fields are read and written in place through these helpers so that
// the bytes the program does not know go back to the file unchanged. No struct
// is ever laid over the buffer: the compiler's padding and byte order are not
// the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvane {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

inline std::uint16_t get_u16le(ConstBytes b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

inline std::int16_t get_i16le(ConstBytes b, std::size_t off) {
  return static_cast<std::int16_t>(get_u16le(b, off));
}

inline std::uint32_t get_u32le(ConstBytes b, std::size_t off) {
  return static_cast<std::uint32_t>(b[off]) |
         (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) |
         (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

inline void put_u16le(Bytes b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32le(Bytes b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The text of a fixed-width field: its bytes up to the first NUL, or all
// `width` bytes when the field holds no NUL. Never reads past the field.
inline std::string get_text(ConstBytes b, std::size_t off, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < width && b[off + i] != 0; ++i)
    text.push_back(static_cast<char>(b[off + i]));
  return text;
}

// The same text as a view into the bytes, without a copy.
inline std::string_view text_view(ConstBytes b, std::size_t off, std::size_t width) {
  std::size_t n = 0;
  while (n < width && b[off + n] != 0) ++n;
  return {reinterpret_cast<const char*>(b.data() + off), n};
}

// True when the field holds a NUL, that is, when its text ends inside it.
inline bool text_terminated(ConstBytes b, std::size_t off, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    if (b[off + i] == 0) return true;
  return false;
}

// Writes `text` into a fixed-width field, cut to width - 1 characters so that
// a NUL always ends it inside the field, and fills the rest with zeros.
inline void put_text(Bytes b, std::size_t off, std::size_t width, std::string_view text) {
  std::size_t n = text.size() < width ? text.size() : width - 1;
  for (std::size_t i = 0; i < width; ++i)
    b[off + i] = i < n ? static_cast<std::uint8_t>(text[i]) : 0;
}

}  // namespace tolvane
