#pragma once

#include "host/profile.h"

namespace tolvane {

// Runs the rule editor on the real terminal; returns the exit status.
int editor_main(const HostProfile& profile);

}  // namespace tolvane
