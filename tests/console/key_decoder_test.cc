#include "console/key_decoder.h"

#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/terminal_posix.h"

namespace tolvane {
namespace {

struct Case {
  std::string bytes;
  bool paused;
  std::size_t consumed;
  std::vector<int> codes;
};

TEST(KeyDecoder, ByteSequencesToKeys) {
  const std::vector<Case> cases = {
      {"\t", false, 1, {kCodeTab}},
      {"+", false, 1, {kCodePlus}},
      {"-x", false, 1, {kCodeMinus}},
      {"a", false, 1, {'a'}},
      {"\x81", false, 1, {0x81}},
      {"\x1b[A", false, 3, {0, kScanUp}},
      {"\x1b[B", false, 3, {0, kScanDown}},
      {"\x1b[C", false, 3, {0, kScanRight}},
      {"\x1b[D", false, 3, {0, kScanLeft}},
      {"\x1bOA", false, 3, {0, kScanUp}},
      {"\x1bOD", false, 3, {0, kScanLeft}},
      {"\x1b[1;2A", false, 6, {0, kScanUp}},
      {"\x1b[Z", false, 3, {0, kScanShiftTab}},
      {"\x1bs", false, 2, {0, kScanAltS}},
      {"\x1bS", false, 2, {0, kScanAltS}},
      {"\x03", false, 1, {kCodeEscape}},       // Ctrl-C leaves like ESC
      {std::string(1, '\0'), false, 1, {}},    // NUL never starts an extended key
      // A lone ESC waits for a pause; split sequences wait for their rest.
      {"\x1b", false, 0, {}},
      {"\x1b", true, 1, {kCodeEscape}},
      {"\x1b\x1b[A", false, 1, {kCodeEscape}},
      {"\x1b[", false, 0, {}},
      {"\x1b[1;", false, 0, {}},
      {"\x1bO", false, 0, {}},
      // Unknown sequences are read whole and dropped.
      {"\x1b[15~+", false, 5, {}},
      {"\x1b[200~", false, 6, {}},
      {"\x1bOP", false, 3, {}},
      {"\x1bx", false, 2, {}},
      {"\x1b[1;", true, 4, {}},
      {"\x1bO", true, 2, {}},
      {"\x1b[1\x01", false, 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    DecodedKey key = decode_key(bytes, c.paused);
    std::string shown;
    for (unsigned char ch : c.bytes) {
      // Appended piece by piece: g++ 12 at -O3 takes "^" + std::string for
      // an overlapping copy (a false -Wrestrict).
      if (ch < 32) shown.append(1, '^').append(std::to_string(ch));
      else shown.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(c.consumed, key.consumed) << shown << (c.paused ? " (paused)" : "");
    EXPECT_EQ(c.codes, key.codes) << shown;
  }
}

TEST(KeyDecoder, ASplitSequenceGivesOneKey) {
  std::string stream = "\x1b[A";
  std::vector<std::uint8_t> pending;
  std::vector<int> codes;
  for (char c : stream) {
    pending.push_back(static_cast<std::uint8_t>(c));
    DecodedKey key = decode_key(pending, false);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(key.consumed));
    codes.insert(codes.end(), key.codes.begin(), key.codes.end());
  }
  EXPECT_EQ((std::vector<int>{0, kScanUp}), codes);
  EXPECT_TRUE(pending.empty());
}

TEST(TerminalColours, ConsolePaletteToEcma48) {
  // Blue is 1 on the console and 4 in ECMA-48; red the other way round.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(expected[c], ecma48_colour(c)) << c;
    EXPECT_EQ(expected[c], ecma48_colour(c + 8)) << c + 8;
  }
}

}  // namespace
}  // namespace tolvane
