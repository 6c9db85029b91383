/*
 * Makes a uniquely named directory under /tmp and resolves the names its methods take against it.
 * The constructor sets dir_ or throws, so no other method runs without a directory; snapshot()
 * walks subfolders by recursion and gets contents through read().
 */
#include "support/temp_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolvane::testing {

TempFolder::TempFolder(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X's inside name itself, so dir_ can only be set afterwards.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + name);
  dir_ = name;
}

TempFolder::~TempFolder() {
  std::error_code ignored;  // a leftover in /tmp is no reason to fail a test
  std::filesystem::remove_all(dir_, ignored);
}

void TempFolder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> TempFolder::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  // An unopened stream is at its end at once, giving an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempFolder::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(path(name).c_str(), &st) == 0;
}

std::map<std::string, std::vector<std::uint8_t>> TempFolder::snapshot(
    const std::string& sub) const {
  std::map<std::string, std::vector<std::uint8_t>> files;
  DIR* d = ::opendir(path(sub).c_str());
  if (d == nullptr) return files;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Keys stay relative to dir_, not to `sub`: "b" found in "a" becomes "a/b", which path() and
    // the recursive call take unchanged.
    std::string rel = sub.empty() ? name : sub + "/" + name;
    struct stat st;
    ::lstat(path(rel).c_str(), &st);
    // lstat does not follow links, so a link to a folder is not descended into and cannot cause
    // endless recursion.
    if (S_ISDIR(st.st_mode)) {
      auto inner = snapshot(rel);
      files.insert(inner.begin(), inner.end());
      files[rel + "/"] = {};
    } else {
      files[rel] = read(rel);
    }
  }
  ::closedir(d);
  return files;
}

}  // namespace tolvane::testing
