/*
 * Calls the functions that draw a run's screens and checks what arrives on an 80-column cell grid,
 * on one too narrow for progress, and in a plain string. StartConsoleOnScreen or
 * StartConsoleOnStream chooses the target, the drawing calls take none themselves, and StopConsole
 * ends its use, so each test draws between the two. Grid tests compare text, colours and cursor;
 * string tests compare exact bytes.
 */
#include "console/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_screen.h"

namespace console {
namespace {

constexpr const char* kTitle =
    "KORVANTE v1.1 * RBBS/Vexo FMS Manager (c) KORVANTE contributors";

// Returns a new value on each call, so a test can change one field without affecting the others.
HeaderNames CopyModeConfig() {
  return {.ConfigFile = "KORVANTE.CFG",
          .InputFile = "C:\\BBS\\DIR1.DIR",
          .OutputFile = "C:\\BBS\\DIR1.NEW",
          .DLList = "C:\\BBS\\DLLIST.TXT",
          .in_place = false};
}

class ScreensTest : public testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test and runs TearDown before destroying it, so
  // screen_ still exists when StopConsole is called.
  void SetUp() override { StartConsoleOnScreen(screen_); }
  void TearDown() override { StopConsole(); }

  std::string Row(int row) const {
    std::string text = screen_.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // Checks from row 1 down, only as many rows as are given. Trailing blanks are trimmed first, so
  // a blank's colour needs ExpectColours.
  void ExpectRows(const std::vector<std::string>& rows) const {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 1));
      EXPECT_EQ(rows[i], Row(static_cast<int>(i) + 1));
    }
  }

  struct Colour {
    int row, column, foreground, background;
    char byte;
  };
  void ExpectColours(const std::vector<Colour>& cells) const {
    for (const Colour& want : cells) {
      SCOPED_TRACE(std::to_string(want.row) + "," +
                   std::to_string(want.column));
      const ConsoleCell& cell = screen_.Cell(want.row, want.column);
      EXPECT_EQ(want.byte, static_cast<char>(cell.byte));
      EXPECT_EQ(want.foreground, cell.foreground);
      EXPECT_EQ(want.background, cell.background);
    }
  }

  // Starts with the cursor in the middle of the window, so a header that did not go to the top
  // first would land on the wrong rows.
  ConsoleScreen screen_{25, 80, 20, 5};
};

TEST_F(ScreensTest, HeaderShowsTheRunsFiles) {
  DrawHeader(CopyModeConfig());
  // All 24 rows of the window are listed, so anything left below the header fails too.
  ExpectRows({kTitle,
              "",
              "Config File...... KORVANTE.CFG",
              "Input File....... C:\\BBS\\DIR1.DIR",
              "OutPut File...... C:\\BBS\\DIR1.NEW",
              "Data File........ C:\\BBS\\DLLIST.TXT",
              "",
              "(Press <ESC> to abort)",
              "",
              "SearchName    MatchName",
              std::string(26, '-'),
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              "",
              ""});
  // A label takes columns 1 to 11, its dots 12 to 17, and the blank in 18 has the dots' colour;
  // the value starts at 19. The last entry is where the cursor began: it must be cleared in 7 on
  // 0.
  ExpectColours({{1, 1, 15, 0, 'K'},
                 {1, 63, 15, 0, 's'},
                 {3, 1, 9, 0, 'C'},
                 {3, 11, 9, 0, 'e'},
                 {3, 12, 11, 0, '.'},
                 {3, 18, 11, 0, ' '},
                 {3, 19, 14, 0, 'K'},
                 {6, 19, 14, 0, 'C'},
                 {8, 1, 10, 0, '('},
                 {10, 1, 2, 0, 'S'},
                 {10, 15, 3, 0, 'M'},
                 {11, 26, 15, 0, '-'},
                 {20, 5, 7, 0, ' '}});
  EXPECT_EQ(12, screen_.CursorRow());
  EXPECT_EQ(1, screen_.CursorColumn());
  EXPECT_EQ(15, screen_.Foreground());
  EXPECT_FALSE(screen_.Cell(25, 1).drawn);

  // With in_place set the output row shows the input file's name, although OutputFile still holds
  // DIR1.NEW.
  HeaderNames in_place = CopyModeConfig();
  in_place.in_place = true;
  DrawHeader(in_place);
  EXPECT_EQ("OutPut File...... C:\\BBS\\DIR1.DIR", Row(5));
}

