// errno as text, for the POSIX back end only. Every message that carries a
// system error gets its reason here, so that it reads the same wherever the
// failure happened; code above src/console never sees errno.
#pragma once

#include <cstring>
#include <string>

namespace tolvane {

// The system's words for `error_number`, an errno value.
inline std::string errno_text(int error_number) { return std::strerror(error_number); }

// "<path>: <what>: <reason>", the shape of every FileSystem error.
inline std::string posix_error(const std::string& path, const char* what, int error_number) {
  return path + ": " + what + ": " + errno_text(error_number);
}

}  // namespace tolvane
