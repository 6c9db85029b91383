// Letter case as the host's DOS and OS/2 names, month names and message
// names ignore it: ASCII letters only; code page 437 letters above 127 must
// match exactly.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (ascii_upper(text[i]) != ascii_upper(start[i])) return false;
  return true;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

}  // namespace tolvane