TEST_F(ScreensTest, LongConfigNameStartsTheNextRow) {
  // A value starting at column 19 has 62 columns. The 60-character name ends at 78 and stays; the
  // 63-character one would end at 81, so it moves whole to row 4 and pushes every later row down
  // by one.
  const std::string name60(60, 'N');
  const std::string name63(63, 'N');
  HeaderNames config = CopyModeConfig();
  config.ConfigFile = name60;
  DrawHeader(config);
  EXPECT_EQ("Config File...... " + name60, Row(3));
  EXPECT_EQ("Input File....... C:\\BBS\\DIR1.DIR", Row(4));
  EXPECT_EQ(std::string(26, '-'), Row(11));

  config.ConfigFile = name63;
  DrawHeader(config);
  ExpectRows({kTitle, "", "Config File......", name63,
              "Input File....... C:\\BBS\\DIR1.DIR",
              "OutPut File...... C:\\BBS\\DIR1.NEW",
              "Data File........ C:\\BBS\\DLLIST.TXT", "",
              "(Press <ESC> to abort)", "", "SearchName    MatchName",
              std::string(26, '-'), ""});
  ExpectColours({{3, 18, 11, 0, ' '}, {4, 1, 14, 0, 'N'}, {4, 63, 14, 0, 'N'}});
  EXPECT_EQ(13, screen_.CursorRow());
}

TEST_F(ScreensTest, MissingFileMessageKeepsRedOnItsNewRows) {
  ClearWindow();
  ShowDataFileMissing("DL.TXT");
  EXPECT_EQ(" ERROR! DATA File DL.TXT Not Found!", Row(2));
  // The message ends in a blank at column 36 that is red as well; Row trims it, so only the cell
  // shows it. Column 37 is back to 7 on 0.
  ExpectColours({{2, 1, 15, 4, ' '}, {2, 36, 15, 4, ' '}, {2, 37, 7, 0, ' '}});
  EXPECT_EQ(3, screen_.CursorRow());

  // The opening words take 27 columns, so 70 more would end at 97 and the name gets its own row.
  // The closing 12 characters would then end at 82, so they move too, and each piece keeps its red
  // background.
  const std::string name(70, 'L');
  ClearWindow();
  ShowConfigMissing(name);
  ExpectRows({"", " ERROR! Configuration File", name, " Not Found!", ""});
  ExpectColours({{2, 27, 15, 4, ' '},
                 {3, 1, 15, 4, 'L'},
                 {3, 70, 15, 4, 'L'},
                 {4, 1, 15, 4, ' '},
                 {4, 12, 15, 4, ' '},
                 {4, 13, 7, 0, ' '}});
  EXPECT_EQ(5, screen_.CursorRow());
  EXPECT_EQ(1, screen_.CursorColumn());
  EXPECT_EQ(7, screen_.Foreground());
  EXPECT_EQ(0, screen_.Background());
}

