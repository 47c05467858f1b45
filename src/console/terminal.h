#ifndef KORVANTE_CONSOLE_TERMINAL_H_
#define KORVANTE_CONSOLE_TERMINAL_H_

// The console's system calls: whether standard output is a terminal, its
// size, the cursor report, the input mode, the signals and the writes.

#include <array>
#include <chrono>
#include <cstddef>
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

// A reader of standard output that goes away (SIGPIPE) costs what is
// written from now on, never the run; for the writes after StopConsole.
void IgnoreBrokenPipe();

// Until RestoreStopSignals, SIGTERM and SIGHUP only note a stop
// (dosfile::RequestStop), which the run acts on at its next record or step.
// While a Terminal is open they also start output held by Ctrl-S again and
// keep the writes up to the end from blocking for long, so that the run's
// end and the terminal's restore get through. A signal ignored at the start
// (as under nohup) stays ignored. Interrupted calls are not restarted.
void CatchStopSignals();
void RestoreStopSignals();

// A screen model drawn on a terminal in coalesced frames. Once a stop is
// noted no frame is drawn before Close.
class Terminal {
 public:
  // Takes over the terminal on standard output: the size (80 by 25 when it
  // can't be had), the cursor from the terminal's report within a short
  // wait (else the last row), input without echo, Ctrl-Z ignored, the
  // cursor hidden, the scrolling region over the window.
  Terminal();
  // For the benchmark: frames of a `rows` by `columns` screen go to `fd`;
  // nothing is read, no input mode or signal is touched.
  Terminal(int fd, int rows, int columns);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The screen as every change so far left it.
  ConsoleScreen& Screen() {
    Settle();
    return screen_;
  }
  int Columns() const { return screen_.Columns(); }

  // After a change to Screen(): draws a frame when the last one is a frame
  // time old.
  void Changed();

  // Screen().WriteTextAt(...), then Changed(). A text that fits the row
  // may wait, to be put in the screen only when it is read or drawn: most
  // are overwritten by the next directory line long before a frame.
  void WriteTextAt(int foreground, int column, std::string_view text);

  // Draws a frame now.
  void Present();

  // The last frame, then the terminal given back: output held by Ctrl-S
  // started again if a stop was noted, scrolling region reset, cursor shown
  // where the screen's cursor is, character attributes reset, input mode
  // and Ctrl-Z restored. Harmless to call twice.
  void Close();

 private:
  Terminal(int fd, const ConsoleScreen& screen, bool owns_terminal);
  void Send();
  bool Defer(int foreground, int column, std::string_view text);
  void Settle() {
    if (last_pending_ >= 0) SettlePending();
  }
  void SettlePending();

  int out_fd_;
  bool owns_terminal_;
  bool closed_ = false;
  ConsoleScreen screen_;
  TerminalFrames frames_;
  std::string buffer_;
  std::chrono::steady_clock::time_point last_frame_{};
  unsigned changes_since_clock_ = 0;

  // The waiting writes of one column, all in one foreground, on the
  // cursor's row: nothing else has touched the screen since the first.
  struct Pending {
    static constexpr std::size_t kBytes = 16;
    int column = 0;  // 0: unused
    int foreground = 0;
    std::size_t size = 0;     // of the last write
    std::size_t covered = 0;  // the longest write; the cells that change
    std::array<char, kBytes> bytes{};
  };
  std::array<Pending, 2> pending_{};
  int last_pending_ = -1;  // the index written last; -1: none waits
};

}  // namespace console

#endif  // KORVANTE_CONSOLE_TERMINAL_H_
