// Runs a pass's screens on the terminal it is started in, for
// console_tmux_test: usage `console_tmux_driver run|sigterm MARKER`.
//
// A child process draws the header, the trace lines and a few thousand
// progress updates, meets SIGINT and SIGQUIT on the way, then ends through
// the end sequence ("run") or by SIGTERM halfway ("sigterm"). The parent waits for it, asks the terminal
// for the cursor (its reply comes only once the terminal has taken in every
// byte before it), writes "<how the child ended> mode-kept|mode-lost <row>
// <column>" to MARKER
// and stays until the test has removed MARKER, so that the test can look at
// the live pane's cursor.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "console/screens.h"
#include "console/terminal_frames.h"

namespace {

constexpr int kNames = 3000;
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr int kPollSteps = 2000;

// 13-byte name columns, as a pass shows them.
std::string Name(const char* stem, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d.ZIP ", stem, number);
  return text;
}

int DrawRun(bool ends_by_signal) {
  // Something on the last row before the run, which the run must leave.
  constexpr std::string_view kMark = "\x1b[999;1HLAST ROW STAYS";
  if (write(STDOUT_FILENO, kMark.data(), kMark.size()) < 0) return 2;

  const console::HeaderNames names = {.ConfigFile = "KORVANTE.CFG",
                                      .InputFile = "C:\\BBS\\DIR1.DIR",
                                      .OutputFile = "C:\\BBS\\DIR1.NEW",
                                      .DLList = "C:\\BBS\\DLLIST.TXT"};
  console::StartConsole();
  console::DrawHeader(names);
  console::ShowTraceLines("C:\\BBS\\DLLIST.$$$", "C:\\BBS\\DL\x1b[2JLIST.TXT");
  for (int i = 0; i < kNames; ++i) {
    console::ShowSearchName(Name("FILE", i));
    for (int j = 0; j < 3; ++j) console::ShowComparedName(Name("WORK", i + j));
    // Ctrl-C and Ctrl-\ must not end the run.
    if (i == kNames / 4) std::raise(SIGINT);
    if (i == kNames / 3) std::raise(SIGQUIT);
    if (ends_by_signal && i == kNames / 2) std::raise(SIGTERM);
  }
  console::WriteLine("");
  console::StopConsole();
  return 0;
}

std::string AskCursor() {
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return "no-tty";
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  const std::string_view query = console::kCursorReportQuery;
  std::string reply;
  int row = 0;
  int column = 0;
  bool found = false;
  if (write(STDOUT_FILENO, query.data(), query.size()) < 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return "no-report";
  }
  for (int step = 0; step < kPollSteps && !found; ++step) {
    struct pollfd wait_for{STDIN_FILENO, POLLIN, 0};
    if (poll(&wait_for, 1, 10) <= 0) continue;
    char chunk[32];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got > 0) reply.append(chunk, static_cast<std::size_t>(got));
    found = console::ParseCursorReport(reply, row, column);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return found ? std::to_string(row) + " " + std::to_string(column)
               : "no-report";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  const std::string_view mode = argv[1];
  const std::string marker = argv[2];
  struct termios before {};
  const bool has_mode = tcgetattr(STDIN_FILENO, &before) == 0;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) _exit(DrawRun(mode == "sigterm"));

  int status = 0;
  if (waitpid(child, &status, 0) != child) return 2;
  std::string ended = WIFEXITED(status)
                          ? "exit " + std::to_string(WEXITSTATUS(status))
                          : WIFSIGNALED(status)
                                ? "signal " + std::to_string(WTERMSIG(status))
                                : "other";
  // The input mode must come back as it was: echo, lines, Ctrl-S.
  struct termios after {};
  const tcflag_t kLocal = ICANON | ECHO;
  const bool mode_kept =
      has_mode && tcgetattr(STDIN_FILENO, &after) == 0 &&
      (before.c_lflag & kLocal) == (after.c_lflag & kLocal) &&
      (before.c_iflag & IXON) == (after.c_iflag & IXON);
  const std::string report = ended + (mode_kept ? " mode-kept " : " mode-lost ") +
                             AskCursor();
  {
    std::ofstream out(marker + ".part");
    out << report << '\n';
  }
  std::rename((marker + ".part").c_str(), marker.c_str());
  for (int step = 0; step < kPollSteps; ++step) {
    if (access(marker.c_str(), F_OK) != 0) return 0;
    std::this_thread::sleep_for(kPollStep);
  }
  return 1;
}
