// Any file name in the netmail folder: its number is read without overflow,
// and the pattern test never reads past the name.
#include <cstdlib>
#include <string>

#include "host/profile.h"
#include "mail/msg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  std::string name(reinterpret_cast<const char*>(data), size);
  std::int64_t number = msg_name_number(name);
  if (number > 1'000'000'000'000'000 || number < -1'000'000'000'000'000) std::abort();
  std::size_t split = size ? data[0] % (size + 1) : 0;
  MsgPattern pattern = msg_pattern(name.substr(0, split));
  bool matches = matches_msg_pattern(pattern, name.substr(split));
  if (matches && name.size() - split < 4) std::abort();
  return 0;
}
