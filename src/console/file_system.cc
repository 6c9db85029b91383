#include "console/file_system.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/ascii_case.h"
#include "base/path_names.h"

namespace tolvane {

std::size_t last_separator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_path_separator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = last_separator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string path_beside(const std::string& path, const std::string& name) {
  return path.substr(0, path.size() - name_of(path).size()) + name;
}

std::size_t path_root_length(FileSystem& files, std::string_view path) {
  if (!path.empty() && path[0] == '/') return 1;
  if (!files.has_own_drives()) return 0;
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    std::size_t share = path.find('\\', 2);
    if (share == std::string_view::npos) return path.size();
    return std::min(path.find_first_of("/\\", share + 1), path.size());
  }
  if (!path.empty() && path[0] == '\\') return 1;  // the current drive's root
  return 0;
}

std::string folder_with_separator(FileSystem& files, std::string folder) {
  if (!folder.empty() && !is_path_separator(folder.back())) folder += files.separator();
  return folder;
}

std::string join_path(FileSystem& files, const std::string& folder, const std::string& name) {
  return folder_with_separator(files, folder) + name;
}

std::string absolute_path(FileSystem& files, const std::string& path) {
  std::string whole = path;
  std::size_t root = path_root_length(files, whole);
  if (root == 0) {
    const std::string here = files.current_folder();
    if (here.empty()) return path;
    whole = join_path(files, here, path);
    root = path_root_length(files, whole);
  }
  // "." and ".." go as the shell's cd takes them, so that the path reads as
  // the sysop would type it; where "\\" separates too (Windows), it does so
  // here. The result is written with the system's own separator.
  const std::vector<std::string_view> names = resolve_dots(
      path_names(std::string_view(whole).substr(root), files.has_own_drives() ? "\\/" : "/"));
  const char separator = files.separator();
  std::string result = root > 1 ? whole.substr(0, root) : "";
  if (files.has_own_drives()) std::replace(result.begin(), result.end(), '/', separator);
  for (std::string_view name : names) result.append(1, separator).append(name);
  return result.empty() || result.size() == root ? result + separator : result;
}

Result<std::string> find_ignoring_case(FileSystem& files, const std::string& path,
                                       std::string* warning) {
  // The root as written ("/", "C:", "\\server\share"); names are
  // joined with the system's own separator.
  const std::size_t root = path_root_length(files, path);
  std::string result = path.substr(0, root);
  bool rest_as_written = false;
  std::size_t start = root;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string chosen = name;
    const std::string within = folder_with_separator(files, result);
    Result<std::vector<std::string>> names = std::vector<std::string>();
    if (!rest_as_written && name != "." && name != ".." &&
        (names = files.list_names(result.empty() ? "." : result)).ok()) {
      std::vector<std::string> matches;
      for (const std::string& n : *names)
        if (same_ignoring_case(n, name)) matches.push_back(n);
      std::sort(matches.begin(), matches.end());
      const bool exact = std::find(matches.begin(), matches.end(), name) != matches.end();
      std::string others;
      for (const std::string& m : matches)
        if (m != name) others += (others.empty() ? "" : ", ") + within + m;
      if (exact) {
        if (!others.empty() && warning != nullptr && warning->empty())
          *warning = "warning: " + within + name + " and " + others +
                     " differ only in letter case; using " + within + name;
      } else if (matches.empty()) {
        rest_as_written = true;
      } else if (matches.size() == 1) {
        chosen = matches[0];
      } else {
        std::string list;
        for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
        return Status(Status::Code::kOther,
                      within + name + ": several names differ from it only in letter case (" +
                          list + "); rename all but one");
      }
    }
    result = within + chosen;
  }
  if (!path.empty() && is_path_separator(path.back()))
    return folder_with_separator(files, std::move(result));
  return result;
}

std::string temporary_name(unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, "TV%06X.TMP", number & 0xFFFFFFu);
  return name;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != 12 || !same_ignoring_case(name.substr(0, 2), "TV") ||
      !same_ignoring_case(name.substr(8), ".TMP"))
    return false;
  return std::all_of(name.begin() + 2, name.begin() + 8, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool wildcard_matches(std::string_view pattern, std::string_view name) {
  if (pattern.ends_with(".*") && name.find('.') == std::string_view::npos)
    pattern.remove_suffix(2);
  // The classic greedy match, going back to the last "*" on a mismatch.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool number_order_before(std::string_view a, std::string_view b) {
  auto digits = [](std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i;
  };
  std::size_t da = digits(a), db = digits(b);
  if ((da == 0) != (db == 0)) return da != 0;
  if (da != 0) {
    // Compared as digit strings, so that no number is too long.
    std::string_view na = a.substr(0, da), nb = b.substr(0, db);
    while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
    while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
    if (na.size() != nb.size()) return na.size() < nb.size();
    if (na != nb) return na < nb;
  }
  return a < b;
}

}  // namespace tolvane
