// The names of a path, taken apart and resolved the same way wherever a
// path is read: the host's DOS paths, a DOSBox configuration's folders and
// this system's own paths.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvane {

// The characters that separate names in a DOS path: either "\\" or "/"
// (unlike this system's own paths on POSIX).
inline constexpr std::string_view kDosSeparators = "\\/";

inline bool is_dos_separator(char c) {
  return kDosSeparators.find(c) != std::string_view::npos;
}

// The non-empty names of `path` between the characters of `separators`
// ("/", or "\\/" where a backslash separates too).
inline std::vector<std::string_view> path_names(std::string_view path,
                                                std::string_view separators) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || separators.find(path[i]) != std::string_view::npos) {
      if (i > start) names.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return names;
}

// `names` with "." dropped and each ".." taking away the name before it, as
// DOS, Windows and the shell's cd read them in the text; ".." at the root
// stays there (C:\..\X is C:\X).
inline std::vector<std::string_view> resolve_dots(const std::vector<std::string_view>& names) {
  std::vector<std::string_view> kept;
  for (std::string_view name : names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }
  return kept;
}

}  // namespace tolvane
