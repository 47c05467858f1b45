#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/terminal_host.h"
#include "dosfile/stop_request.h"

namespace console {
namespace {

constexpr int kCursorReportWaitMs = 200;

// One terminal per process: what Close must put back.
struct Saved {
  int in_fd = -1;
  bool closes_in_fd = false;
  bool restores_input_mode = false;
  bool query_unanswered = false;
  struct termios input_mode {};
  bool restores_job_stop = false;
  struct sigaction on_stop {};
};
Saved g_saved;

bool g_interrupts_ignored = false;
struct sigaction g_on_int {};
struct sigaction g_on_quit {};
struct sigaction g_on_pipe {};

bool g_stop_signals_caught = false;
struct sigaction g_on_term {};
struct sigaction g_on_hup {};

// Set while a Terminal owns standard output; read by the handler.
volatile std::sig_atomic_t g_owns_output = 0;
volatile std::sig_atomic_t g_stop_noted = 0;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait_for {
        fd, POLLOUT, 0
      };
      if (poll(&wait_for, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

// Output held by Ctrl-S would keep the end, and the bytes that give the
// terminal back, from the screen. Linux lets TCOON start only output that
// TCOOFF stopped, so both: together they start output whoever stopped it.
// Async-signal-safe. A run in the background must not be stopped for it.
void StartHeldOutput() {
  sigset_t no_stop;
  sigset_t previous_mask;
  sigemptyset(&no_stop);
  sigaddset(&no_stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &no_stop, &previous_mask);
  tcflow(STDOUT_FILENO, TCOOFF);
  tcflow(STDOUT_FILENO, TCOON);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// From a stop on, output that stays held (a terminal that stopped reading)
// must not hold the end as well: writes no longer block (WriteAll then
// waits a second at most). The same terminal is opened anew, so the
// shell's open file keeps its blocking mode.
void StopBlockingOnOutput() {
  const int fd =
      open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  dosfile::RequestStop(signal_number);
  if (g_owns_output != 0 && g_stop_noted == 0) {
    StartHeldOutput();
    StopBlockingOnOutput();
  }
  g_stop_noted = 1;
  errno = saved_errno;
}

// Installs the handler unless the signal was ignored when we started (as
// under nohup), which stays so. Without SA_RESTART, so that a call that
// waits comes back with EINTR and the run can act on the stop at once.
void Catch(int signal_number, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = 0;
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) {
    sigaction(signal_number, &action, nullptr);
  }
}

int OpenInput() {
  if (isatty(STDIN_FILENO) == 1) return STDIN_FILENO;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) g_saved.closes_in_fd = true;
  return fd;
}

// Keys typed ahead for the shell: the cursor query is not sent over them.
bool InputPending(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) != 0 || pending > 0;
}

// Reads the reply to the cursor query, waiting at most the report wait in
// all. A byte at a time, so nothing after the reply is taken.
bool ReadCursorReport(int fd, int& row, int& column) {
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kCursorReportWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd wait_for {
      fd, POLLIN, 0
    };
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    reply += byte;
    if (ParseCursorReport(reply, row, column)) return true;
  }
}

void GiveBackInput() {
  if (g_saved.restores_input_mode) {
    // A run sent to the background meanwhile must not be stopped for
    // giving the mode back.
    sigset_t no_stop;
    sigset_t previous_mask;
    sigemptyset(&no_stop);
    sigaddset(&no_stop, SIGTTOU);
    sigprocmask(SIG_BLOCK, &no_stop, &previous_mask);
    // A reply that came after the wait would reach the shell as typed keys.
    if (g_saved.query_unanswered) tcflush(g_saved.in_fd, TCIFLUSH);
    tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.input_mode);
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    g_saved.restores_input_mode = false;
  }
  if (g_saved.closes_in_fd) close(g_saved.in_fd);
  g_saved.closes_in_fd = false;
  g_saved.in_fd = -1;
  if (g_saved.restores_job_stop) {
    sigaction(SIGTSTP, &g_saved.on_stop, nullptr);
    g_saved.restores_job_stop = false;
  }
}

}  // namespace

bool WindowSize(int& rows, int& columns) {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

void TakeOverTerminal(int /*rows*/, int /*columns*/, int& cursor_row,
                      int& cursor_column) {
  // Ctrl-Z is ignored while the terminal is ours, since a stopped run would
  // leave the shell without a cursor.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTSTP, &ignore, &g_saved.on_stop);
  g_saved.restores_job_stop = true;
  g_saved.in_fd = OpenInput();
  // A run in the background leaves the terminal's modes to the shell.
  const bool in_foreground =
      g_saved.in_fd >= 0 && tcgetpgrp(g_saved.in_fd) == getpgrp();
  if (in_foreground && tcgetattr(g_saved.in_fd, &g_saved.input_mode) == 0) {
    // No echo for the whole run: keys pressed would scribble on the screen.
    struct termios quiet = g_saved.input_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    g_saved.restores_input_mode = true;
    if (tcsetattr(g_saved.in_fd, TCSANOW, &quiet) != 0) {
      g_saved.restores_input_mode = false;
    } else if (!InputPending(g_saved.in_fd)) {
      // Unanswered from the moment it is sent: a stop during the wait must
      // flush a reply that comes late.
      g_saved.query_unanswered = true;
      WriteAll(STDOUT_FILENO, kCursorReportQuery);
      g_saved.query_unanswered =
          !ReadCursorReport(g_saved.in_fd, cursor_row, cursor_column);
    }
  }
}

void ClaimOutput() { g_owns_output = 1; }

bool StopNoted() { return g_stop_noted != 0; }

// Ctrl-S pressed after the stop's handler ran.
void PrepareLastFrame() {
  if (StopNoted()) StartHeldOutput();
}

void GiveBackTerminal() {
  GiveBackInput();
  g_owns_output = 0;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

void IgnoreInterruptKeys() {
  if (g_interrupts_ignored) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &g_on_int);
  sigaction(SIGQUIT, &ignore, &g_on_quit);
  // A reader of the output that goes away costs the screen, never a run
  // halfway through its files.
  sigaction(SIGPIPE, &ignore, &g_on_pipe);
  g_interrupts_ignored = true;
}

void RestoreInterruptKeys() {
  if (!g_interrupts_ignored) return;
  sigaction(SIGINT, &g_on_int, nullptr);
  sigaction(SIGQUIT, &g_on_quit, nullptr);
  sigaction(SIGPIPE, &g_on_pipe, nullptr);
  g_interrupts_ignored = false;
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void CatchStopSignals() {
  if (g_stop_signals_caught) return;
  Catch(SIGTERM, g_on_term);
  Catch(SIGHUP, g_on_hup);
  g_stop_signals_caught = true;
}

void RestoreStopSignals() {
  if (!g_stop_signals_caught) return;
  sigaction(SIGTERM, &g_on_term, nullptr);
  sigaction(SIGHUP, &g_on_hup, nullptr);
  g_stop_signals_caught = false;
}

void Terminal::Send() {
  WriteAll(out_fd_, buffer_);
  buffer_.clear();
}

}  // namespace console
