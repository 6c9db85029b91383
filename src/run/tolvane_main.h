#pragma once

#include "host/profile.h"

namespace tolvane {

// The whole program for one host profile; returns the exit status.
int tolvane_main(const HostProfile& profile, int argc, char** argv);

}  // namespace tolvane
