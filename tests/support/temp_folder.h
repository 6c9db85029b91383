// A folder of its own under /tmp for a test that works on real files (the
// POSIX file system's tests, the end-to-end runs): made empty, removed
// with everything in it when the test is done.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvane::testing {

class TempFolder {
 public:
  // "/tmp/<prefix>-XXXXXX".
  explicit TempFolder(const std::string& prefix = "tolvane-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // The file's bytes; none for a file that cannot be read.
  std::vector<std::uint8_t> read(const std::string& name) const;
  // Whether the name is there, as a file, a folder or a link (even one
  // that leads nowhere).
  bool exists(const std::string& name) const;
  // Every file below `sub` (the whole folder by default) with its bytes, and
  // every folder as "name/" with none: what a test compares before and
  // after a run that must leave the files alone.
  std::map<std::string, std::vector<std::uint8_t>> snapshot(const std::string& sub = "") const;

 private:
  std::string dir_;
};

}  // namespace tolvane::testing