TEST_F(ScreensTest, ProgressLineOverwritesItself) {
  DrawHeader(CopyModeConfig());
  ShowTraceLines("C:\\BBS\\DLLIST.$$$", "C:\\BBS\\DLLIST.TXT");
  // Names come padded to 13 columns. A shorter name therefore covers the whole of the one before
  // it, as BBB does here over FIRST.
  ShowSearchName("FIRST   .ZIP ");
  ShowComparedName("AAAAAAAA.ZIP ");
  ShowComparedName("FIRST   .ZIP ");
  ShowSearchName("SECOND  .ARC ");
  ShowComparedName("BBB     .LZH ");
  EXPECT_EQ("WorkDLList$=C:\\BBS\\DLLIST.$$$", Row(12));
  EXPECT_EQ("DLList$=C:\\BBS\\DLLIST.TXT", Row(13));
  EXPECT_EQ("SECOND  .ARC  BBB     .LZH", Row(14));
  EXPECT_EQ("", Row(15));
  ExpectColours({{12, 1, 15, 0, 'W'},
                 {14, 1, 10, 0, 'S'},
                 {14, 13, 10, 0, ' '},
                 {14, 14, 7, 0, ' '},
                 {14, 15, 11, 0, 'B'},
                 {14, 27, 11, 0, ' '}});
  EXPECT_EQ(14, screen_.CursorRow());
  // The search name fills columns 1 to 13, a blank 14, and the compared name 15 to 27. No line end
  // follows, so the next update can overwrite the same row.
  EXPECT_EQ(28, screen_.CursorColumn());
}

// Its writes would start new rows and scroll the window on every name.
TEST(NarrowScreenTest, ProgressLineIsLeftOutBelow27Columns) {
  // The progress line needs 13 + 1 + 13 = 27 columns, so 26 is the widest screen that must leave
  // it out.
  ConsoleScreen screen(25, 26, 5, 1);
  StartConsoleOnScreen(screen);
  ShowSearchName("FIRST   .ZIP ");
  ShowComparedName("FIRST   .ZIP ");
  StopConsole();
  EXPECT_EQ(5, screen.CursorRow());
  EXPECT_EQ(1, screen.CursorColumn());
  EXPECT_EQ(0u, screen.ScrollCount());
}

class StreamScreensTest : public testing::Test {
 protected:
  // The tests read stream_ before TearDown, so output has to be in the string without waiting for
  // StopConsole.
  void SetUp() override { StartConsoleOnStream(stream_); }
  void TearDown() override { StopConsole(); }
  std::string stream_;
};

TEST_F(StreamScreensTest, UsageScreenBytes) {
  ShowUsage();
  EXPECT_EQ(std::string("\r\n") + kTitle +
                "\r\nUSEAGE:\r\n"
                "KORVANTE filename.ext      (filename.ext = KORVANTE config "
                "file)\r\n",
            stream_);
}

TEST_F(StreamScreensTest, MessagesStayOnOneLine) {
  const std::string long_name(70, 'L');
  // The name's two trailing blanks are kept, which gives three before "Not Found!". On an
  // 80-column screen this message would break into rows; a stream has no width, so it stays whole.
  ShowConfigMissing(long_name + "  ");
  ShowDataFileMissing("C:\\BBS\\DL.TXT");
  EXPECT_EQ("\r\n ERROR! Configuration File " + long_name +
                "   Not Found! \r\n"
                "\r\n ERROR! DATA File C:\\BBS\\DL.TXT Not Found! \r\n",
            stream_);
}

TEST_F(StreamScreensTest, HeaderAndTraceLinesWithoutProgress) {
  DrawHeader(CopyModeConfig());
  ShowTraceLines("DLLIST.$$$", "DLLIST.TXT");
  ShowSearchName("FIRST   .ZIP ");
  ShowComparedName("FIRST   .ZIP ");
  // On a screen four columns separate the two headings, but the stream gets no bytes for that gap.
  // The text ends with the DLList$ line because the two progress calls add nothing.
  EXPECT_EQ(std::string(kTitle) +
                "\r\n\r\n"
                "Config File...... KORVANTE.CFG\r\n"
                "Input File....... C:\\BBS\\DIR1.DIR\r\n"
                "OutPut File...... C:\\BBS\\DIR1.NEW\r\n"
                "Data File........ C:\\BBS\\DLLIST.TXT\r\n"
                "\r\n(Press <ESC> to abort)\r\n\r\n"
                "SearchNameMatchName\r\n" +
                std::string(26, '-') +
                "\r\nWorkDLList$=DLLIST.$$$\r\nDLList$=DLLIST.TXT\r\n",
            stream_);
  EXPECT_EQ(std::string::npos, stream_.find('\x1b'));
}

}  // namespace
}  // namespace console
