// Draws a run's screens on the terminal it is started in, for
// console_tmux_test. With the argument "sigterm" it ends by SIGTERM in the
// middle of the pass instead of through the end sequence.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "run/console.h"
#include "run/screens.h"

namespace {

// 13-byte name columns, as a pass shows them.
std::string Name(const char* stem, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d.ZIP ", stem, number);
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool ends_by_signal = argc > 1 && std::string_view(argv[1]) == "sigterm";
  // Something on the last row before the run, which the run must leave.
  constexpr std::string_view kMark = "\x1b[999;1HLAST ROW STAYS";
  if (write(STDOUT_FILENO, kMark.data(), kMark.size()) < 0) return 2;

  run::RunConfig config;
  config.ConfigFile = "KORVANTE.CFG";
  config.InputFile = "C:\\BBS\\DIR1.DIR";
  config.DLList = "C:\\BBS\\DLLIST.TXT";
  config.OutputFile = "C:\\BBS\\DIR1.NEW";
  run::StartConsole();
  run::DrawHeader(config);
  run::ShowTraceLines("C:\\BBS\\DLLIST.$$$", "C:\\BBS\\DL\x1b[2JLIST.TXT");
  constexpr int kNames = 3000;
  for (int i = 0; i < kNames; ++i) {
    run::ShowSearchName(Name("FILE", i));
    for (int j = 0; j < 3; ++j) run::ShowComparedName(Name("WORK", i + j));
    if (ends_by_signal && i == kNames / 2) std::raise(SIGTERM);
  }
  run::WriteLine("");
  run::StopConsole();
  return 0;
}
