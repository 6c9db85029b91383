// Any byte stream, cut anywhere: the decoder never stalls once the input has
// paused, never consumes more than it was given, and gives codes only for
// bytes it consumed.
#include <cstdlib>
#include <vector>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  if (size == 0) return 0;
  // The first byte says where the stream arrives in pieces.
  std::size_t piece = 1 + data[0] % 7;
  std::vector<std::uint8_t> pending;
  for (std::size_t at = 1; at < size || !pending.empty();) {
    bool paused = at >= size;
    if (!paused) {
      std::size_t end = std::min(size, at + piece);
      pending.insert(pending.end(), data + at, data + end);
      at = end;
    }
    DecodedKey key = decode_key(pending, paused);
    if (key.consumed > pending.size()) std::abort();
    if (key.consumed == 0) {
      if (paused) std::abort();  // a stall
      if (!key.codes.empty()) std::abort();
      continue;
    }
    if (key.codes.size() > 2 || (key.codes.size() == 2 && key.codes[0] != 0)) std::abort();
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(key.consumed));
  }
  return 0;
}
