// The number a text starts with, read the way the host reads one: in a
// netmail file's name, a date's fields, a ledger line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

// Reads the number a text starts with: leading white space, one optional
// sign, then decimal digits; 0 without digits. Saturates at +-`limit`
// instead of overflowing.
inline std::int64_t leading_number(std::string_view text, std::int64_t limit = 2147483647) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(limit, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

}  // namespace tolvane
