#include "e2e/e2e_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolvane::e2e {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Sandbox::Sandbox() {
  char tmpl[] = "/tmp/tolvane-e2e-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

Sandbox::~Sandbox() {
  std::error_code ignored;  // a leftover in /tmp is no reason to fail a test
  std::filesystem::remove_all(dir_, ignored);
}

void Sandbox::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Sandbox::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Sandbox::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(path(name).c_str(), &st) == 0;
}

Result Sandbox::run(const std::string& command, const std::string& date_time) const {
  std::string prefix = date_time.empty() ? "" : "faketime " + quoted(date_time) + " ";
  std::string line = "cd " + quoted(dir_) + " && export LC_ALL=C.UTF-8 && " + prefix + command + " >" +
                     quoted(dir_ + "/.stdout") + " 2>" + quoted(dir_ + "/.stderr") + " </dev/null";
  int raw = std::system(line.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto out = read(".stdout");
  auto err = read(".stderr");
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  std::size_t end = r.err.find('\n');
  if (end != std::string::npos &&
      r.err.substr(0, end).find(": started as root; ") != std::string::npos) {
    r.root_notice = r.err.substr(0, end);
    r.err.erase(0, end + 1);
  }
  ::unlink(path(".stdout").c_str());
  ::unlink(path(".stderr").c_str());
  return r;
}

std::string in_a_terminal(const std::string& command) {
  return "script -qec " + quoted(command) + " /dev/null";
}

bool have_faketime() { return std::system("command -v faketime >/dev/null 2>&1") == 0; }

}  // namespace tolvane::e2e
