// The editor's console on Windows 10 and later: the console window in
// virtual-terminal mode, so that the same ECMA-48 layer draws the picture
// and the same key decoder reads the keys. The console's modes go back when
// the session object goes, and also on Ctrl-Break, on the window's close
// and on a crash. Ctrl-C is a key here, as in raw mode on a terminal.
#include "console/terminal.h"

#include <string>

#include "console/key_decoder.h"
#include "console/win32_support.h"

namespace tolvane {
namespace {

// Everything needed to give the console back, where the control handler
// (another thread) and the crash filter reach it.
struct SavedConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  bool input_saved = false;
  bool output_saved = false;
  volatile LONG restored = 1;
  volatile LONG window_rows = kScreenRows;
};
SavedConsole g_saved;
constexpr wchar_t kRestoreSequence[] = L"\x1b[0m\x1b[?25h\x1b[0 q";
constexpr wchar_t kLeaveTallWindow[] = L"\x1b[25;1H\x1b[0m\x1b[K\x1b[24;1H";
constexpr wchar_t kLeaveShortWindow[] = L"\x1b[24;1H\x1b[0m\x1b[K";

void write_wide(const wchar_t* text, std::size_t size) {
  DWORD written = 0;
  ::WriteConsoleW(g_saved.output, text, static_cast<DWORD>(size), &written, nullptr);
}

void restore_console() {
  if (::InterlockedExchange(&g_saved.restored, 1) != 0) return;
  write_wide(kRestoreSequence, sizeof kRestoreSequence / sizeof(wchar_t) - 1);
  if (g_saved.input_saved) ::SetConsoleMode(g_saved.input, g_saved.input_mode);
  if (g_saved.output_saved) ::SetConsoleMode(g_saved.output, g_saved.output_mode);
}

// Leaves the picture as ESC does and gives the console back.
void leave_and_restore() {
  if (g_saved.restored == 0) {
    if (g_saved.window_rows >= kScreenRows)
      write_wide(kLeaveTallWindow, sizeof kLeaveTallWindow / sizeof(wchar_t) - 1);
    else if (g_saved.window_rows >= kMinimumRows)
      write_wide(kLeaveShortWindow, sizeof kLeaveShortWindow / sizeof(wchar_t) - 1);
  }
  restore_console();
}

BOOL WINAPI on_control(DWORD) {
  leave_and_restore();
  return FALSE;  // Windows then ends the program as it would have
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
  leave_and_restore();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The visible window's size.
bool window_size(int* columns, int* rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(g_saved.output, &info)) {
    *columns = kScreenColumns;
    *rows = kScreenRows;
    return false;
  }
  *columns = info.srWindow.Right - info.srWindow.Left + 1;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

// The picture's bytes are UTF-8; the console takes them through the wide
// API, whatever its code page.
class ConsoleSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    std::wstring wide = win32::widen(bytes, CP_UTF8);
    write_wide(wide.data(), wide.size());
  }
};

// The console's input: key events carry the characters of the
// virtual-terminal input sequences, given to the decoder as UTF-8. A size
// change of the window is an event of its own. Redirected input is read as
// it is.
class ConsoleSource final : public ByteSource {
 public:
  ConsoleSource(Ecma48Console& console, bool console_input)
      : console_(console), console_input_(console_input) {}

  SourceEvent read(std::vector<std::uint8_t>& into, int timeout_ms) override {
    return console_input_ ? read_console(into, timeout_ms) : read_redirected(into, timeout_ms);
  }

