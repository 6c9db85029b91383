// The two host profiles. What this program reads and writes differs between
// the DOS and OS/2 builds of the host software in two things only: how much
// of the configuration file belongs to the configuration block and the width
// of the numbers their mail handling gives netmail files. The names are how
// each build is told apart in messages: the program's own name and the
// host's as the sysop knows it. Each executable is built with one of these
// as a constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

struct HostProfile {
  const char* program_name;        // also the prefix of every diagnostic
  std::size_t config_block_size;   // bytes read from the start of CONFIG.DAT
  std::int64_t max_msg_number;     // largest *.MSG number the host can handle
  const char* host_name;           // "DOS" or "OS/2", as the sysop knows the build
};

inline constexpr HostProfile kDosHost{"tolvane", 7526, 32767, "DOS"};
inline constexpr HostProfile kOs2Host{"tolvane-os2", 7618, 2147483647, "OS/2"};

inline constexpr const char* kVersionText = "1.00";

}  // namespace tolvane

namespace tolvane {

// "Vostrel Tolvane version 1.00": the banner, the editor's title, --version.
inline std::string title_line() { return std::string("Vostrel Tolvane version ") + kVersionText; }

// The maker's notice under the banner and on the editor's screen; it must
// fit between column 4 and column 80.
inline constexpr const char* kMakerNotice =
    "Registration expiry for Vostrel systems. Freeware by the Tolvane developers.";

}  // namespace tolvane
