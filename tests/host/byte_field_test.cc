#include "base/byte_field.h"

#include <array>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ByteField, WordsAreLittleEndian) {
  std::array<std::uint8_t, 8> b{};
  put_u16le(b, 1, 0x0A0B);
  put_u32le(b, 3, 0x80000001u);
  EXPECT_EQ((std::array<std::uint8_t, 8>{0, 0x0B, 0x0A, 0x01, 0, 0, 0x80, 0}), b);
  EXPECT_EQ(0x0A0B, get_u16le(b, 1));
  EXPECT_EQ(0x80000001u, get_u32le(b, 3));
  put_u16le(b, 0, 0xFFF0);
  EXPECT_EQ(-16, get_i16le(b, 0));
}

TEST(ByteField, TextStopsAtNulOrFieldEnd) {
  std::array<std::uint8_t, 8> b = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};
  EXPECT_EQ("ab", get_text(b, 0, 4));
  EXPECT_TRUE(text_terminated(b, 0, 4));
  // No NUL inside the field: the field's bytes and not one more.
  EXPECT_EQ("cde", get_text(b, 3, 3));
  EXPECT_FALSE(text_terminated(b, 3, 5));
}

TEST(ByteField, PutTextCutsAndPads) {
  std::array<std::uint8_t, 6> b;
  b.fill(0xEE);
  put_text(b, 1, 4, "abcdef");
  EXPECT_EQ((std::array<std::uint8_t, 6>{0xEE, 'a', 'b', 'c', 0, 0xEE}), b);
  put_text(b, 1, 4, "x");
  EXPECT_EQ((std::array<std::uint8_t, 6>{0xEE, 'x', 0, 0, 0, 0xEE}), b);
}

}  // namespace
}  // namespace tolvane
