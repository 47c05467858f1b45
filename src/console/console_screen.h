#ifndef KORVANTE_CONSOLE_CONSOLE_SCREEN_H_
#define KORVANTE_CONSOLE_CONSOLE_SCREEN_H_

// The console's screen as a grid of cells: what the program has drawn, where
// the cursor is and which colours come next. No output of its own; the
// renderers turn its state into bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct ConsoleCell {
  unsigned char byte = ' ';
  std::uint8_t foreground = 7;  // 0-15
  std::uint8_t background = 0;  // 0-7
  // False while the cell still shows what was on the screen before the run
  // (the model does not know it, and no renderer may overwrite it).
  bool drawn = false;

  bool operator==(const ConsoleCell&) const = default;
};

class ConsoleScreen {
 public:
  // A screen of `rows` (at least 2) by `columns` (at least 1); the text window
  // is rows 1 to rows - 1. The cursor starts at the given place, clamped to
  // the screen; one on the last row scrolls the window up a row and starts
  // on the window's last row, same column. Colours start as 7 on 0.
  ConsoleScreen(int rows, int columns, int cursor_row, int cursor_column);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int WindowRows() const { return rows_ - 1; }
  // Columns() + 1 right after a character in the last column: the next
  // character starts the next row, a line end moves one row only.
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }

  // Row and column counted from 1.
  const ConsoleCell& Cell(int row, int column) const;
  // The row's bytes, drawn or not.
  std::string RowText(int row) const;

  // How often the window has scrolled since the start; a renderer replays
  // the difference on the terminal.
  std::uint64_t ScrollCount() const { return scroll_count_; }
  // How often the window has been cleared since the start.
  std::uint64_t ClearCount() const { return clear_count_; }

  // Blanks in the current colours over the window; cursor to row 1, column 1.
  void ClearWindow();
  // Foreground 0-15, background 0-7; throws textio::RunError outside them.
  void SetColour(int foreground);
  void SetColour(int foreground, int background);
  // Column 1 or more of the current row; a column past the screen's width
  // (column 15 on a narrow terminal) is its last one. Throws
  // textio::RunError below 1.
  void SetColumn(int column);
  // A text longer than the cells left on the row, with the cursor past
  // column 1, starts with a line end; text past the last column goes on at
  // column 1 of the next row.
  void WriteText(std::string_view text);
  // SetColour(foreground), SetColumn(column) and WriteText(text), with the
  // same cells, cursor, colours and errors; a text that fits the row takes
  // a short path (the progress line's step, two a directory line).
  void WriteTextAt(int foreground, int column, std::string_view text);
  void WriteLine(std::string_view text = {});
  // Column 1 of the next row; on the window's last row the window scrolls up
  // and its new last row is blank in the current colours.
  void LineEnd();

 private:
  ConsoleCell& At(int row, int column);
  void WriteRun(std::string_view text);
  void ScrollWindow();

  int rows_;
  int columns_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint64_t scroll_count_ = 0;
  std::uint64_t clear_count_ = 0;
  std::vector<ConsoleCell> cells_;
};

}  // namespace console

#endif  // KORVANTE_CONSOLE_CONSOLE_SCREEN_H_
