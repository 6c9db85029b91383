// Runs the real binaries in a temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace tolvane::e2e {

// The host's files are built by the fixtures every test shares.
using namespace tolvane::testing;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  // A run started as root first says whose account it acts as; that line is
  // kept here rather than in `err`, so that a test reads the same `err` as
  // root and as an ordinary user.
  std::string root_notice;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Runs `command` with the sandbox as the current folder and a UTF-8
  // locale for the whole command line, under faketime at `date_time`
  // ("1996-04-30 12:00:00") when one is given.
  Result run(const std::string& command, const std::string& date_time = "") const;

 private:
  std::string dir_;
};

bool have_faketime();
// `command` with its standard output (and error) on a terminal of its own,
// as the rule editor needs, for keys fed from a file: script(1) gives it
// one, and its output comes back as the command's standard output.
std::string in_a_terminal(const std::string& command);
std::string quoted(const std::string& text);

}  // namespace tolvane::e2e
