// Runs the real binaries in a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_folder.h"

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

// The folder a test's runs work in: its files as the folder of every test
// that works on real files has them, and the runs.
class Sandbox : public TempFolder {
 public:
  Sandbox() : TempFolder("tolvane-e2e") {}

  // Runs `command` with the sandbox as the current folder and a UTF-8
  // locale for the whole command line, under faketime at `date_time`
  // ("1996-04-30 12:00:00") when one is given.
  Result run(const std::string& command, const std::string& date_time = "") const;
};

// Starts `command` (the program, then its arguments) in `dir` with its
// standard streams on /dev/null, and kills it with SIGKILL as soon as
// `done()` counts `work` (or lets it finish first). Killing at a count of
// work done (the notices in its netmail folder), not after a time, cuts the
// run at the same point of its work on a fast machine and on a slow one.
// True if it was killed.
bool run_and_kill(const std::string& dir, const std::vector<std::string>& command,
                  std::size_t work, const std::function<std::size_t()>& done);

bool have_faketime();
// `command` with its standard output (and error) on a terminal of its own,
// as the rule editor needs, for keys fed from a file: script(1) gives it
// one, and its output comes back as the command's standard output.
std::string in_a_terminal(const std::string& command);
std::string quoted(const std::string& text);

}  // namespace tolvane::e2e
