#include "host/dosbox_config.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/path_names.h"

namespace tolvane {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of a command line as DOSBox's shell splits them: at blanks,
// with a double-quoted part kept whole and its quotes dropped.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
      if (line[i] == '"')
        quoted = !quoted;
      else
        word += line[i];
    }
    out.push_back(std::move(word));
  }
  return out;
}

// The options of mount that take the next word as their value; every other
// word that starts with "-" stands alone.
bool option_takes_value(std::string_view option) {
  for (std::string_view known : {"-t", "-label", "-size", "-freesize", "-usecd"})
    if (same_ignoring_case(option, known)) return true;
  return false;
}

// `path` with "." and ".." resolved, "\" between names and no separator at
// its end, but for a drive's root ("C:\").
std::string tidy(const std::string& root, std::string_view names) {
  std::string out = root;
  const std::vector<std::string_view> kept = resolve_dots(path_names(names, kDosSeparators));
  for (std::string_view name : kept) {
    if (!out.empty() && out.back() != '\\') out += '\\';
    out += name;
  }
  if (out.size() == 2 && out[1] == ':') out += '\\';
  return out;
}

// The root of an absolute Windows path ("C:", "\\server\share") and the
// length of `path` it takes; 0 for a path relative to a folder.
std::size_t root_length(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && is_dos_separator(path[0]) && is_dos_separator(path[1])) {
    std::size_t server_end = path.find_first_of(kDosSeparators, 2);
    if (server_end == std::string_view::npos) return path.size();
    std::size_t share_end = path.find_first_of(kDosSeparators, server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end;
  }
  return 0;
}

std::string root_of(std::string_view path, std::size_t length) {
  std::string root(path.substr(0, length));
  std::replace(root.begin(), root.end(), '/', '\\');
  if (root.size() == 2) root[0] = ascii_upper(root[0]);
  return root;
}

// `path` as an absolute folder: a relative one is taken from `base`, one
// rooted without a drive ("\DOS") on the drive of `base`.
std::string absolute_folder(std::string_view path, std::string_view base) {
  if (std::size_t root = root_length(path); root != 0)
    return tidy(root_of(path, root), path.substr(root));
  const std::size_t base_root = root_length(base);
  const std::string drive = root_of(base, base_root);
  if (!path.empty() && is_dos_separator(path[0])) return tidy(drive, path);
  return tidy(drive, std::string(base.substr(base_root)) + "\\" + std::string(path));
}

}  // namespace

std::vector<EmulatorMount> read_dosbox_mounts(std::string_view text,
                                              std::string_view config_folder) {
  std::vector<EmulatorMount> mounts;
  bool in_autoexec = false;
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (!line.empty() && line.front() == '[') {
      std::size_t close = line.find(']');
      in_autoexec = close != std::string_view::npos &&
                    same_ignoring_case(line.substr(1, close - 1), "autoexec");
      continue;
    }
    if (!in_autoexec || line.empty() || line.front() == '#') continue;
    if (line.front() == '@') line.remove_prefix(1);  // a batch line that is not echoed
    std::vector<std::string> said = words(line);
    if (said.empty() || !same_ignoring_case(said[0], "mount")) continue;
    std::vector<std::string> operands;
    bool unmount = false;
    for (std::size_t i = 1; i < said.size(); ++i) {
      const std::string& word = said[i];
      if (word.size() > 1 && word[0] == '-') {
        if (same_ignoring_case(word, "-u")) unmount = true;
        if (option_takes_value(word)) ++i;
        continue;
      }
      operands.push_back(word);
    }
    if (unmount || operands.size() < 2) continue;
    std::string letter = operands[0];
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() != 1) continue;
    const char upper = ascii_upper(letter[0]);
    if (upper < 'A' || upper > 'Z' || operands[1].empty()) continue;
    mounts.push_back({upper, absolute_folder(operands[1], config_folder), number});
  }
  return mounts;
}

bool folder_holds(std::string_view folder, std::string_view inner) {
  while (folder.size() > 1 && is_dos_separator(folder.back())) folder.remove_suffix(1);
  while (inner.size() > 1 && is_dos_separator(inner.back())) inner.remove_suffix(1);
  if (inner.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char a = folder[i], b = inner[i];
    if (is_dos_separator(a) && is_dos_separator(b)) continue;
    if (ascii_upper(a) != ascii_upper(b)) return false;
  }
  return inner.size() == folder.size() || is_dos_separator(folder.back()) ||
         is_dos_separator(inner[folder.size()]);
}

bool is_dosbox_config_name(std::string_view name) {
  return name.size() >= 11 && same_ignoring_case(name.substr(0, 6), "dosbox") &&
         same_ignoring_case(name.substr(name.size() - 5), ".conf");
}

}  // namespace tolvane
