#ifndef KORVANTE_CONSOLE_TERMINAL_H_
#define KORVANTE_CONSOLE_TERMINAL_H_

// The console's system calls: whether standard output is a terminal, its
// size, the cursor report, the input mode, the signals and the writes.

#include <chrono>
#include <string>
#include <string_view>

#include "console/console_screen.h"
#include "console/terminal_frames.h"

namespace console {

bool StandardOutputIsTerminal();

// All of `bytes` to standard output. A failing output loses them: there is
// nowhere left to tell.
void WriteStandardOutput(std::string_view bytes);

// Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) do nothing until RestoreInterruptKeys,
// and neither does a reader of the output that goes away (SIGPIPE).
void IgnoreInterruptKeys();
void RestoreInterruptKeys();

// A screen model drawn on a terminal in coalesced frames. While one is open,
// SIGTERM and SIGHUP draw the last frame and give the terminal back before
// the signal ends the program; one that comes during a change waits for
// its end.
class Terminal {
 public:
  // Takes over the terminal on standard output: the size (80 by 25 when it
  // can't be had), the cursor from the terminal's report within a short
  // wait (else the last row), input without echo, the cursor hidden, the
  // scrolling region over the window.
  Terminal();
  // For the benchmark: frames of a `rows` by `columns` screen go to `fd`;
  // nothing is read, no input mode or signal is touched.
  Terminal(int fd, int rows, int columns);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  ConsoleScreen& Screen() { return screen_; }

  // Brackets every change to Screen(). EndChange draws a frame when the last
  // one is a frame time old and ends the program for a signal that came in
  // between.
  void BeginChange();
  void EndChange();

  // Draws a frame now.
  void Present();

  // The last frame, then the terminal given back: cursor shown where the
  // screen's cursor is, scrolling region reset, input mode restored, the
  // signals as they were. Allocates nothing, so the signal handler can use
  // it; harmless to call twice.
  void Close();

 private:
  Terminal(int fd, const ConsoleScreen& screen, bool owns_terminal);
  void Send();

  int out_fd_;
  bool owns_terminal_;
  bool closed_ = false;
  ConsoleScreen screen_;
  TerminalFrames frames_;
  std::string buffer_;
  std::chrono::steady_clock::time_point last_frame_{};
  unsigned changes_since_clock_ = 0;
};

}  // namespace console

#endif  // KORVANTE_CONSOLE_TERMINAL_H_
