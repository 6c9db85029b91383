// Any byte stream, cut anywhere: the decoder never stalls once the input has
// paused, never consumes more than it was given, never gives a key while it
// waits, and decodes the same bytes to the same keys however they arrive.
#include <cstdlib>
#include <vector>

#include "console/key_decoder.h"

namespace {

using tolvane::DecodedKey;
using tolvane::Key;

// Feeds `data` in pieces of `piece` bytes, deciding only at the end.
std::vector<Key> decode_all(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  std::vector<std::uint8_t> pending;
  std::vector<Key> keys;
  for (std::size_t at = 0; at < size || !pending.empty();) {
    bool paused = at >= size;
    if (!paused) {
      std::size_t end = std::min(size, at + piece);
      pending.insert(pending.end(), data + at, data + end);
      at = end;
    }
    DecodedKey key = tolvane::decode_key(pending, paused);
    if (key.consumed > pending.size()) std::abort();
    if (key.consumed == 0) {
      if (paused) std::abort();  // a stall
      if (key.key != Key::kNone) std::abort();
      continue;
    }
    if (key.key == Key::kResize) std::abort();  // no bytes mean a resize
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(key.consumed));
    if (key.key != Key::kNone) keys.push_back(key.key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the stream arrives in pieces.
  std::size_t piece = 1 + data[0] % 7;
  std::vector<Key> in_pieces = decode_all(data + 1, size - 1, piece);
  std::vector<Key> at_once = decode_all(data + 1, size - 1, size);
  if (in_pieces != at_once) std::abort();
  return 0;
}
