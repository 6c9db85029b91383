#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "console/process.h"

namespace tolvane {

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

bool become_owner_of(const std::string& path, std::string* became, std::string* err) {
  became->clear();
  if (::geteuid() != 0) return true;
  // A link the BBS account made counts as the account's, wherever it points:
  // otherwise a link to a root-owned file would keep the run as root.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return true;  // nothing to act for; the caller says so
  if (S_ISLNK(st.st_mode) && st.st_uid == 0 && ::stat(path.c_str(), &st) != 0) return true;
  if (st.st_uid == 0) return true;
  uid_t uid = st.st_uid;
  gid_t gid = st.st_gid;
  std::string name = std::to_string(uid);
  // The owner's own group and supplementary groups when the account is
  // known; otherwise only the file's group.
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  bool known = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found;
  if (known) {
    name = pw.pw_name;
    gid = pw.pw_gid;
  }
  bool groups_set = known ? ::initgroups(pw.pw_name, gid) == 0 : ::setgroups(1, &gid) == 0;
  if (!groups_set || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    *err = path + ": cannot act as its owner " + name + ": " + std::strerror(errno);
    return false;
  }
  // setuid from root drops every saved id too; make sure it cannot come back.
  if (::setuid(0) == 0) {
    *err = path + ": cannot act as its owner " + name + ": root rights could be regained";
    return false;
  }
  *became = name + " (uid " + std::to_string(uid) + ", gid " + std::to_string(gid) + ")";
  return true;
}

}  // namespace tolvane
