// The process itself: signals and the account it runs as.
#pragma once

#include <string>

namespace tolvane {

// A closed pipe on standard output (tolvane | head) must not kill a run
// half-way; the failed writes are noticed instead.
void ignore_broken_pipe();

// Started as root, a run acts for the BBS account: every file it opens is
// named by that account's data. Becomes the owner of `path` (user, group and
// the user's supplementary groups) unless root owns it or we are not root.
// `became` names the account when a switch was made. False with `err` when
// the switch was needed and failed: the caller must not go on as root.
bool become_owner_of(const std::string& path, std::string* became, std::string* err);

}  // namespace tolvane
