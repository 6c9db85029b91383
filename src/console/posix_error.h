// errno as text, for the POSIX back end only. Every message that carries a
// system error gets its reason here, so that it reads the same wherever the
// failure happened; code above src/console never sees errno.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "base/status.h"

namespace tolvane {

// The system's words for `error_number`, an errno value.
inline std::string errno_text(int error_number) { return std::strerror(error_number); }

// "<path>: <what>: <reason>", the shape of every FileSystem error.
inline std::string posix_error(const std::string& path, const char* what, int error_number) {
  return path + ": " + what + ": " + errno_text(error_number);
}

// The kind of failure `error_number` is.
inline Status::Code errno_code(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return Status::Code::kNotFound;
    case EISDIR:
      return Status::Code::kIsFolder;
    case EACCES:
    case EPERM:
    case EROFS:
      return Status::Code::kNoPermission;
    case ENOSPC:
    case EDQUOT:
      return Status::Code::kNoRoom;
    case EEXIST:
      return Status::Code::kExists;
    default:
      return Status::Code::kOther;
  }
}

// The failure "<path>: <what>: <reason>" of the kind `error_number` is.
inline Status posix_status(const std::string& path, const char* what, int error_number) {
  return Status(errno_code(error_number), posix_error(path, what, error_number));
}

}  // namespace tolvane
