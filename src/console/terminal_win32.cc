// The editor's console on Windows: the picture is written cell by cell
// through the console API, which every console takes (the console host with
// or without virtual-terminal mode, Windows Terminal, Wine's console) and
// which never wraps a row; the keys come as key events, sequences or key
// codes, read by the same key decoder as on a terminal. The console's modes,
// colours and cursor go back when the session object goes, and also on
// Ctrl-Break, on the window's close and on a crash. Ctrl-C is a key here, as
// in raw mode on a terminal.
#include "console/terminal.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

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
  WORD attributes = 7;  // the colours text had before
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  volatile LONG restored = 1;
  volatile LONG window_rows = kScreenRows;
};
SavedConsole g_saved;

// The window's top left cell in the console's buffer.
COORD window_origin() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(g_saved.output, &info)) return {0, 0};
  return {info.srWindow.Left, info.srWindow.Top};
}

void restore_console() {
  if (::InterlockedExchange(&g_saved.restored, 1) != 0) return;
  ::SetConsoleTextAttribute(g_saved.output, g_saved.attributes);
  ::SetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
  if (g_saved.input_saved) ::SetConsoleMode(g_saved.input, g_saved.input_mode);
}

// Leaves the picture as ESC does (row 25 cleared, the cursor at the start
// of row 24) and gives the console back.
void leave_and_restore() {
  if (g_saved.restored == 0 && g_saved.window_rows >= kMinimumRows) {
    const COORD origin = window_origin();
    const LONG rows = g_saved.window_rows;
    const SHORT last = static_cast<SHORT>(origin.Y + std::min<LONG>(rows, kScreenRows) - 1);
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(g_saved.output, L' ', kScreenColumns, {origin.X, last}, &done);
    ::FillConsoleOutputAttribute(g_saved.output, g_saved.attributes, kScreenColumns,
                                 {origin.X, last}, &done);
    ::SetConsoleCursorPosition(g_saved.output,
                               {origin.X, static_cast<SHORT>(origin.Y + kMinimumRows - 1)});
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

// The picture, kept as the window's cells and written in one call by
// flush(), so that the console never shows half a change. A write beyond
// the last column is dropped: nothing wraps.
class ApiConsole final : public Console {
 public:
  ApiConsole(int columns, int rows) { resize(columns, rows); }

  void clear_screen() override {
    for (CHAR_INFO& cell : cells_) cell = blank();
  }
  void move_to(int column, int row) override {
    column_ = column - 1;
    row_ = row - 1;
  }
  void set_colours(int text, int background) override {
    // The console numbers its colours as the PC text console does.
    attribute_ = static_cast<WORD>((text & 15) | ((background & 7) << 4));
  }
  void write(std::string_view text) override {
    for (char c : text) {
      if (row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_) {
        CHAR_INFO& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        cell.Char.UnicodeChar = static_cast<WCHAR>(
            c == 0 ? U' ' : cp437_to_unicode(static_cast<std::uint8_t>(c)));
        cell.Attributes = attribute_;
      }
      ++column_;
    }
  }
  void clear_to_end_of_line() override {
    if (row_ < 0 || row_ >= rows_) return;
    for (int c = std::max(column_, 0); c < columns_; ++c)
      cells_[static_cast<std::size_t>(row_ * columns_ + c)] = blank();
  }
  void set_cursor(CursorShape shape) override { shape_ = shape; }
  void flush() override {
    const COORD origin = window_origin();
    SMALL_RECT region{origin.X, origin.Y, static_cast<SHORT>(origin.X + columns_ - 1),
                      static_cast<SHORT>(origin.Y + rows_ - 1)};
    ::WriteConsoleOutputW(g_saved.output, cells_.data(),
                          {static_cast<SHORT>(columns_), static_cast<SHORT>(rows_)}, {0, 0},
                          &region);
    ::SetConsoleTextAttribute(g_saved.output, attribute_);
    ::SetConsoleCursorPosition(
        g_saved.output,
        {static_cast<SHORT>(origin.X + std::clamp(column_, 0, columns_ - 1)),
         static_cast<SHORT>(origin.Y + std::clamp(row_, 0, rows_ - 1))});
    CONSOLE_CURSOR_INFO cursor{shape_ == CursorShape::kSolidBlock ? 100u : g_saved.cursor.dwSize,
                               shape_ != CursorShape::kHidden};
    ::SetConsoleCursorInfo(g_saved.output, &cursor);
  }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }

  // The window's size changed: the picture is drawn again whole.
  void resize(int columns, int rows) {
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    cells_.assign(static_cast<std::size_t>(columns_ * rows_), blank());
  }

 private:
  CHAR_INFO blank() const {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = L' ';
    cell.Attributes = attribute_;
    return cell;
  }

  int columns_ = kScreenColumns, rows_ = kScreenRows;
  int column_ = 0, row_ = 0;
  WORD attribute_ = 7;
  CursorShape shape_ = CursorShape::kNormal;
  std::vector<CHAR_INFO> cells_;
};

// The console's input: key events, which carry either the characters of
// the virtual-terminal input sequences (Windows 10 and later in that mode)
// or, for keys without a character, only a virtual-key code (the console
// host without virtual-terminal input, and Wine's console); both are given
// to the decoder as the bytes a terminal sends. A size change of the window
// is an event of its own. Redirected input is read as it is.
class ConsoleSource final : public ByteSource {
 public:
  ConsoleSource(ApiConsole& console, bool console_input)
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
      const std::size_t before = into.size();
      bool resized = false;
      for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == KEY_EVENT) {
          const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
          translator_.add({k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode,
                           static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState},
                          into);
        } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          resized = true;
        }
      }
      const bool keys = into.size() > before;
      if (resized) {
        int columns, rows;
        window_size(&columns, &rows);
        if (columns != console_.columns() || rows != console_.rows()) {
          console_.resize(columns, rows);
          g_saved.window_rows = rows;
          return SourceEvent::kResize;
        }
      }
      if (keys) return SourceEvent::kBytes;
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

  ApiConsole& console_;
  bool console_input_;
  ConsoleKeyTranslator translator_;
};

class Win32TerminalSession final : public TerminalSession {
 public:
  Win32TerminalSession(int columns, int rows, bool console_input)
      : console_(columns, rows),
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
  ApiConsole console_;
  ConsoleSource source_;
  KeyReader keyboard_;
};

}  // namespace

std::unique_ptr<TerminalSession> open_terminal(std::string* err) {
  g_saved.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  g_saved.input = ::GetStdHandle(STD_INPUT_HANDLE);
  // Redirected to a file or a pipe, the picture would go nowhere, and keys
  // would be acted on blind.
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
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(g_saved.output, &info)) g_saved.attributes = info.wAttributes;
  ::GetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
  g_saved.restored = 0;
  ::SetConsoleCtrlHandler(on_control, TRUE);
  ::SetUnhandledExceptionFilter(on_crash);
  const bool console_input = ::GetConsoleMode(g_saved.input, &g_saved.input_mode) != 0;
  if (console_input) {
    // Keys one at a time, no echo, Ctrl-C as a key, and the window's size
    // changes; the arrows and function keys as sequences where the console
    // can send them, else as key codes, which the source translates.
    if (!::SetConsoleMode(g_saved.input, ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT) &&
        !::SetConsoleMode(g_saved.input, ENABLE_WINDOW_INPUT)) {
      *err = "the console's keyboard cannot be read key by key: " +
             win32::error_text(::GetLastError());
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
