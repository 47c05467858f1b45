#ifndef KORVANTE_CONSOLE_TERMINAL_FRAMES_H_
#define KORVANTE_CONSOLE_TERMINAL_FRAMES_H_

// The bytes that draw a ConsoleScreen on an ANSI terminal: a frame carries
// only what changed since the last one, every byte of a cell goes out as its
// code page 437 glyph in UTF-8, and the last screen row is never written.
// Builds bytes only; the Terminal sends them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_screen.h"

namespace console {

// Asks the terminal where its cursor is; the reply is "ESC [ row ; column R".
inline constexpr std::string_view kCursorReportQuery = "\x1b[6n";

// Finds the last complete cursor report in `reply` (other input may come
// before it). Returns false, leaving row and column as they were, when
// there is none.
bool ParseCursorReport(std::string_view reply, int& row, int& column);

// The UTF-8 glyph of a code page 437 byte; no byte maps to a control
// character.
std::string_view Cp437Glyph(unsigned char byte);

// The SGR parameter of a palette colour (0-15) as foreground or background.
int SgrForeground(int colour);
int SgrBackground(int colour);

class TerminalFrames {
 public:
  // For a terminal of `screen`'s size that still shows what it showed
  // before the run: the rows above the screen's starting cursor (its row
  // too, when the cursor is past column 1, and the whole window when it
  // started on the last row).
  explicit TerminalFrames(const ConsoleScreen& screen);

  // Takes the terminal over: cursor hidden, scrolling region over the window.
  void AppendStart(std::string& out);
  // Brings the terminal from the last frame to `screen`: the window scrolls
  // the screen's scrolls since then, after the screen's first clear it also
  // scrolls what it still shows from before the run into the terminal's
  // scrollback (rather than erase it), and every drawn cell that differs
  // from what the terminal shows is written.
  void AppendFrame(const ConsoleScreen& screen, std::string& out);
  // Gives the terminal back: scrolling region reset, cursor at the screen's
  // cursor and shown, character attributes reset to the terminal's own.
  void AppendEnd(const ConsoleScreen& screen, std::string& out);

  // At most this many bytes come from AppendStart, AppendFrame or
  // AppendEnd, so a buffer reserved to it never has to grow.
  std::size_t MaxBytes() const;

 private:
  void MoveTo(int row, int column, std::string& out);
  void SetColours(int foreground, int background, std::string& out);
  ConsoleCell& Shown(int row, int column);

  int rows_;
  int columns_;
  std::uint64_t scrolls_sent_ = 0;
  // Window rows from the top that still show what was there before the run.
  int earlier_rows_ = 0;
  // What the terminal shows; cells not drawn by the run are unknown.
  std::vector<ConsoleCell> shown_;
  bool cursor_known_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool colours_known_ = false;
  int foreground_ = 0;
  int background_ = 0;
};

}  // namespace console

#endif  // KORVANTE_CONSOLE_TERMINAL_FRAMES_H_
