#pragma once

#include <string>

#include "host/profile.h"

namespace tolvane {

// Runs the rule editor on the real terminal; returns the exit status.
// `user`: --user NAME, the account a start as root acts for.
int editor_main(const HostProfile& profile, const std::string& user);

}  // namespace tolvane
