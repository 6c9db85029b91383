#include "run/editor_main.h"

#include <iostream>

namespace tolvane {

int editor_main(const HostProfile& profile) {
  std::cerr << profile.program_name << ": the rule editor is not part of this build yet\n";
  return 1;
}

}  // namespace tolvane
