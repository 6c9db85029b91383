#include "console/key_decoder.h"

#include "console/console.h"

namespace tolvane {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;

std::vector<int> arrow(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return {0, kScanUp};
    case 'B': return {0, kScanDown};
    case 'C': return {0, kScanRight};
    case 'D': return {0, kScanLeft};
    case 'Z': return {0, kScanShiftTab};
    default: return {};
  }
}

// ESC [ parameters intermediates final, as ECMA-48 lays a control sequence out.
DecodedKey decode_csi(std::span<const std::uint8_t> p, bool paused) {
  std::size_t i = 2;
  while (i < p.size() && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
  while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
  if (i == p.size()) return {paused ? p.size() : 0, {}};
  if (p[i] < 0x40 || p[i] > 0x7E) return {i, {}};  // broken: drop what came before
  return {i + 1, arrow(p[i])};
}

}  // namespace

DecodedKey decode_key(std::span<const std::uint8_t> p, bool paused) {
  if (p.empty()) return {};
  std::uint8_t first = p[0];
  if (first == 0) return {1, {}};
  if (first == kCtrlC) return {1, {kCodeEscape}};
  if (first != kEsc) return {1, {first}};

  if (p.size() == 1) return paused ? DecodedKey{1, {kCodeEscape}} : DecodedKey{};
  std::uint8_t second = p[1];
  if (second == '[') return decode_csi(p, paused);
  if (second == 'O') {
    if (p.size() == 2) return {paused ? 2u : 0u, {}};
    return {3, p[2] == 'Z' ? std::vector<int>{} : arrow(p[2])};
  }
  if (second == 's' || second == 'S') return {2, {0, kScanAltS}};
  if (second == kEsc) return {1, {kCodeEscape}};
  // ESC and another key: Alt with a key the editor does not use.
  return {2, {}};
}

}  // namespace tolvane
