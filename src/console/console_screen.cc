/*
 * Keeps a grid of character cells up to date as text is written, with wrapping, scrolling and
 * colours, and does no output. Text is cut into pieces that fit a row, WriteRun stores each piece,
 * and LineEnd moves down or scrolls. The last screen row lies outside the window and is not
 * touched by clears or scrolls. Scrolls and clears are also counted, so that a renderer can tell
 * them from ordinary cell changes.
 */
#include "console/console_screen.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "textio/run_error.h"

namespace console {

// The cell count uses the clamped members, which works because rows_ and columns_ are declared
// before cells_. Sizes 0 by 0 give a 2 by 1 grid of two cells.
ConsoleScreen::ConsoleScreen(int rows, int columns, int cursor_row,
                             int cursor_column)
    : rows_(std::max(rows, 2)),
      columns_(std::max(columns, 1)),
      cells_(static_cast<std::size_t>(rows_) *
             static_cast<std::size_t>(columns_)) {
  cursor_row_ = std::clamp(cursor_row, 1, rows_);
  cursor_column_ = std::clamp(cursor_column, 1, columns_);
  if (cursor_row_ == rows_) {
    ScrollWindow();
    cursor_row_ = WindowRows();
  }
}

// No range check: row and column must lie within the screen. With 80 columns, row 2, column 3 is
// index 82.
const ConsoleCell& ConsoleScreen::Cell(int row, int column) const {
  return cells_[static_cast<std::size_t>(row - 1) *
                    static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

ConsoleCell& ConsoleScreen::At(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) *
                    static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

std::string ConsoleScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text.push_back(static_cast<char>(Cell(row, column).byte));
  }
  return text;
}

void ConsoleScreen::ClearWindow() {
  const ConsoleCell blank{' ', static_cast<std::uint8_t>(foreground_),
                          static_cast<std::uint8_t>(background_), true};
  std::fill_n(cells_.begin(),
              static_cast<std::ptrdiff_t>(WindowRows()) * columns_, blank);
  cursor_row_ = 1;
  cursor_column_ = 1;
  ++clear_count_;
}

void ConsoleScreen::SetColour(int foreground) {
  SetColour(foreground, background_);
}

void ConsoleScreen::SetColour(int foreground, int background) {
  // Both values are checked before either is stored, so a throw leaves the colours as they were.
  if (foreground < 0 || foreground > 15 || background < 0 || background > 7) {
    throw textio::RunError("SetColour: colour out of range");
  }
  foreground_ = foreground;
  background_ = background;
}

void ConsoleScreen::SetColumn(int column) {
  if (column < 1) throw textio::RunError("SetColumn: column out of range");
  cursor_column_ = std::min(column, columns_);
}

void ConsoleScreen::WriteText(std::string_view text) {
  // Zero when the cursor stands past the last column. On 80 columns with the cursor at 75, six
  // cells are left, so a seven-byte text starts on the next row; from column 1 it would not move,
  // as that would only leave an empty row.
  const int cells_left = columns_ - cursor_column_ + 1;
  if (static_cast<std::ptrdiff_t>(text.size()) > cells_left &&
      cursor_column_ != 1) {
    LineEnd();
  }
  // A row's worth at a time.
  while (!text.empty()) {
    // The line end after a full row waits for the next byte, so filling the window's last row does
    // not scroll by itself. From column 1 of 80, 200 bytes go as 80, 80 and 40, with two line
    // ends.
    if (cursor_column_ > columns_) LineEnd();
    const std::size_t run = std::min(
        text.size(), static_cast<std::size_t>(columns_ - cursor_column_ + 1));
    WriteRun(text.substr(0, run));
    text.remove_prefix(run);
  }
}

void ConsoleScreen::WriteTextAt(int foreground, int column,
                                std::string_view text) {
  const bool in_range = foreground >= 0 && foreground <= 15 && column >= 1;
  const int start = std::min(column, columns_);
  if (!in_range ||
      static_cast<std::ptrdiff_t>(text.size()) > columns_ - start + 1) {
    // The errors, line ends and scrolls of the steps, in their order.
    SetColour(foreground);
    // A column below 1 throws here with the new foreground already set, just as the separate calls
    // would.
    SetColumn(column);
    WriteText(text);
    return;
  }
  foreground_ = foreground;
  cursor_column_ = start;
  WriteRun(text);
}

// `text` fits the rest of the cursor's row.
void ConsoleScreen::WriteRun(std::string_view text) {
  // From locals: a store to a cell could be a store to any member, so a
  // byte at a time reloads them all.
  const auto foreground = static_cast<std::uint8_t>(foreground_);
  const auto background = static_cast<std::uint8_t>(background_);
  // Each cell as one 32-bit word, the byte in its first place: a loop the
  // compiler can widen.
  ConsoleCell* const cells = &At(cursor_row_, cursor_column_);
  // The byte's place is left zero so that each character can be OR-ed in. The cast compiles only
  // while ConsoleCell is exactly four bytes and trivially copyable.
  const auto attributes = std::bit_cast<std::uint32_t>(
      ConsoleCell{0, foreground, background, true});
  // Finds the byte's place at run time of the host's byte order: the shift is 0 on a little-endian
  // machine and 24 on a big-endian one.
  const std::uint32_t byte_mask =
      std::bit_cast<std::uint32_t>(ConsoleCell{0xFF, 0, 0, false});
  // The byte's place in the word: the mask's one set byte.
  const int shift = std::countr_zero(byte_mask);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast to unsigned char, a byte such as 0xC4 could be sign-extended and overwrite
    // the colours and the drawn flag.
    cells[i] = std::bit_cast<ConsoleCell>(
        attributes |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]))
         << shift));
  }
  cursor_column_ += static_cast<int>(text.size());
}

void ConsoleScreen::WriteLine(std::string_view text) {
  WriteText(text);
  LineEnd();
}

void ConsoleScreen::LineEnd() {
  cursor_column_ = 1;
  // On the window's last row the cursor row stays and the contents move up instead: with 25 rows,
  // row 24 remains row 24.
  if (cursor_row_ >= WindowRows()) {
    ScrollWindow();
  } else {
    ++cursor_row_;
  }
}

void ConsoleScreen::ScrollWindow() {
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  const auto window_end = cells_.begin() + WindowRows() * width;
  // The ranges overlap, which std::copy allows here because the destination starts before the
  // source. A one-row window copies nothing and is just blanked.
  std::copy(cells_.begin() + width, window_end, cells_.begin());
  std::fill(window_end - width, window_end,
            ConsoleCell{' ', static_cast<std::uint8_t>(foreground_),
                        static_cast<std::uint8_t>(background_), true});
  ++scroll_count_;
}

}  // namespace console
