// The Terminal's steps that are the same on every host.

#include "console/terminal.h"
#include "console/terminal_host.h"

namespace console {

Terminal::Terminal(int fd, int rows, int columns)
    : Terminal(fd, ConsoleScreen(rows, columns, 1, 1), false) {}

Terminal::Terminal(int fd, const ConsoleScreen& screen, bool owns_terminal)
    : out_fd_(fd),
      owns_terminal_(owns_terminal),
      screen_(screen),
      frames_(screen_) {
  buffer_.reserve(frames_.MaxBytes());
  // Claimed before the cursor is hidden, so that a stop from here on gets
  // the restore through.
  if (owns_terminal_) ClaimOutput();
  frames_.AppendStart(buffer_);
  Send();
}

Terminal::~Terminal() { Close(); }

void Terminal::WriteTextAt(int foreground, int column,
                           std::string_view text) {
  screen_.WriteTextAt(foreground, column, text);
  Changed();
}

void Terminal::Present() {
  // The run is about to end: only the last frame, in Close, is worth the
  // time left.
  if (owns_terminal_ && StopNoted()) return;
  frames_.AppendFrame(screen_, buffer_);
  Send();
  last_frame_ = std::chrono::steady_clock::now();
}

void Terminal::Close() {
  if (closed_) return;
  closed_ = true;
  if (owns_terminal_) PrepareLastFrame();
  frames_.AppendFrame(screen_, buffer_);
  frames_.AppendEnd(screen_, buffer_);
  Send();
  if (owns_terminal_) GiveBackTerminal();
}

}  // namespace console
