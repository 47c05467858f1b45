/*
 * Checks that the bytes sent to a terminal reproduce the screen model. Table tests cover colour
 * numbers, glyphs and the cursor report; the others feed the renderer's output to PlayedTerminal,
 * a strict emulator with a grid, a scrolling region and a history. A test writes to the
 * ConsoleScreen, lets TerminalFrames append a frame to a string, plays that string and compares
 * the grid with the model. Where output is replayed, AppendStart comes before the first frame,
 * since it sets the scrolling region that later bytes count on, and AppendEnd undoes it.
 */
#include "console/terminal_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_screen.h"

namespace console {
namespace {

// Decodes the UTF-8 sequence at the start of `text` (no checks beyond the
// lead byte); returns its length.
std::size_t DecodeOne(std::string_view text, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t size = lead < 0x80   ? 1
                           : lead < 0xE0 ? 2
                           : lead < 0xF0 ? 3
                                         : 4;
  // The shifted mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for
  // three, 0x07 for four. For U+2502, sent as E2 94 82, the lead leaves 2, then 0x94 gives 0x94
  // and 0x82 gives 0x2502.
  code = size == 1 ? lead : lead & (0x7F >> size);
  for (std::size_t i = 1; i < size && i < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return size;
}

TEST(TerminalFramesTest, PaletteToSgr) {
  struct Row {
    int colour, foreground, background;
  };
  // The PC palette keeps blue in bit 0 and red in bit 2, SGR the reverse, so 1 becomes 34 and 4
  // becomes 31 while 2 and 5 keep their place. Colours from 8 up use the bright foregrounds
  // starting at 90.
  const Row kRows[] = {{0, 30, 40},  {1, 34, 44},  {2, 32, 42},  {3, 36, 46},
                       {4, 31, 41},  {5, 35, 45},  {6, 33, 43},  {7, 37, 47},
                       {8, 90, 40},  {9, 94, 44},  {10, 92, 42}, {11, 96, 46},
                       {12, 91, 41}, {14, 93, 43}, {15, 97, 47}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.colour);
    EXPECT_EQ(row.foreground, SgrForeground(row.colour));
    if (row.colour < 8) {
      EXPECT_EQ(row.background, SgrBackground(row.colour));
    }
  }
}

TEST(TerminalFramesTest, EveryByteIsAPrintableGlyph) {
  struct Row {
    unsigned char byte;
    const char* glyph;
  };
  const Row kRows[] = {{0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0A, "◙"},
                       {0x0D, "♪"}, {0x1B, "←"}, {0x1F, "▼"}, {'A', "A"},
                       {0x7F, "⌂"}, {0x80, "Ç"}, {0x9B, "¢"}, {0xB3, "│"},
                       {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(row.glyph, Cp437Glyph(row.byte));
  }
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    ASSERT_FALSE(glyph.empty());
    char32_t code = 0;
    EXPECT_EQ(glyph.size(), DecodeOne(glyph, code));
    EXPECT_GE(code, U' ');
    // U+0080 to U+009F are the C1 controls. U+009B, for one, can open a control sequence just like
    // ESC [, so byte 0x9B must come out as ¢, U+00A2.
    EXPECT_FALSE(code == 0x7F || (code >= 0x80 && code < 0xA0));
  }
}

TEST(TerminalFramesTest, FindsTheCursorReport) {
  struct Row {
    const char* reply;
    bool found;
    int row, column;
  };
  // The last complete report wins, text around it is ignored, and a half-received one after it
  // does no harm. A missing ESC, an empty number and row 0 are refused, as reports count from 1.
  const Row kRows[] = {
      {"\x1b[24;7R", true, 24, 7},        {"ab\x1b[3;80R", true, 3, 80},
      {"\x1b[1;1R\x1b[5;9R", true, 5, 9}, {"\x1b[5;9Rxy\x1b[2", true, 5, 9},
      {"\x1b[24;7", false, 0, 0},         {"\x1b[;7R", false, 0, 0},
      {"\x1b[0;1R", false, 0, 0},         {"24;7R", false, 0, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.reply + 1);
    int found_row = 0;
    int found_column = 0;
    EXPECT_EQ(row.found, ParseCursorReport(row.reply, found_row, found_column));
    EXPECT_EQ(row.row, found_row);
    EXPECT_EQ(row.column, found_column);
  }
}

// Plays the renderer's bytes on a grid, as a terminal would, and fails on
// anything it does not expect: an unknown sequence, a control byte, a write
// past the last column or onto a row outside the scrolling region. Rows that
// scroll off a region starting at the top go to the history, as on xterm.
class PlayedTerminal {
 public:
  PlayedTerminal(int rows, int columns, const std::string& before)
      : rows_(rows), columns_(columns), bottom_(rows) {
    // -1 stands for the terminal's default colour, which no palette number can equal, so untouched
    // text is told from text drawn in black.
    for (int i = 0; i < rows * columns; ++i) cells_.push_back({before, -1, -1});
  }

