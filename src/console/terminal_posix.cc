#include "console/terminal_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "console/cp437.h"
#include "console/key_decoder.h"

namespace tolvane {
namespace {

// How long a lone ESC waits for the rest of a sequence.
constexpr int kEscapePauseMs = 50;

// Everything needed to give the terminal back, kept where a signal handler
// can reach it without allocating.
struct SavedTerminal {
  bool raw = false;
  struct termios original;
};
SavedTerminal g_saved;
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";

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
  restore_terminal();  // write() and tcsetattr() are async-signal-safe
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kEcma48Colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalConsole final : public Console {
 public:
  explicit TerminalConsole(bool utf8) : utf8_(utf8) {}

  void clear_screen() override { out_ += "\x1b[2J"; }
  void move_to(int column, int row) override {
    out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }
  void set_colours(int text, int background) override {
    int fg = text < 8 ? 30 + ecma48_colour(text) : 90 + ecma48_colour(text - 8);
    out_ += "\x1b[0;" + std::to_string(fg) + ";" +
            std::to_string(40 + ecma48_colour(background & 7)) + "m";
  }
  void write(std::string_view text) override {
    for (char c : text) {
      auto byte = static_cast<std::uint8_t>(c);
      if (utf8_) {
        append_utf8(out_, cp437_to_unicode(byte));
      } else if (byte >= 32 && byte < 127) {
        out_.push_back(c);
      } else {
        // Without UTF-8 only ASCII is safe; the markers keep their direction.
        out_.push_back(byte == 16 ? '>' : byte == 17 ? '<' : byte == 0 ? ' ' : '?');
      }
    }
  }
  void clear_to_end_of_line() override { out_ += "\x1b[K"; }
  void set_cursor(CursorShape shape) override {
    switch (shape) {
      case CursorShape::kHidden: out_ += "\x1b[?25l"; break;
      case CursorShape::kSolidBlock: out_ += "\x1b[2 q\x1b[?25h"; break;
      case CursorShape::kNormal: out_ += "\x1b[0 q\x1b[?25h"; break;
    }
  }
  void flush() override {
    write_fully(out_.data(), out_.size());
    out_.clear();
  }

 private:
  bool utf8_;
  std::string out_;
};

class TerminalKeyboard final : public Keyboard {
 public:
  int read_code() override {
    while (codes_.empty()) {
      if (pending_.empty()) {
        if (ended_) return kCodeEscape;
        read_more();
        continue;
      }
      DecodedKey key = decode_key(pending_, ended_);
      if (key.consumed == 0) {
        // Part of a sequence, or a lone ESC: wait a moment for the rest.
        if (wait_for_input(kEscapePauseMs)) {
          read_more();
          continue;
        }
        key = decode_key(pending_, true);
      }
      take(key);
    }
    int code = codes_.front();
    codes_.pop_front();
    return code;
  }

 private:
  bool wait_for_input(int ms) {
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    int n;
    do n = ::poll(&fd, 1, ms);
    while (n < 0 && errno == EINTR);
    return n != 0;
  }
  void read_more() {
    std::uint8_t bytes[256];
    ssize_t n;
    do n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;
      return;
    }
    pending_.insert(pending_.end(), bytes, bytes + n);
  }
  void take(const DecodedKey& key) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(key.consumed));
    codes_.insert(codes_.end(), key.codes.begin(), key.codes.end());
  }

  std::vector<std::uint8_t> pending_;
  std::deque<int> codes_;
  bool ended_ = false;
};

class PosixTerminalSession final : public TerminalSession {
 public:
  explicit PosixTerminalSession(bool utf8) : console_(utf8) {}
  ~PosixTerminalSession() override {
    console_.flush();
    restore_terminal();
    for (int s : kFatalSignals) ::signal(s, SIG_DFL);
  }
  Console& console() override { return console_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  TerminalConsole console_;
  TerminalKeyboard keyboard_;
};

}  // namespace

int ecma48_colour(int console_colour) { return kEcma48Colour[console_colour & 7]; }

std::unique_ptr<TerminalSession> open_terminal(std::string* err) {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      (size.ws_col < kScreenColumns || size.ws_row < kScreenRows)) {
    *err = "the rule editor needs a terminal of at least 80 x 25 characters; this one is " +
           std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row);
    return nullptr;
  }
  // Redirected input feeds the editor as it is; only a terminal needs raw mode.
  if (::isatty(STDIN_FILENO)) {
    if (::tcgetattr(STDIN_FILENO, &g_saved.original) != 0) {
      *err = std::string("cannot read the terminal settings: ") + std::strerror(errno);
      return nullptr;
    }
    struct termios raw = g_saved.original;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);  // no CR mapping, no flow control
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);  // keys one at a time, Ctrl-C as a key
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    for (int s : kFatalSignals) ::signal(s, on_fatal_signal);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      *err = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
      for (int s : kFatalSignals) ::signal(s, SIG_DFL);
      return nullptr;
    }
    g_saved.raw = true;
  } else {
    for (int s : kFatalSignals) ::signal(s, on_fatal_signal);
  }
  return std::make_unique<PosixTerminalSession>(locale_is_utf8());
}

}  // namespace tolvane
