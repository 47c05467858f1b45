// How long the terminal renderer takes for the progress line of a pass:
// 100,000 updates, each a searched name and a compared name, drawn into
// /dev/null as into an 80 by 25 terminal. First as the program draws them
// (coalesced frames), then with a frame after every update, the worst case.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screens.h"
#include "console/terminal.h"

namespace {

// Two timed passes draw the same prepared names to one descriptor. The first goes through the
// console functions between StartConsoleOnTerminal and StopConsole; the second drives a Terminal
// and its screen directly and calls Present after each update. Both totals are divided by this
// constant, so they compare per update.
constexpr int kUpdates = 100000;

std::string Name(const char* stem, int number) {
  char text[16];
  // The modulo keeps the number to five digits, so a name is 10 characters and fits with its
  // terminator: 100002 with stem "W" gives "W00002.ZIP".
  std::snprintf(text, sizeof text, "%s%05d.ZIP", stem, number % 100000);
  return text;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("/dev/null");
    return 1;
  }
  // Built before the clock starts, so formatting and allocation stay out of both timings.
  std::vector<std::string> search_names;
  std::vector<std::string> work_names;
  for (int i = 0; i < kUpdates; ++i) {
    search_names.push_back(Name("S", i));
    work_names.push_back(Name("W", i * 7));
  }

  const console::HeaderNames names = {.ConfigFile = "KORVANTE.CFG",
                                      .InputFile = "C:\\BBS\\DIR1.DIR",
                                      .OutputFile = "C:\\BBS\\DIR1.NEW",
                                      .DLList = "C:\\BBS\\DLLIST.TXT"};
  console::StartConsoleOnTerminal(fd, 25, 80);
  console::DrawHeader(names);
  console::ShowTraceLines("C:\\BBS\\DLLIST.$$$", "C:\\BBS\\DLLIST.TXT");
  // Started after the header and trace lines, so only the updates and the stop are timed.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kUpdates; ++i) {
    console::ShowSearchName(search_names[static_cast<std::size_t>(i)]);
    console::ShowComparedName(work_names[static_cast<std::size_t>(i)]);
  }
  console::StopConsole();
  const double coalesced = MillisecondsSince(start);

  console::Terminal terminal(fd, 25, 80);
  console::ConsoleScreen& screen = terminal.Screen();
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kUpdates; ++i) {
    screen.SetColour(10);
    screen.SetColumn(1);
    screen.WriteText(search_names[static_cast<std::size_t>(i)]);
    screen.SetColour(11);
    screen.SetColumn(15);
    screen.WriteText(work_names[static_cast<std::size_t>(i)]);
    terminal.Present();
  }
  // Closed before the clock is read, as StopConsole is above, so both totals include their
  // shutdown.
  terminal.Close();
  const double every_frame = MillisecondsSince(start);
  close(fd);

  std::printf("%d progress updates, 80x25 terminal renderer into /dev/null\n",
              kUpdates);
  // Milliseconds times 1e6 are nanoseconds: 50 ms over 100,000 updates prints 500 ns.
  std::printf("  coalesced frames (as run):  %8.1f ms  (%.0f ns/update)\n",
              coalesced, coalesced * 1e6 / kUpdates);
  std::printf("  one frame per update:       %8.1f ms  (%.0f ns/update)\n",
              every_frame, every_frame * 1e6 / kUpdates);
  return 0;
}
