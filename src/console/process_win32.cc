// The process on Windows: its standard handles and the account it runs as.
//
// The run's lines show the host's names in their code page 437 glyphs. In a
// console window they go through the wide console API; redirected to a file
// or a pipe they are bytes in the console's output code page (437 gives the
// host's own bytes back). Either way a line ends in CR LF, as a Windows
// console program's lines do.
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>

#include "base/ascii_case.h"
#include "console/platform.h"
#include "console/win32_support.h"

#include <tlhelp32.h>

namespace tolvane {
namespace {

// std::cout and std::cerr, written to a standard handle.
class HandleBuffer final : public std::streambuf {
 public:
  explicit HandleBuffer(DWORD which) {
    setp(buffer_, buffer_ + sizeof buffer_);
    HANDLE h = ::GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
      closed_ = true;
      return;
    }
    handle_ = h;
    DWORD mode;
    console_ = ::GetConsoleMode(h, &mode) != 0;
    code_page_ = ::GetConsoleOutputCP();
    if (code_page_ == 0) code_page_ = ::GetOEMCP();
  }
  bool closed() const { return closed_; }
  // From here on the bytes go out as they are written: no code page, no
  // CR added (a console window still shows them as UTF-8).
  void take_bytes() {
    sync();
    as_bytes_ = true;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    // A UTF-8 character cut off at the buffer's end waits for its rest.
    std::string text = std::exchange(carry_, {});
    text.append(pbase(), pptr());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (text.empty()) return true;
    std::size_t keep = incomplete_tail(text);
    carry_ = text.substr(text.size() - keep);
    text.resize(text.size() - keep);
    if (closed_) return true;  // a closed handle takes nothing, as /dev/null would
    if (as_bytes_ && !console_) {
      DWORD written = 0;
      return ::WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr) != 0 &&
             written == text.size();
    }
    std::wstring wide = as_bytes_ ? win32::widen(text, CP_UTF8) : to_wide(text);
    if (console_) {
      DWORD written = 0;
      return ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    std::string bytes = win32::narrow(wide, code_page_);
    DWORD written = 0;
    return ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) != 0 &&
           written == bytes.size();
  }

  static std::size_t incomplete_tail(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      auto b = static_cast<unsigned char>(text[text.size() - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte
      std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      return needed > back ? back : 0;
    }
    return 0;
  }

  // The text as the console shows it, with CR LF line ends.
  static std::wstring to_wide(const std::string& text) {
    std::wstring lined;
    for (wchar_t c : win32::widen(text, CP_UTF8)) {
      if (c == L'\n') lined += L'\r';
      lined += c;
    }
    return lined;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool closed_ = false;
  bool console_ = false;
  bool as_bytes_ = false;
  UINT code_page_ = 437;
  std::string carry_;
  char buffer_[4096];
};

// Set up once, and never freed: std::cout is flushed after every static
// object of the program is gone.
HandleBuffer* g_output = nullptr;
HandleBuffer* g_error = nullptr;

// The file name of the program that started this process, "" when unknown.
std::wstring parent_program() {
  win32::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return L"";
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  if (parent == 0) return L"";
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == parent) return entry.szExeFile;
  return L"";
}

bool same_name(const std::wstring& a, const wchar_t* b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool same_account(const std::string& a, const std::wstring& b) {
  return ::CompareStringOrdinal(win32::widen(a, CP_ACP).c_str(), -1, b.c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

StandardStreams open_standard_streams() {
  StandardStreams streams;
  use_console_text();
  streams.output_closed = g_output->closed();
  streams.error_closed = g_error->closed();
  return streams;
}

void use_console_text() {
  if (g_output != nullptr) return;
  // The program's text reaches these buffers as UTF-8 (it asks the
  // locale's variables, which Windows itself does not use), so that every
  // code page 437 glyph of a host's name comes through: the buffers convert
  // it for the console window, or to the console's code page.
  ::_putenv_s("LC_ALL", "C.UTF-8");
  g_output = new HandleBuffer(STD_OUTPUT_HANDLE);
  g_error = new HandleBuffer(STD_ERROR_HANDLE);
  std::cout.rdbuf(g_output);
  std::cerr.rdbuf(g_error);
}

void standard_output_as_bytes() {
  use_console_text();
  g_output->take_bytes();
}

bool expands_own_wildcards() { return true; }

void hold_console_window(int argc, int status, int seconds) {
  if (argc > 1 || status == 0) return;
  // Alone on the console: nobody started it from a prompt, whose shell
  // would share the console and keep the window open.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  // The message must be on the screen, and a key must be able to come.
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) || !::GetConsoleMode(in, &mode))
    return;
  // Task Scheduler starts a task's program from its service: nobody is
  // there to press a key, and the task must end.
  const std::wstring parent = parent_program();
  if (same_name(parent, L"svchost.exe") || same_name(parent, L"taskeng.exe") ||
      same_name(parent, L"taskhostw.exe"))
    return;
  std::cerr << "\nPress a key to close this window (it closes by itself in " << seconds
            << " seconds).\n";
  std::cerr.flush();
  ::FlushConsoleInputBuffer(in);
  ::SetConsoleMode(in, mode & ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT});
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) {
    if (::WaitForSingleObject(in, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) break;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &count)) break;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  ::SetConsoleMode(in, mode);
}

// Windows has no SIGPIPE: a write into a closed pipe fails, and is noticed.
void ignore_broken_pipe() {}

std::unique_ptr<FileSystem> act_for_owner(const std::string&, const std::string& user,
                                          RunAccount* account, std::string* err) {
  *account = RunAccount{};
  // Windows has no root that must become another account: a run acts as the
  // account that starts it (the scheduled task's "run as" account).
  if (!user.empty()) {
    wchar_t name[256 + 1];
    DWORD size = sizeof name / sizeof name[0];
    const bool known = ::GetUserNameW(name, &size) != 0;
    if (!known || !same_account(user, name)) {
      *err = "--user " + user +
             ": on Windows a run acts as the account that starts it" +
             (known ? ", here " + win32::narrow(name) : std::string()) +
             "; start it as that account (the scheduled task's \"run as\" account)";
      return nullptr;
    }
  }
  return make_file_system();
}

std::string root_notice(const RunAccount&, const std::string&) { return ""; }

bool windows_conventions() { return true; }

bool program_running(std::string_view prefix) {
  win32::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    const std::string program = win32::narrow(entry.szExeFile);
    if (program.size() >= prefix.size() &&
        same_ignoring_case(std::string_view(program).substr(0, prefix.size()), prefix))
      return true;
  }
  return false;
}

std::vector<std::string> emulator_config_folders() {
  // DOSBox and DOSBox Staging keep dosbox-VERSION.conf in the account's
  // local application data, DOSBox-X its dosbox-x.conf in the roaming one.
  std::vector<std::string> folders;
  const std::pair<const wchar_t*, const char*> places[] = {{L"LOCALAPPDATA", "\\DOSBox"},
                                                           {L"APPDATA", "\\DOSBox-X"}};
  for (const auto& [variable, folder] : places) {
    wchar_t value[32768];
    DWORD n = ::GetEnvironmentVariableW(variable, value, sizeof value / sizeof value[0]);
    if (n == 0 || n >= sizeof value / sizeof value[0]) continue;
    folders.push_back(win32::narrow(std::wstring_view(value, n)) + folder);
  }
  return folders;
}

}  // namespace tolvane
