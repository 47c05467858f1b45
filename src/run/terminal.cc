/*
 * Draws a screen on a terminal and puts back the input mode and signal handling it changed, on
 * Close or when SIGTERM or SIGHUP arrives. Construction finds the size and cursor position, then
 * sends the start bytes. Screen changes go between BeginChange and EndChange, which sends frames
 * at a limited rate, and Close sends the last one. The g_ variables share this state with the
 * signal handler: a signal that lands during a change is noted and acted on once the change ends.
 */
#include "run/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace run {
namespace {

constexpr int kFallbackRows = 25;
constexpr int kFallbackColumns = 80;
constexpr int kCursorReportWaitMs = 200;
// Integer division makes this 33 ms, so about 30 frames a second at most.
constexpr auto kFrameTime = std::chrono::milliseconds(1000 / 30);

// One terminal per process: what the handlers and Close must put back.
struct Saved {
  int in_fd = -1;
  bool closes_in_fd = false;
  bool restores_input_mode = false;
  bool cursor_reported = false;
  struct termios input_mode {};
  bool restores_signals = false;
  struct sigaction on_term {};
  struct sigaction on_hup {};
};
Saved g_saved;

bool g_interrupts_ignored = false;
struct sigaction g_on_int {};
struct sigaction g_on_quit {};

// The terminal that OnEndSignal closes; null when none owns the real one.
Terminal* g_active = nullptr;
volatile std::sig_atomic_t g_changing = 0;
volatile std::sig_atomic_t g_pending_signal = 0;

// Writes until nothing is left, carrying on after short writes and interrupted calls. A full
// non-blocking descriptor is waited for up to a second at a time; on a timeout or any other error
// the rest is dropped without a report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait_for{fd, POLLOUT, 0};
      if (poll(&wait_for, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

// Restoring the default action first makes the process die by the signal itself, so its parent
// sees that cause. Raised inside the handler, the signal is blocked and takes effect when the
// handler returns.
void EndBySignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void OnEndSignal(int signal_number) {
  // The screen and the output buffer may be half changed here, so the signal is only noted;
  // EndChange or Close picks it up.
  if (g_changing != 0) {
    g_pending_signal = signal_number;
    return;
  }
  if (g_active != nullptr) g_active->Close();
  EndBySignal(signal_number);
}

// Installs the handler unless the signal was ignored when we started (as
// under nohup), which stays so.
void Catch(int signal_number, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Both signals are held back while the handler runs, so the second cannot interrupt a Close
  // begun for the first.
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
}

int OpenInput() {
  // Standard input may be redirected, in which case the controlling terminal is opened instead.
  // Only that descriptor is marked for closing; a result of -1 means there is no input to set up.
  if (isatty(STDIN_FILENO) == 1) return STDIN_FILENO;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) g_saved.closes_in_fd = true;
  return fd;
}

// Reads the reply to the cursor query, waiting at most the report wait in
// all.
bool ReadCursorReport(int fd, int& row, int& column) {
  std::string reply;
  // The deadline covers the whole reply, which may come in pieces: if the first piece takes 150
  // ms, 50 ms remain for the rest.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kCursorReportWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd wait_for{fd, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[64];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    reply.append(chunk, static_cast<std::size_t>(got));
    if (ParseCursorReport(reply, row, column)) return true;
  }
}

ConsoleScreen TakeOverTerminal() {
  int rows = kFallbackRows;
  int columns = kFallbackColumns;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 &&
      size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  // Without a cursor report the cursor is taken to be at the start of the bottom row.
  int cursor_row = rows;
  int cursor_column = 1;
  g_saved.in_fd = OpenInput();
  if (g_saved.in_fd >= 0 && tcgetattr(g_saved.in_fd, &g_saved.input_mode) == 0) {
    // No echo for the whole run: keys pressed would scribble on the screen.
    struct termios quiet = g_saved.input_mode;
    // Without ICANON the reply can be read before any line end arrives, and with VMIN and VTIME at
    // 0 a read returns at once, leaving the waiting to poll.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(g_saved.in_fd, TCSANOW, &quiet) == 0) {
      g_saved.restores_input_mode = true;
      WriteAll(STDOUT_FILENO, kCursorReportQuery);
      g_saved.cursor_reported =
          ReadCursorReport(g_saved.in_fd, cursor_row, cursor_column);
    }
  }
  Catch(SIGTERM, g_saved.on_term);
  Catch(SIGHUP, g_saved.on_hup);
  g_saved.restores_signals = true;
  return ConsoleScreen(rows, columns, cursor_row, cursor_column);
}