  void Play(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes[0] == '\x1b') {
        bytes.remove_prefix(Sequence(bytes));
      } else if (bytes[0] == '\n') {
        // A line feed on the region's last row scrolls, elsewhere it just moves down, and in
        // neither case does the column change.
        if (row_ == bottom_) {
          if (top_ == 1) {
            std::string row;
            for (int column = 1; column <= columns_; ++column) {
              row += At(1, column).glyph;
            }
            history_.push_back(row);
          }
          // Dropping the region's top row moves everything below it up, including rows under the
          // region; inserting at the region's last row pushes those back. With 12 columns and
          // region 1 to 5, cells 0 to 11 go, 12 new ones enter at 48, and row 6 is again at 60.
          cells_.erase(cells_.begin() + (top_ - 1) * columns_,
                       cells_.begin() + top_ * columns_);
          // The ? is neither a drawn blank nor the earlier text, so a row scrolled in and not
          // redrawn by the frame fails the comparison.
          cells_.insert(cells_.begin() + (bottom_ - 1) * columns_,
                        static_cast<std::size_t>(columns_), Cell{"?", -1, -1});
        } else {
          ++row_;
        }
        bytes.remove_prefix(1);
      } else {
        char32_t code = 0;
        const std::size_t size = DecodeOne(bytes, code);
        ASSERT_GE(code, U' ') << "control byte sent";
        // After a glyph in the last column, column_ is one past the width. That is allowed until
        // another glyph follows, because this grid does not wrap.
        ASSERT_LE(column_, columns_) << "write past the last column";
        ASSERT_TRUE(row_ >= top_ && row_ <= bottom_) << "row " << row_;
        cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] =
            {std::string(bytes.substr(0, size)), foreground_, background_};
        ++column_;
        bytes.remove_prefix(size);
      }
    }
  }

  struct Cell {
    std::string glyph;
    int foreground, background;
  };
  const Cell& At(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int bottom() const { return bottom_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  const std::vector<std::string>& history() const { return history_; }

 private:
  // Applies the sequence at the start of bytes and returns its length, so Play can drop it. The
  // checks are non-fatal because a function with a return value cannot use ASSERT; with no final
  // byte the whole rest is consumed, which ends the loop in Play.
  std::size_t Sequence(std::string_view bytes) {
    const std::size_t final_at = bytes.find_first_of("hlHmr");
    EXPECT_TRUE(bytes.size() > 2 && bytes[1] == '[' &&
                final_at != std::string_view::npos);
    if (final_at == std::string_view::npos) return bytes.size();
    const std::string body(bytes.substr(2, final_at - 2));
    const char final_byte = bytes[final_at];
    std::vector<int> numbers;
    std::size_t at = body[0] == '?' ? 1 : 0;
    while (at < body.size()) {
      std::size_t used = 0;
      numbers.push_back(std::stoi(body.substr(at), &used));
      at += used + 1;
    }
    if (body == "?25") {
      cursor_visible_ = final_byte == 'h';
    } else if (final_byte == 'H' && numbers.size() == 2) {
      row_ = numbers[0];
      column_ = numbers[1];
    } else if (final_byte == 'r') {
      // Setting the region also homes the cursor, as on real terminals, so the renderer has to
      // position it again before it draws elsewhere.
      top_ = numbers.empty() ? 1 : numbers[0];
      bottom_ = numbers.empty() ? rows_ : numbers[1];
      row_ = 1;
      column_ = 1;
    } else if (final_byte == 'm' && numbers == std::vector<int>{0}) {
      foreground_ = -1;
      background_ = -1;
    } else if (final_byte == 'm' && numbers.size() == 2) {
      // Inverse of the order PaletteToSgr checks. ESC [ 93;44 m gives 8 + 6 = 14 on 1, the numbers
      // the model was given.
      static constexpr int kPcFromSgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      const int foreground = numbers[0];
      foreground_ = foreground >= 90 ? 8 + kPcFromSgr[foreground - 90]
                                     : kPcFromSgr[foreground - 30];
      background_ = kPcFromSgr[numbers[1] - 40];
    } else {
      ADD_FAILURE() << "unexpected sequence " << body << final_byte;
    }
    return final_at + 1;
  }

  int rows_, columns_;
  int top_ = 1;
  int bottom_;
  int row_ = 1, column_ = 1;
  int foreground_ = -1, background_ = -1;
  bool cursor_visible_ = true;
  std::vector<Cell> cells_;
  std::vector<std::string> history_;
};

class TerminalFramesReplayTest : public testing::Test {
 protected:
  // The model's drawn cells are on the played terminal; the cells it never
  // drew still show what was there before the run.
  void ExpectSame() {
    for (int row = 1; row <= screen_.Rows(); ++row) {
      for (int column = 1; column <= screen_.Columns(); ++column) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
        const ConsoleCell& cell = screen_.Cell(row, column);
        const PlayedTerminal::Cell& shown = played_.At(row, column);
        if (!cell.drawn) {
          ASSERT_EQ("P", shown.glyph);
          continue;
        }
        ASSERT_EQ(Cp437Glyph(cell.byte), shown.glyph);
        ASSERT_EQ(cell.foreground, shown.foreground);
        ASSERT_EQ(cell.background, shown.background);
      }
    }
  }

  void Frame() {
    std::string out;
    frames_.AppendFrame(screen_, out);
    ASSERT_LE(out.size(), frames_.MaxBytes());
    played_.Play(out);
    ExpectSame();
  }

  // Started on the last row: the window scrolls up one at once.
  ConsoleScreen screen_{6, 12, 6, 3};
  TerminalFrames frames_{screen_};
  PlayedTerminal played_{6, 12, "P"};
};