 private:
  SourceEvent read_console(std::vector<std::uint8_t>& into, int timeout_ms) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
      DWORD wait = INFINITE;
      if (timeout_ms >= 0) {
        ULONGLONG spent = ::GetTickCount64() - start;
        if (spent >= static_cast<ULONGLONG>(timeout_ms)) return SourceEvent::kTimeout;
        wait = static_cast<DWORD>(timeout_ms - spent);
      }
      DWORD waited = ::WaitForSingleObject(g_saved.input, wait);
      if (waited == WAIT_TIMEOUT) return SourceEvent::kTimeout;
      if (waited != WAIT_OBJECT_0) return SourceEvent::kEnd;
      INPUT_RECORD records[64];
      DWORD count = 0;
      if (!::ReadConsoleInputW(g_saved.input, records, 64, &count)) return SourceEvent::kEnd;
      std::wstring chars;
      bool resized = false;
      for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
            r.Event.KeyEvent.uChar.UnicodeChar != 0) {
          for (WORD n = 0; n < std::max<WORD>(r.Event.KeyEvent.wRepeatCount, 1); ++n)
            chars += r.Event.KeyEvent.uChar.UnicodeChar;
        } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          resized = true;
        }
      }
      if (!chars.empty()) {
        std::string bytes = win32::narrow(chars, CP_UTF8);
        into.insert(into.end(), bytes.begin(), bytes.end());
      }
      if (resized) {
        int columns, rows;
        window_size(&columns, &rows);
        if (columns != console_.columns() || rows != console_.rows()) {
          console_.resize(columns, rows);
          g_saved.window_rows = rows;
          return SourceEvent::kResize;
        }
      }
      if (!chars.empty()) return SourceEvent::kBytes;
    }
  }

  SourceEvent read_redirected(std::vector<std::uint8_t>& into, int timeout_ms) {
    // A pipe is looked into before it is read, so that a pause can be
    // told; a file never keeps the reader waiting.
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(g_saved.input, nullptr, 0, nullptr, &available, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return SourceEvent::kEnd;
        break;  // not a pipe: read it
      }
      if (available > 0) break;
      if (timeout_ms >= 0 && ::GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms))
        return SourceEvent::kTimeout;
      ::Sleep(10);
    }
    std::uint8_t bytes[256];
    DWORD got = 0;
    if (!::ReadFile(g_saved.input, bytes, sizeof bytes, &got, nullptr) || got == 0)
      return SourceEvent::kEnd;
    into.insert(into.end(), bytes, bytes + got);
    return SourceEvent::kBytes;
  }

  Ecma48Console& console_;
  bool console_input_;
};

class Win32TerminalSession final : public TerminalSession {
 public:
  Win32TerminalSession(int columns, int rows, bool console_input)
      : console_(sink_, true, columns, rows),
        source_(console_, console_input),
        keyboard_(source_) {
    g_saved.window_rows = rows;
  }
  ~Win32TerminalSession() override {
    console_.flush();
    restore_console();
    ::SetConsoleCtrlHandler(on_control, FALSE);
    ::SetUnhandledExceptionFilter(nullptr);
  }
  Console& console() override { return console_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  ConsoleSink sink_;
  Ecma48Console console_;
  ConsoleSource source_;
  KeyReader keyboard_;
};

}  // namespace

std::unique_ptr<TerminalSession> open_terminal(std::string* err) {
  g_saved.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  g_saved.input = ::GetStdHandle(STD_INPUT_HANDLE);
  // Drawn into a file or a pipe, the picture is control sequences nobody
  // sees, and keys would be acted on blind.
  if (!::GetConsoleMode(g_saved.output, &g_saved.output_mode)) {
    *err = "standard output is not a console window; the rule editor draws a full screen, so "
           "run it in a console window";
    return nullptr;
  }
  int columns, rows;
  if (window_size(&columns, &rows) && (columns < kScreenColumns || rows < kMinimumRows)) {
    *err = "the rule editor needs a console window of at least 80 x 24 characters; this one is " +
           std::to_string(columns) + " x " + std::to_string(rows);
    return nullptr;
  }
  const DWORD drawing = g_saved.output_mode | ENABLE_PROCESSED_OUTPUT |
                        ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (!::SetConsoleMode(g_saved.output, drawing)) {
    *err = "the console cannot take control sequences (virtual-terminal mode, Windows 10 and "
           "later): " + win32::error_text(::GetLastError());
    return nullptr;
  }
  g_saved.output_saved = true;
  g_saved.restored = 0;
  ::SetConsoleCtrlHandler(on_control, TRUE);
  ::SetUnhandledExceptionFilter(on_crash);
  const bool console_input = ::GetConsoleMode(g_saved.input, &g_saved.input_mode) != 0;
  if (console_input) {
    // Keys one at a time, no echo, Ctrl-C as a key, sequences for the
    // arrows and function keys, and the window's size changes.
    if (!::SetConsoleMode(g_saved.input,
                          ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT)) {
      *err = "the console cannot send keys as control sequences (virtual-terminal input, "
             "Windows 10 and later): " + win32::error_text(::GetLastError());
      restore_console();
      ::SetConsoleCtrlHandler(on_control, FALSE);
      ::SetUnhandledExceptionFilter(nullptr);
      return nullptr;
    }
    g_saved.input_saved = true;
  }
  return std::make_unique<Win32TerminalSession>(columns, rows, console_input);
}

}  // namespace tolvane
