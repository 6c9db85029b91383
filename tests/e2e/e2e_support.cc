#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tolvane::e2e {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result Sandbox::run(const std::string& command, const std::string& date_time) const {
  std::string prefix = date_time.empty() ? "" : "faketime " + quoted(date_time) + " ";
  std::string line = "cd " + quoted(dir()) + " && export LC_ALL=C.UTF-8 && " + prefix + command + " >" +
                     quoted(path(".stdout")) + " 2>" + quoted(path(".stderr")) + " </dev/null";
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

bool run_and_kill(const std::string& dir, const std::vector<std::string>& command,
                  std::size_t work, const std::function<std::size_t()>& done) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (done() < work) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // finished first
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a pause between looks, not a deadline
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

std::string in_a_terminal(const std::string& command) {
  return "script -qec " + quoted(command) + " /dev/null";
}

bool have_faketime() { return std::system("command -v faketime >/dev/null 2>&1") == 0; }

}  // namespace tolvane::e2e
