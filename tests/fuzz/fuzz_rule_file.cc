// Rule files of any length: the table takes the first 176 bytes as they are
// and gives them back byte for byte.
#include <algorithm>
#include <cstdlib>

#include "rules/rule_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  RuleTable table;
  table.load_image(tolvane::ConstBytes(data, size));
  auto image = table.image();
  std::size_t n = std::min(size, kRuleFileSize);
  if (!std::equal(data, data + n, image.begin())) std::abort();
  if (!std::all_of(image.begin() + static_cast<long>(n), image.end(), [](auto b) { return b == 0; }))
    std::abort();
  for (int i = 1; i <= kRuleCount; ++i)
    for (int k = 0; k < kFlagCount; ++k) {
      LevelRule rule = table.rule(i);
      FlagState state = rule_flag_state(rule, k);
      set_rule_flag_state(rule, k, state);  // setting what it reads changes nothing it reads
      if (rule_flag_state(rule, k) != state) std::abort();
    }
  return 0;
}
