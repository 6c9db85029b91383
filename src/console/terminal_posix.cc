#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/posix_error.h"

namespace tolvane {
namespace {

// Everything needed to give the terminal back, kept where a signal handler
// can reach it without allocating.
struct SavedTerminal {
  bool raw = false;
  struct termios original;
  // Written by a fatal signal's handler before the settings go back: leaves
  // the picture and puts the shell's prompt at the start of row 24, as ESC
  // does. Chosen by the window's height when it changes.
  volatile sig_atomic_t window_rows = kScreenRows;
  int resize_pipe[2] = {-1, -1};
};
SavedTerminal g_saved;
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr char kLeaveTallWindow[] = "\x1b[25;1H\x1b[0m\x1b[K\x1b[24;1H";
constexpr char kLeaveShortWindow[] = "\x1b[24;1H\x1b[0m\x1b[K";

void write_fully(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void restore_terminal() {
  write_fully(kRestoreSequence, sizeof kRestoreSequence - 1);
  if (g_saved.raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.original);
    g_saved.raw = false;
  }
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL, SIGABRT};

extern "C" void on_fatal_signal(int signal_number) {
  // write() and tcsetattr() are async-signal-safe.
  if (g_saved.window_rows >= kScreenRows)
    write_fully(kLeaveTallWindow, sizeof kLeaveTallWindow - 1);
  else if (g_saved.window_rows >= kMinimumRows)
    write_fully(kLeaveShortWindow, sizeof kLeaveShortWindow - 1);
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

extern "C" void on_window_change(int) {
  int saved_errno = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_saved.resize_pipe[1], &byte, 1);
  errno = saved_errno;
}

// The window's size, or 80 x 25 when it cannot be told.
bool window_size(int* columns, int* rows) {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    *columns = kScreenColumns;
    *rows = kScreenRows;
    return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

class StdoutSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { write_fully(bytes.data(), bytes.size()); }
};

// Standard input, and the self-pipe that the SIGWINCH handler writes to.
class StdinSource final : public ByteSource {
 public:
  explicit StdinSource(Ecma48Console& console) : console_(console) {}

  SourceEvent read(std::vector<std::uint8_t>& into, int timeout_ms) override {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_saved.resize_pipe[0], POLLIN, 0}};
    int n;
    do n = ::poll(fds, g_saved.resize_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    if (n == 0) return SourceEvent::kTimeout;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(g_saved.resize_pipe[0], drain, sizeof drain) > 0) {
      }
      int columns, rows;
      window_size(&columns, &rows);
      console_.resize(columns, rows);
      g_saved.window_rows = rows;
      return SourceEvent::kResize;
    }
    std::uint8_t bytes[256];
    ssize_t got;
    do got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return SourceEvent::kEnd;
    into.insert(into.end(), bytes, bytes + got);
    return SourceEvent::kBytes;
  }

 private:
  Ecma48Console& console_;
};

void set_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

void catch_fatal_signals(bool on) {
  for (int s : kFatalSignals) ::signal(s, on ? on_fatal_signal : SIG_DFL);
}

class PosixTerminalSession final : public TerminalSession {
 public:
  PosixTerminalSession(bool utf8, int columns, int rows)
      : console_(sink_, utf8, columns, rows), source_(console_), keyboard_(source_) {
    g_saved.window_rows = rows;
    if (::pipe(g_saved.resize_pipe) == 0) {
      for (int fd : g_saved.resize_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      set_signal(SIGWINCH, on_window_change);
    }
  }
  ~PosixTerminalSession() override {
    console_.flush();
    restore_terminal();
    catch_fatal_signals(false);
    ::signal(SIGWINCH, SIG_DFL);
    for (int& fd : g_saved.resize_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  Console& console() override { return console_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  StdoutSink sink_;
  Ecma48Console console_;
  StdinSource source_;
  KeyReader keyboard_;
};

}  // namespace

std::unique_ptr<TerminalSession> open_terminal(std::string* err) {
  // Drawn into a file or a pipe, the picture is control sequences nobody
  // sees, and keys would be acted on blind.
  if (!::isatty(STDOUT_FILENO)) {
    *err = "standard output is not a terminal; the rule editor draws a full screen, so run it "
           "in a terminal window";
    return nullptr;
  }
  int columns, rows;
  if (window_size(&columns, &rows) && (columns < kScreenColumns || rows < kMinimumRows)) {
    *err = "the rule editor needs a terminal of at least 80 x 24 characters; this one is " +
           std::to_string(columns) + " x " + std::to_string(rows);
    return nullptr;
  }
  // Redirected input feeds the editor as it is; only a terminal needs raw mode.
  if (::isatty(STDIN_FILENO)) {
    if (::tcgetattr(STDIN_FILENO, &g_saved.original) != 0) {
      *err = "cannot read the terminal settings: " + errno_text(errno);
      return nullptr;
    }
    struct termios raw = g_saved.original;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);  // no CR mapping, no flow control
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);  // keys one at a time, Ctrl-C as a key
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    catch_fatal_signals(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      *err = "cannot set the terminal to raw mode: " + errno_text(errno);
      catch_fatal_signals(false);
      return nullptr;
    }
    g_saved.raw = true;
  } else {
    catch_fatal_signals(true);
  }
  return std::make_unique<PosixTerminalSession>(locale_is_utf8(), columns, rows);
}

}  // namespace tolvane
