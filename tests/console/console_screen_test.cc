/*
 * Builds small ConsoleScreen grids, writes to them, and reads back the cursor, the cells and the
 * scroll count. The constructor takes rows, columns, then the starting row and column. The bottom
 * row lies outside the window that scrolls and clears, so a 25-row screen has 24 usable rows.
 * Filling the last column leaves the cursor one past the width, and the next character or line end
 * decides what happens.
 */
#include "console/console_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/run_error.h"

namespace console {
namespace {

// On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
// erased and the result is empty.
std::string Trimmed(const ConsoleScreen& screen, int row) {
  std::string text = screen.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(ConsoleScreenTest, WriteTextFitsOrStartsTheNextRow) {
  struct Row {
    const char* name;
    int start_column;  // 81: right after a character in column 80
    int length;
    int first_row, first_column;
    int cursor_row, cursor_column;
  };
  // Text that does not fit in the rest of the row moves as a whole: from column 19, 62 characters
  // end at 80, but 63 would end at 81 and so start row 2. From column 1 there is nothing to gain
  // by moving, so 100 characters split into 80 and 20.
  const Row kRows[] = {
      {"fills the row to column 80", 19, 62, 1, 19, 1, 81},
      {"one too long starts the next row", 19, 63, 2, 1, 2, 64},
      {"from column 1 wraps", 1, 100, 1, 1, 2, 21},
      {"last cell taken", 80, 1, 1, 80, 1, 81},
      {"two from the last column", 80, 2, 2, 1, 2, 3},
      {"after column 80", 81, 1, 2, 1, 2, 2},
      {"empty text", 81, 0, 0, 0, 1, 81},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ConsoleScreen screen(25, 80, 1, 1);
    // SetColumn stops at the width, so column 81 can be reached only by writing a character in
    // column 80.
    if (row.start_column == 81) {
      screen.SetColumn(80);
      screen.WriteText("@");
    } else {
      screen.SetColumn(row.start_column);
    }
    screen.SetColour(14, 1);
    screen.WriteText(std::string(static_cast<std::size_t>(row.length), 'x'));
    EXPECT_EQ(row.cursor_row, screen.CursorRow());
    EXPECT_EQ(row.cursor_column, screen.CursorColumn());
    if (row.length > 0) {
      const ConsoleCell& first = screen.Cell(row.first_row, row.first_column);
      EXPECT_EQ('x', first.byte);
      EXPECT_EQ(14, first.foreground);
      EXPECT_EQ(1, first.background);
      if (row.first_column > 1) {
        EXPECT_FALSE(screen.Cell(row.first_row, row.first_column - 1).byte ==
                     'x');
      }
    }
  }
}

TEST(ConsoleScreenTest, LineEndAfterTheLastColumnMovesOneRow) {
  ConsoleScreen screen(25, 80, 1, 1);
  // The 80 characters leave the cursor at column 81 of row 1. The line end must then go to row 2,
  // without an empty row between.
  screen.WriteLine(std::string(80, 'A'));
  EXPECT_EQ(2, screen.CursorRow());
  EXPECT_EQ(1, screen.CursorColumn());
  screen.WriteLine("B");
  EXPECT_EQ(std::string(80, 'A'), Trimmed(screen, 1));
  EXPECT_EQ("B", Trimmed(screen, 2));
  EXPECT_EQ(3, screen.CursorRow());
}

TEST(ConsoleScreenTest, ScrollsTheWindowAndNeverTouchesTheLastRow) {
  ConsoleScreen screen(5, 10, 1, 1);
  for (const char* text : {"one", "two", "three", "four"}) {
    screen.WriteLine(text);
  }
  // The fourth line end was on the window's last row (4): one scroll.
  EXPECT_EQ(1u, screen.ScrollCount());
  EXPECT_EQ(4, screen.CursorRow());
  screen.SetColour(3, 1);
  // The cursor is at row 4, column 1, above it "two", "three" and "four". Ten characters fill row
  // 4, the scroll moves them to row 3, and the other five start the new row 4.
  screen.WriteText(std::string(15, 'z'));  // wraps on the last row: scrolls
  EXPECT_EQ(2u, screen.ScrollCount());
  EXPECT_EQ("three", Trimmed(screen, 1));
  EXPECT_EQ("four", Trimmed(screen, 2));
  EXPECT_EQ("zzzzzzzzzz", Trimmed(screen, 3));
  EXPECT_EQ("zzzzz", Trimmed(screen, 4));
  // Blanks brought in by the scroll take the colours current then.
  const ConsoleCell& blank = screen.Cell(4, 10);
  EXPECT_EQ(' ', blank.byte);
  EXPECT_EQ(3, blank.foreground);
  EXPECT_EQ(1, blank.background);
  EXPECT_TRUE(blank.drawn);
  for (int column = 1; column <= 10; ++column) {
    EXPECT_FALSE(screen.Cell(5, column).drawn) << column;
  }
  EXPECT_EQ(4, screen.CursorRow());
  EXPECT_EQ(6, screen.CursorColumn());
}

TEST(ConsoleScreenTest, StartsWhereTheCommandLineLeftTheCursor) {
  struct Row {
    int row, column, cursor_row, cursor_column;
    unsigned scrolls;
  };
  // Positions outside the screen are clamped, and a start on the bottom row scrolls once to bring
  // the cursor to row 24: 99,99 becomes 24,80 with one scroll.
  const Row kRows[] = {
      {10, 7, 10, 7, 0},   {25, 7, 24, 7, 1}, {24, 1, 24, 1, 0},
      {99, 99, 24, 80, 1}, {0, 0, 1, 1, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.row) + "," + std::to_string(row.column));
    ConsoleScreen screen(25, 80, row.row, row.column);
    EXPECT_EQ(row.cursor_row, screen.CursorRow());
    EXPECT_EQ(row.cursor_column, screen.CursorColumn());
    EXPECT_EQ(row.scrolls, screen.ScrollCount());
    EXPECT_FALSE(screen.Cell(1, 1).drawn);
  }
}

TEST(ConsoleScreenTest, ClearWindowUsesTheCurrentColours) {
  ConsoleScreen screen(25, 80, 12, 40);
  screen.SetColour(15, 4);
  screen.SetColour(10);  // keeps the background
  screen.ClearWindow();
  EXPECT_EQ(1, screen.CursorRow());
  EXPECT_EQ(1, screen.CursorColumn());
  const ConsoleCell& corner = screen.Cell(24, 80);
  EXPECT_TRUE(corner.drawn);
  EXPECT_EQ(10, corner.foreground);
  EXPECT_EQ(4, corner.background);
  EXPECT_FALSE(screen.Cell(25, 1).drawn);
}

TEST(ConsoleScreenTest, RejectsColoursAndColumnsOutsideTheScreen) {
  ConsoleScreen screen(25, 80, 3, 5);
  EXPECT_THROW(screen.SetColour(16), textio::RunError);
  EXPECT_THROW(screen.SetColour(-1, 0), textio::RunError);
  EXPECT_THROW(screen.SetColour(7, 8), textio::RunError);
  EXPECT_THROW(screen.SetColumn(0), textio::RunError);
  // The starting colours are 7 on 0, so a refused call has changed neither of them.
  EXPECT_EQ(7, screen.Foreground());
  EXPECT_EQ(0, screen.Background());
  EXPECT_EQ(5, screen.CursorColumn());
}

// A terminal narrower than the progress line's columns still shows a run.
TEST(ConsoleScreenTest, ColumnPastTheWidthIsTheLastColumn) {
  ConsoleScreen screen(25, 12, 3, 5);
  screen.SetColumn(15);
  EXPECT_EQ(12, screen.CursorColumn());
  // Nine characters from column 12 would end at 20, so they go to row 4.
  screen.WriteText("MATCH.ZIP");
  EXPECT_EQ(4, screen.CursorRow());
}

}  // namespace
}  // namespace console
