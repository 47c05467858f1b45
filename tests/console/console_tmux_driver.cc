// Runs a pass's screens on the terminal it is started in, for
// console_tmux_test: usage `console_tmux_driver run|sigterm|until-stop
// MARKER`.
//
// Lines are written before the run, which it must keep in the scrollback.
// A child process draws the header, the trace lines and a few thousand
// progress updates, meets SIGINT and SIGQUIT on the way, then ends through
// the end sequence ("run"), or for a SIGTERM it sends itself halfway
// ("sigterm") or one the test sends ("until-stop": it draws until then);
// a stop ends it as the run's error exit does, with status 1. Its pid goes
// to MARKER.child. The parent waits for it, creates MARKER.ended, asks the
// terminal for the cursor (its reply comes only once the terminal has taken
// in every byte before it), writes a line as a shell's prompt would, writes
// "<how the child ended> mode-kept|mode-lost <row> <column>" to MARKER and
// stays until the test has removed MARKER, so that the test can look at the
// live pane.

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
#include "dosfile/stop_request.h"

namespace {

constexpr int kNames = 3000;
// Drawing until a stop: long enough for any test, short of forever.
constexpr int kNamesUntilStop = 50000000;
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr int kPollSteps = 2000;

// 13-byte name columns, as a pass shows them.
std::string Name(const char* stem, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d.ZIP ", stem, number);
  return text;
}

enum class Ending { kRun, kOwnSignal, kTestsSignal };

bool Write(std::string_view bytes) {
  return write(STDOUT_FILENO, bytes.data(), bytes.size()) ==
         static_cast<ssize_t>(bytes.size());
}

int DrawRun(Ending ending) {
  // Lines before the run, then something on the last row, which the run
  // must leave.
  if (!Write("EARLIER LINE 1\r\nEARLIER LINE 2\r\nEARLIER LINE 3\r\n") ||
      !Write("\x1b[999;1HLAST ROW STAYS")) {
    return 2;
  }

  const console::HeaderNames names = {.ConfigFile = "KORVANTE.CFG",
                                      .InputFile = "C:\\BBS\\DIR1.DIR",
                                      .OutputFile = "C:\\BBS\\DIR1.NEW",
                                      .DLList = "C:\\BBS\\DLLIST.TXT"};
  console::StartConsole();
  console::DrawHeader(names);
  console::ShowTraceLines("C:\\BBS\\DLLIST.$$$", "C:\\BBS\\DL\x1b[2JLIST.TXT");
  const int count = ending == Ending::kTestsSignal ? kNamesUntilStop : kNames;
  int status = 0;
  for (int i = 0; i < count; ++i) {
    // As the pass does before each record.
    if (dosfile::PendingStop() != 0) {
      status = 1;
      break;
    }
    console::ShowSearchName(Name("FILE", i % 10000));
    for (int j = 0; j < 3; ++j) {
      console::ShowComparedName(Name("WORK", (i + j) % 10000));
    }
    // Ctrl-C and Ctrl-\ must not end the run.
    if (i == kNames / 4) std::raise(SIGINT);
    if (i == kNames / 3) std::raise(SIGQUIT);
    if (ending == Ending::kOwnSignal && i == kNames / 2) std::raise(SIGTERM);
  }
  console::WriteLine("");
  console::StopConsole();
  return status;
}

void CreateFile(const std::string& name, const std::string& text) {
  {
    std::ofstream out(name + ".part");
    out << text << '\n';
  }
  std::rename((name + ".part").c_str(), name.c_str());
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
    struct pollfd wait_for {
      STDIN_FILENO, POLLIN, 0
    };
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
  const Ending ending = mode == "sigterm"      ? Ending::kOwnSignal
                        : mode == "until-stop" ? Ending::kTestsSignal
                                               : Ending::kRun;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) _exit(DrawRun(ending));
  CreateFile(marker + ".child", std::to_string(child));

  int status = 0;
  if (waitpid(child, &status, 0) != child) return 2;
  CreateFile(marker + ".ended", "");
  std::string ended =
      WIFEXITED(status)     ? "exit " + std::to_string(WEXITSTATUS(status))
      : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                            : "other";
  // The input mode must come back as it was: echo, lines, Ctrl-S.
  struct termios after {};
  const tcflag_t kLocal = ICANON | ECHO;
  const bool mode_kept =
      has_mode && tcgetattr(STDIN_FILENO, &after) == 0 &&
      (before.c_lflag & kLocal) == (after.c_lflag & kLocal) &&
      (before.c_iflag & IXON) == (after.c_iflag & IXON);
  const std::string report =
      ended + (mode_kept ? " mode-kept " : " mode-lost ") + AskCursor();
  // In whatever colours the run left.
  if (!Write("AFTER THE RUN")) return 2;
  CreateFile(marker, report);
  for (int step = 0; step < kPollSteps; ++step) {
    if (access(marker.c_str(), F_OK) != 0) return 0;
    std::this_thread::sleep_for(kPollStep);
  }
  return 1;
}