TEST_F(TerminalFramesReplayTest, FramesBringTheTerminalToTheModel) {
  std::string out;
  frames_.AppendStart(out);
  played_.Play(out);
  EXPECT_FALSE(played_.cursor_visible());
  // Row 6 lies outside the region, so scrolling leaves the terminal's last row alone.
  EXPECT_EQ(5, played_.bottom());
  Frame();  // the start scroll alone: all of row 5 drawn blank
  screen_.SetColour(14, 1);
  screen_.WriteText("ab");
  Frame();
  screen_.SetColour(11);
  screen_.WriteText(std::string("x\x1b[2J\x01y", 7));
  screen_.WriteLine("twelve chars");  // fit rule, ends in the last column
  Frame();
  // Lines of 3 to 11 characters overflow the five-row window, with frames after the first, fifth
  // and ninth, so that one frame has to cover several scrolls.
  for (int i = 0; i < 9; ++i) {
    screen_.SetColour(i, i % 8);
    screen_.WriteLine(std::string(static_cast<std::size_t>(i + 3), 'a' + i));
    if (i % 4 == 0) Frame();
  }
  Frame();
  screen_.ClearWindow();
  screen_.WriteText("end");
  Frame();

  out.clear();
  frames_.AppendFrame(screen_, out);
  EXPECT_EQ("", out) << "nothing changed, nothing sent";

  frames_.AppendEnd(screen_, out);
  played_.Play(out);
  EXPECT_TRUE(played_.cursor_visible());
  EXPECT_EQ(6, played_.bottom());
  EXPECT_EQ(1, played_.row());
  EXPECT_EQ(4, played_.column());
  EXPECT_EQ(-1, played_.foreground()) << "the run's colours left set";
  EXPECT_EQ(-1, played_.background()) << "the run's colours left set";
  for (int column = 1; column <= 12; ++column) {
    EXPECT_EQ("P", played_.At(6, column).glyph) << column;
  }
}

// The rows above the cursor the run starts at hold what the operator saw;
// the first clear scrolls them into the history instead of erasing them,
// and the rows below stay where they are until then.
TEST(TerminalFramesTest, FirstClearKeepsTheEarlierScreenInTheHistory) {
  struct Row {
    int cursor_row, cursor_column;
    std::size_t kept;
  };
  // Rows above the cursor are kept, and the cursor's own row as well once its column is past 1:
  // 3,1 keeps two and 3,5 keeps three. From row 6 the five rows above are kept, the first of them
  // scrolled off by the start itself.
  const Row kRows[] = {{1, 1, 0}, {3, 1, 2}, {3, 5, 3},
                       {5, 1, 4}, {6, 1, 5}, {6, 9, 5}};
  const std::string earlier_row(12, 'P');
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.cursor_row) + "," +
                 std::to_string(row.cursor_column));
    ConsoleScreen screen(6, 12, row.cursor_row, row.cursor_column);
    TerminalFrames frames(screen);
    PlayedTerminal played(6, 12, "P");
    std::string out;
    frames.AppendStart(out);
    frames.AppendFrame(screen, out);
    played.Play(out);
    ASSERT_EQ(row.cursor_row == 6 ? 1u : 0u, played.history().size());
    EXPECT_EQ("P", played.At(1, 1).glyph);

    out.clear();
    screen.ClearWindow();
    screen.WriteLine("header");
    frames.AppendFrame(screen, out);
    screen.ClearWindow();  // a later clear erases the run's own rows
    frames.AppendFrame(screen, out);
    played.Play(out);
    EXPECT_EQ(std::vector<std::string>(row.kept, earlier_row),
              played.history());
    for (int r = 1; r <= 5; ++r) {
      for (int c = 1; c <= 12; ++c) {
        ASSERT_EQ(" ", played.At(r, c).glyph) << r << "," << c;
      }
    }
    EXPECT_EQ("P", played.At(6, 1).glyph);
  }
}

TEST_F(TerminalFramesReplayTest, NameBytesNeverReachTheTerminalRaw) {
  screen_.WriteText(std::string("\x1b[2J\x1b]0;t\x07\r\n", 13));
  std::string out;
  frames_.AppendFrame(screen_, out);
  // ESC alone cannot be banned, since the frame's own sequences start with it.
  EXPECT_EQ(std::string::npos, out.find("\x1b[2J"));
  EXPECT_EQ(std::string::npos, out.find('\x07'));
  EXPECT_EQ(std::string::npos, out.find('\r'));
  // ESC, bell, carriage return and line feed have turned into ←, •, ♪ and ◙.
  EXPECT_NE(std::string::npos, out.find("←[2J←]0;t•♪◙"));
}

}  // namespace
}  // namespace console
