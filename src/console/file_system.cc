#include "console/file_system.h"

#include <algorithm>

#include "host/ascii_case.h"

namespace tolvane {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool find_ignoring_case(FileSystem& files, const std::string& path, std::string* found,
                        std::string* err) {
  std::string result = !path.empty() && path[0] == '/' ? "/" : "";
  bool rest_as_written = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string chosen = name;
    std::string within = result.empty() || result.back() == '/' ? result : result + "/";
    std::vector<std::string> names;
    if (!rest_as_written && name != "." && name != ".." &&
        files.list_names(result.empty() ? "." : result, &names) &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      std::vector<std::string> matches;
      for (const std::string& n : names)
        if (same_ignoring_case(n, name)) matches.push_back(n);
      std::sort(matches.begin(), matches.end());
      if (matches.empty()) {
        rest_as_written = true;
      } else if (matches.size() == 1) {
        chosen = matches[0];
      } else {
        std::string list;
        for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
        *err = within + name + ": several names differ from it only in letter case (" + list +
               "); rename all but one";
        return false;
      }
    }
    result = within + chosen;
  }
  if (!path.empty() && path.back() == '/' && !result.empty() && result.back() != '/')
    result += '/';
  *found = result;
  return true;
}

}  // namespace tolvane