void GiveBackInput() {
  if (g_saved.restores_input_mode) {
    // A reply that came after the wait would reach the shell as typed keys.
    if (!g_saved.cursor_reported) tcflush(g_saved.in_fd, TCIFLUSH);
    tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.input_mode);
    g_saved.restores_input_mode = false;
  }
  // Closed only after the mode is restored, which needs the descriptor.
  if (g_saved.closes_in_fd) close(g_saved.in_fd);
  g_saved.closes_in_fd = false;
  g_saved.in_fd = -1;
  if (g_saved.restores_signals) {
    sigaction(SIGTERM, &g_saved.on_term, nullptr);
    sigaction(SIGHUP, &g_saved.on_hup, nullptr);
    g_saved.restores_signals = false;
  }
}

}  // namespace

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

void IgnoreInterruptKeys() {
  // A second call would save SIG_IGN as the earlier action, and RestoreInterruptKeys could then no
  // longer bring the real one back.
  if (g_interrupts_ignored) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &g_on_int);
  sigaction(SIGQUIT, &ignore, &g_on_quit);
  g_interrupts_ignored = true;
}

void RestoreInterruptKeys() {
  if (!g_interrupts_ignored) return;
  sigaction(SIGINT, &g_on_int, nullptr);
  sigaction(SIGQUIT, &g_on_quit, nullptr);
  g_interrupts_ignored = false;
}

Terminal::Terminal() : Terminal(STDOUT_FILENO, TakeOverTerminal(), true) {}

// Draws on the given descriptor only: input mode, signal handlers and g_active stay untouched.
Terminal::Terminal(int fd, int rows, int columns)
    : Terminal(fd, ConsoleScreen(rows, columns, 1, 1), false) {}

Terminal::Terminal(int fd, const ConsoleScreen& screen, bool owns_terminal)
    : out_fd_(fd),
      owns_terminal_(owns_terminal),
      screen_(screen),
      frames_(screen_) {
  // Reserved up front so that appending up to this size needs no allocation, even when Close runs
  // from the signal handler.
  buffer_.reserve(frames_.MaxBytes());
  frames_.AppendStart(buffer_);
  Send();
  if (owns_terminal_) g_active = this;
}

Terminal::~Terminal() { Close(); }

void Terminal::BeginChange() {
  g_changing = 1;
  // Keeps the compiler from moving screen changes ahead of the flag, as a handler on this thread
  // would see them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Terminal::EndChange() {
  const auto now = std::chrono::steady_clock::now();
  // A change that comes too soon after the last frame is not sent now; a later EndChange or Close
  // shows it.
  if (now - last_frame_ >= kFrameTime) {
    Present();
    last_frame_ = now;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Cleared before the pending signal is looked at. In the other order, a signal landing between
  // the two steps would be noted but not acted on here.
  g_changing = 0;
  if (g_pending_signal != 0) {
    const int signal_number = g_pending_signal;
    Close();
    EndBySignal(signal_number);
  }
}

void Terminal::Present() {
  frames_.AppendFrame(screen_, buffer_);
  Send();
}

void Terminal::Close() {
  if (closed_) return;
  g_changing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Set before any work, so a second call, such as the destructor's, does nothing.
  closed_ = true;
  // Brings out changes that the frame limit held back.
  frames_.AppendFrame(screen_, buffer_);
  frames_.AppendEnd(screen_, buffer_);
  Send();
  if (owns_terminal_) {
    GiveBackInput();
    if (g_active == this) g_active = nullptr;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_changing = 0;
  // One that came while giving back: its handler is gone, so end for it.
  if (g_pending_signal != 0 && owns_terminal_) EndBySignal(g_pending_signal);
}

void Terminal::Send() {
  WriteAll(out_fd_, buffer_);
  buffer_.clear();
}

}  // namespace run
