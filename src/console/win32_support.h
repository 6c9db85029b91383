// What the Windows back end's files share: names between the program's
// bytes and the wide API, and Windows' error texts. Only *_win32.cc files
// include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvane::win32 {

// The program's paths are bytes in the ANSI code page, as main() receives
// its arguments; the wide API gets them converted, with either separator
// taken. A bare drive ("C:", which the program makes of "C:/NAME" when it
// takes the folder part) means that drive's root, never its current folder.
inline std::wstring wide_path(std::string_view path) {
  std::wstring out;
  if (!path.empty()) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                  nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  }
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  if (out.empty()) out = L".";
  if (out.size() == 2 && out[1] == L':') out += L'\\';
  return out;
}

inline std::string narrow(std::wstring_view text, UINT code_page = CP_ACP) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

inline std::wstring widen(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Windows' own text for an error code, without its closing full stop.
inline std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

// What Windows' refusals of a file mean for a sysop, and what to do: a
// read-only attribute, and the BBS (or DOSBox around it) holding the file
// open so that no one else may use it. "" for other errors.
inline std::string refusal_explained(const std::string& path, DWORD code) {
  if (code == ERROR_SHARING_VIOLATION)
    return "another program holds the file open and lets no one else use it, most likely "
           "the BBS or DOSBox; run again when the board is quiet, or schedule the run for a "
           "quiet hour";
  if (code != ERROR_ACCESS_DENIED) return "";
  const DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::size_t cut = path.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return "the file has the read-only attribute; clear it (attrib -r " + name +
           " in its folder, or untick Read-only in the file's Properties) and run again";
  }
  return "this account may not use it, or the BBS or DOSBox holds it open; run as the "
         "account the BBS files belong to, and when the board is quiet";
}

// "<path>: <what failed>: <reason>", as every failure of the file system
// is told; a refusal says also what it means (see refusal_explained).
inline std::string failure(const std::string& path, const char* what, DWORD code) {
  std::string explained = refusal_explained(path, code);
  return path + ": " + what + ": " + error_text(code) +
         (explained.empty() ? "" : " (" + explained + ")");
}

// The kind of failure Windows' error `code` is.
inline Status::Code code_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Status::Code::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
      return Status::Code::kNoPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Status::Code::kNoRoom;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return Status::Code::kExists;
    case ERROR_LOCK_VIOLATION:
      return Status::Code::kLocked;
    default:
      return Status::Code::kOther;
  }
}

// The failure "<path>: <what failed>: <reason>" of the kind `code` is.
inline Status failure_status(const std::string& path, const char* what, DWORD code) {
  return Status(code_of(code), failure(path, what, code));
}

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }
  // Closes now and reports the result.
  bool close_now() {
    bool ok = !valid() || ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace tolvane::win32
