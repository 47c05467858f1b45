// End-to-end runs of the built binary on small boards. Standard output is a
// pipe, so the redirected form of the screens is checked byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

// Copy mode at width 46 makes descriptions wider than the board reads.
constexpr char kWideNote[] =
    "korvante: FILES.NEW: a width of 46 gives descriptions of 51 characters "
    "with the count column; the board software reads description widths up "
    "to 46 only (a width of 41 or less)\n";

// Shared by the header screen and the usage text, which both print this line.
constexpr char kTitle[] =
    "KORVANTE v1.1 * RBBS/Vexo FMS Manager (c) KORVANTE contributors";

// The names appear as the caller passes them, so a test can pin the spelling the program shows,
// such as dir1.dir for a name configured in lower case. The result stops after the dashes; callers
// add the Trace blocks and the final CR LF.
std::string HeaderScreen(std::string_view config, std::string_view input,
                         std::string_view output, std::string_view list) {
  return std::string(kTitle) + kCrLf + kCrLf + "Config File...... " +
         std::string(config) + kCrLf + "Input File....... " +
         std::string(input) + kCrLf + "OutPut File...... " +
         std::string(output) + kCrLf + "Data File........ " +
         std::string(list) + kCrLf + kCrLf + "(Press <ESC> to abort)" + kCrLf +
         kCrLf + "SearchNameMatchName" + kCrLf + std::string(26, '-') + kCrLf;
}

// The program prints this pair of lines once for each directory file it handles with a list, so a
// chain of three files needs three of them and a run without a list none.
std::string Trace(std::string_view work, std::string_view list) {
  return "WorkDLList$=" + std::string(work) + kCrLf +
         "DLList$=" + std::string(list) + kCrLf;
}

class KorvanteTest : public BoardTest {
 protected:
  // With no arguments given, the run gets KORVANTE.CFG as its tail, so tests that call Run() must
  // write their configuration under that name.
  RunResult Run(std::vector<std::string> args = {"KORVANTE.CFG"},
                RunOptions options = {}) {
    return RunKorvante(dir_.path(), args, options);
  }
  // Asserts an error exit that changed no file of the folder.
  void ExpectErrorExitChangingNothing(const std::string& error_part) {
    // Both snapshots are taken around the run itself, so the caller must have finished writing
    // files and setting permissions before calling this.
    const auto before = dir_.Snapshot();
    const RunResult result = Run();
    EXPECT_EQ(1, result.exit_status) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(error_part)) << result.err;
    const auto after = dir_.Snapshot();
    EXPECT_EQ(before, after);
  }
};

TEST_F(KorvanteTest, CopyModeStampsListedCountsIntoTheNewColumn) {
  Write("KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW"));
  // Copy lines have 82 characters and no count column. The run inserts 5 characters at offset 79,
  // which gives 87, the length of an in-place line at the same width of 46.
  Write("FILES.DIR", Header("Files", 82) + CopyLine("GAME.ZIP") +
                         CopyLine("\\ comment") + CopyLine(" continued") +
                         CopyLine("TOOL.ARJ") + CopyLine("game.zip") +
                         CopyLine("HALF.ZIP"));
  // The list covers three kinds of count: 12 becomes "00012", 1.5 keeps its point as "001.5", and
  // 0 becomes "00000". The lower-case game.zip matches no entry and also gets "00000", while the
  // comment and continuation lines get a lone point.
  Write("DLLIST.TXT", "GAME.ZIP,12\r\nHALF.ZIP,1.5\r\nTOOL.ARJ,0\r\n");
  const RunResult result = Run();
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(kWideNote, result.err);
  // The line is taken by value, so the insert changes a copy and the lambda returns that copy.
  auto stamped = [](std::string line, std::string_view count) {
    return line.insert(79, count);
  };
  // The header keeps its bytes together and gains blanks at its end.
  EXPECT_EQ(Header("Files", 87) + stamped(CopyLine("GAME.ZIP"), "00012") +
                stamped(CopyLine("\\ comment"), "    .") +
                stamped(CopyLine(" continued"), "    .") +
                stamped(CopyLine("TOOL.ARJ"), "00000") +
                stamped(CopyLine("game.zip"), "00000") +
                stamped(CopyLine("HALF.ZIP"), "001.5"),
            Read("FILES.NEW"));
  EXPECT_EQ(
      HeaderScreen("KORVANTE.CFG", "FILES.DIR", "FILES.NEW", "DLLIST.TXT") +
          Trace("DLLIST.$$$", "DLLIST.TXT") + kCrLf,
      result.out);
  EXPECT_FALSE(Exists("DLLIST.$$$"));
  // With standard output going to a pipe, no escape sequence for screen control may appear in it.
  EXPECT_EQ(std::string::npos, result.out.find('\x1b'));
}

TEST_F(KorvanteTest, CopyModeWithoutListAndOverAStaleLongerOutput) {
  Write("KORVANTE.CFG", Config("FILES.DIR", "none", "FILES.NEW"));
  Write("FILES.DIR", CopyLine("A.ZIP") + CopyLine("\\B"));
  // The new output is two lines of 89 bytes, 178 in all, so an output file that was overwritten
  // but not cut would still end in Q bytes and fail the comparison.
  Write("FILES.NEW", std::string(1000, 'Q'));
  const RunResult result = Run();
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(CopyLine("A.ZIP").insert(79, "00000") +
                CopyLine("\\B").insert(79, "    ."),
            Read("FILES.NEW"));
  // With "none" as the list there is no work file to report, so the final CR LF follows the header
  // directly.
  EXPECT_EQ(
      HeaderScreen("KORVANTE.CFG", "FILES.DIR", "FILES.NEW", "none") + kCrLf,
      result.out);
}

TEST_F(KorvanteTest, InPlaceAddsToTheCountsOfAThreeFileChain) {
  // The names are configured in lower case while the files on disk are in upper case. The header
  // screen repeats the configured spelling, but the trace lines show the list in upper case.
  Write("KORVANTE.CFG", Config("dir1.dir", "dllist.txt"));
  Write("DIR1.DIR", Header("Uploads CH(DIR2.DIR) more") +
                        Line("A.ZIP", "00030") + Line("B.ZIP", "    .") +
                        Line(" B.ZIP continued"));
  Write("DIR2.DIR", Header("Games CH(DIR3.DIR)") + Line("A.ZIP", "00001"));
  Write("DIR3.DIR", Header("Last") + Line("C.ZIP", "00100") + Line("D.ZIP"));
  // The first entry of a name wins; the name is matched with its case.
  Write("DLLIST.TXT",
        "A.ZIP,7\r\nB.ZIP , 5\r\nC.ZIP\r\n99\r\nA.ZIP,1000\r\nd.zip,3\r\n");
  Write("DLLIST.$$$", std::string(400, 'S'));  // stale, longer work file
  const RunResult result = Run();
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("Uploads CH(DIR2.DIR) more") + Line("A.ZIP", "00037") +
                Line("B.ZIP", "00005") + Line(" B.ZIP continued"),
            Read("DIR1.DIR"));
  EXPECT_EQ(Header("Games CH(DIR3.DIR)") + Line("A.ZIP", "00008"),
            Read("DIR2.DIR"));
  EXPECT_EQ(Header("Last") + Line("C.ZIP", "00199") + Line("D.ZIP"),
            Read("DIR3.DIR"));
  EXPECT_EQ(HeaderScreen("KORVANTE.CFG", "dir1.dir", "dir1.dir", "dllist.txt") +
                Trace("DLLIST.$$$", "DLLIST.TXT") +
                Trace("DLLIST.$$$", "DLLIST.TXT") +
                Trace("DLLIST.$$$", "DLLIST.TXT") + kCrLf,
            result.out);
  // The work file and the temporary copy of every chained file must be gone, including the work
  // file that was already there before the run.
  for (const char* gone : {"DLLIST.$$$", "DIR1.$$$", "DIR2.$$$", "DIR3.$$$"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
}

TEST_F(KorvanteTest, ChainMarkersThatEndTheChain) {
  // An empty name, a marker without its closing parenthesis, and no marker at all. Each ends the
  // chain after DIR1.DIR without being an error, so the status stays 0 and A.ZIP is still counted
  // there.
  for (const char* marker : {"CH()", "CH(DIR2.DIR", "no marker"}) {
    SCOPED_TRACE(marker);
    // Each marker gets a folder of its own, because DIR1.DIR is changed by the run and would carry
    // its count into the next round.
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\n");
    WriteFile(folder / "DIR1.DIR", Header(marker) + Line("A.ZIP"));
    // A chain that went on would stamp this file too.
    WriteFile(folder / "DIR2.DIR", Header("Next") + Line("A.ZIP"));
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(0, result.exit_status) << result.err;
    EXPECT_EQ(Header(marker) + Line("A.ZIP", "00001"),
              ReadFile(folder / "DIR1.DIR"));
    EXPECT_EQ(Header("Next") + Line("A.ZIP"), ReadFile(folder / "DIR2.DIR"));
  }
}

TEST_F(KorvanteTest, MissingChainedFileEndsBeforeTheEarlierFiles) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", Header("CH(DIR2.DIR)") + Line("A.ZIP"));
  Write("DLLIST.TXT", "A.ZIP,4\r\n");
  const RunResult result = Run();
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(
      "korvante: open: DIR2.DIR: file not found (named by CH() in "
      "DIR1.DIR)\n",
      result.err);
  // DIR1.DIR comes first in the chain, yet it must not have its 4 added: the whole chain has to be
  // found before the first file is replaced. Otherwise a second run, after the missing file is
  // restored, would count the downloads twice.
  EXPECT_EQ(Header("CH(DIR2.DIR)") + Line("A.ZIP"), Read("DIR1.DIR"));
}

TEST_F(KorvanteTest, ChainThatComesBackCountsEachFileOnce) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", Header("CH(DIR2.DIR)") + Line("A.ZIP"));
  // The way back is spelled ./dir1.dir, not DIR1.DIR, so comparing the names as text would miss
  // the loop. A second visit would turn 00004 into 00008.
  Write("DIR2.DIR", Header("CH(./dir1.dir)") + Line("A.ZIP"));
  Write("DLLIST.TXT", "A.ZIP,4\r\n");
  const RunResult result = Run();
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("CH(DIR2.DIR)") + Line("A.ZIP", "00004"), Read("DIR1.DIR"));
  EXPECT_EQ(Header("CH(./dir1.dir)") + Line("A.ZIP", "00004"),
            Read("DIR2.DIR"));
}

TEST_F(KorvanteTest, StartUpMessagesEndWithStatusTwo) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool write_config;
    std::string want_out;
    // Only the start is compared, because the message goes on with the path of a temporary folder
    // that differs from run to run.
    std::string want_err_start;  // the one line on standard error
  };
  const std::string usage =
      std::string(kCrLf) + kTitle + kCrLf + "USEAGE:" + kCrLf +
      "KORVANTE filename.ext      (filename.ext = KORVANTE config file)" +
      kCrLf;
  const Row kRows[] = {
      {"no tail, no default",
       {},
       false,
       usage,
       "korvante: configuration file: KORVANTE.CFG: not found at /"},
      {"blank tail falls back",
       {"  "},
       false,
       usage,
       "korvante: configuration file: KORVANTE.CFG: not found at /"},
      {"named config missing",
       {"other.cfg"},
       true,
       std::string(kCrLf) + " ERROR! Configuration File OTHER.CFG Not Found! " +
           kCrLf,
       "korvante: configuration file: OTHER.CFG: not found at /"},
      {"list missing",
       {},
       true,
       std::string(kCrLf) + " ERROR! DATA File  NONE Not Found! " + kCrLf,
       "korvante: download list: \" NONE\": not found at /"},
  };
  // In the last row the list is " NONE" with a leading blank. That is not the word that means no
  // list, so it is looked up as a file and reported with the blank kept, which is why two spaces
  // stand before NONE in the screen text.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.write_config) {
      WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", " NONE"));
      WriteFile(folder / "DIR1.DIR", Line("A.ZIP"));
    }
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), row.args);
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ(row.want_out, result.out);
    EXPECT_EQ(row.want_err_start,
              result.err.substr(0, row.want_err_start.size()));
    // Exactly one line end on standard error: the whole message has to stay on one line, whatever
    // follows the compared start.
    EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n'));
    EXPECT_EQ(before, folder.Snapshot());
  }
}

TEST_F(KorvanteTest, LowerCaseTailIsLookedUpInUpperCase) {
  Write("KORVANTE.CFG", Config("FILES.DIR", "NONE", "FILES.NEW"));
  Write("FILES.DIR", CopyLine("A.ZIP"));
  // The file on disk is KORVANTE.CFG, and the header screen must show the upper-case name that was
  // looked up instead of the tail as typed.
  const RunResult result = Run({"korvante.cfg"});
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_TRUE(Exists("FILES.NEW"));
  EXPECT_NE(std::string::npos,
            result.out.find("Config File...... KORVANTE.CFG\r\n"))
      << result.out;
}

TEST_F(KorvanteTest, WidthAndFirstLineChooseTheMode) {
  struct Row {
    const char* width;
    std::size_t line_length;  // of every directory line, CR LF excluded
    int status;
    bool copy_output;  // the copy-mode output file is written
  };
  // The rounded width W and the line length decide together: W + 36 selects copy mode and W + 41
  // in-place mode, and other lengths end with an error. A half goes to the even neighbour, so 46.5
  // becomes 46 and fits 87, while 47.5 becomes 48 and needs 48 + 41 = 89 characters, or 91 bytes
  // with CR LF.
  const Row kRows[] = {
      {"46", 82, 0, true},     // W + 36: copy
      {" 46", 87, 0, false},   // W + 41: in place
      {"46.5", 87, 0, false},  // halves go to the even neighbour: 46
      {"46", 83, 1, false},    // W + 37: would end output lines in CR NUL
      {"47.5", 87, 1, false},  // 48: in place, but the layout needs 91 bytes
      {"46", 80, 1, false},    // copy input layout does not fit
      {"46", 85, 1, false},    // in-place layout does not fit
      {"99999", 82, 1, false}, {"-1", 87, 1, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.width) + " / " +
                 std::to_string(row.line_length));
    TempFolder folder;
    // A count where width 46 puts it in place, blanks where copy mode
    // looks for one.
    const std::string line =
        Pad(Pad("A.ZIP", 79) + "12345", row.line_length) + kCrLf;
    WriteFile(folder / "KORVANTE.CFG",
              Config("DIR1.DIR", "NONE", "OUT.DIR", row.width));
    WriteFile(folder / "DIR1.DIR", line + line);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    // Copy mode at width 46 succeeds but still writes the note about wide descriptions, so
    // standard error is not empty there. In the other rows it holds text exactly when the run
    // fails.
    if (row.copy_output) {
      EXPECT_EQ(0u, result.err.rfind("korvante: OUT.DIR: a width of 46 ", 0))
          << result.err;
    } else {
      EXPECT_EQ(row.status != 0, !result.err.empty());
    }
    // The list is NONE, so even a successful in-place run must leave the directory's bytes as they
    // were, with the 12345 still in its column.
    EXPECT_EQ(line + line, ReadFile(folder / "DIR1.DIR"));
    EXPECT_EQ(row.copy_output, fs::exists(folder / "OUT.DIR"));
    // Built into a std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(row.width) == "99999") {
      EXPECT_EQ(
          "korvante: width: KORVANTE.CFG: 99999 is outside -32768 to 32767\n",
          result.err);
    }
    // The message solves both rules for a length of 83: 83 - 41 = 42 for in place and 83 - 36 = 47
    // for copy mode.
    if (row.line_length == 83) {
      EXPECT_EQ(
          "korvante: columns: DIR1.DIR: lines of 83 bytes do not fit width "
          "46; they fit width 42 in place, 47 in copy mode (the width is "
          "line 2 of KORVANTE.CFG)\n",
          result.err);
    }
  }
}

TEST_F(KorvanteTest, BadConfigurationAndListsEndThroughTheErrorExit) {
  struct Row {
    const char* name;
    std::string config;
    std::string list;
  };
  // The first configuration stops after directory, width and list and lacks its fourth line. The
  // two bad lists each leave an item without a partner: a name with no count, and an empty line
  // that is read as one more item. The last row names no directory file at all.
  const Row kRows[] = {
      {"three-line configuration",
       std::string("DIR1.DIR\r\n46\r\nDLLIST.TXT\r\n"), "A.ZIP,1\r\n"},
      {"odd number of items", Config("DIR1.DIR", "DLLIST.TXT"),
       "A.ZIP,1\r\nB.ZIP\r\n"},
      {"empty line after the last pair", Config("DIR1.DIR", "DLLIST.TXT"),
       "A.ZIP,1\r\n\r\n"},
      {"empty directory file name", Config("", "DLLIST.TXT"), "A.ZIP,1\r\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", row.config);
    WriteFile(folder / "DLLIST.TXT", row.list);
    const std::string directory = Header("Files") + Line("A.ZIP", "00002");
    WriteFile(folder / "DIR1.DIR", directory);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
    EXPECT_EQ('\n', result.err.back());
    // DIR1.DIR holds a count of 2 for A.ZIP and the lists offer 1 more, so a run that updated the
    // file before noticing the error would show 00003 here.
    EXPECT_EQ(directory, ReadFile(folder / "DIR1.DIR"));
  }
}

TEST_F(KorvanteTest, CountsThatDoNotFitEndTheRun) {
  {
    Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    // 99999 is the largest whole number that five characters hold. Adding 1 gives 100000, six
    // characters, and the run must end instead of cutting or wrapping the count.
    const std::string directory = Line("A.ZIP", "99999");
    Write("DIR1.DIR", directory);
    Write("DLLIST.TXT", "A.ZIP,1\r\n");
    const RunResult result = Run();
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(
        "korvante: count of A.ZIP in DIR1.DIR does not fit its column: 100000 "
        "(the count column holds 5 characters)\n",
        result.err);
    EXPECT_EQ(directory, Read("DIR1.DIR"));
  }
  {
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("F.DIR", "L.TXT", "F.NEW"));
    WriteFile(folder / "F.DIR", CopyLine("A.ZIP"));
    // The count is three blanks. They are trimmed before the check, so the message quotes an empty
    // text and shows the pair as "A.ZIP,".
    WriteFile(folder / "L.TXT", "A.ZIP,   \r\n");
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(
        "korvante: count: L.TXT: \"\" is not a count of downloads, in the "
        "pair A.ZIP,\n",
        result.err);
  }
}

TEST_F(KorvanteTest, ShortLastRecordIsNeverPadded) {
  const std::string body = Header("Files") + Line("A.ZIP", "00001");
  std::string last_line = Line("B.ZIP", "00002");
  // Takes off the CR LF, which leaves a last record of 87 bytes where the others have 89.
  last_line.resize(last_line.size() - 2);
  struct Row {
    const char* name;
    std::string tail;
    std::string want_tail;
  };
  // The short line is still a record, so its count goes from 2 to 12, but no CR LF may be added to
  // it. A lone Ctrl-Z, the old end-of-file mark, is no record and has to come through unchanged.
  const Row kRows[] = {
      {"line without CR LF", last_line,
       Line("B.ZIP", "00012").substr(0, last_line.size())},
      {"Ctrl-Z", "\x1A", "\x1A"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\nB.ZIP,10\r\n");
    WriteFile(folder / "DIR1.DIR", body + row.tail);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(0, result.exit_status) << result.err;
    EXPECT_EQ(Header("Files") + Line("A.ZIP", "00002") + row.want_tail,
              ReadFile(folder / "DIR1.DIR"));
  }
  // Copy mode: the last line gains its count column, the tail stays as is.
  std::string copy_last = CopyLine("B.ZIP");
  copy_last.resize(copy_last.size() - 2);
  for (const std::string& tail : {copy_last, std::string("\x1A")}) {
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("F.DIR", "L.TXT", "F.NEW"));
    WriteFile(folder / "L.TXT", "B.ZIP,10\r\n");
    WriteFile(folder / "F.DIR", CopyLine("A.ZIP") + tail);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(0, result.exit_status) << result.err;
    // A tail of one byte is the Ctrl-Z and is copied as it is. The other tail is a copy line of 82
    // characters without CR LF, long enough to take its count at offset 79.
    const std::string want_tail =
        tail.size() == 1 ? tail : std::string(tail).insert(79, "00010");
    EXPECT_EQ(CopyLine("A.ZIP").insert(79, "00000") + want_tail,
              ReadFile(folder / "F.NEW"));
  }
}

TEST_F(KorvanteTest, MoreThan32767Records) {
  // 40000 records lie beyond the largest signed 16-bit number, 32767, so a record number kept in
  // 16 bits would overflow before the last line is reached.
  constexpr int kLines = 40000;
  std::string directory;
  directory.reserve(kLines * 89);
  for (int i = 0; i < kLines; ++i) {
    directory += Line("F" + std::to_string(i) + ".ZIP", "00001");
  }
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", directory);
  // Names the last record and the first, in the reverse of their order in the directory. Each
  // record starts with a count of 1, so they end at 3 and 4.
  Write("DLLIST.TXT", "F39999.ZIP,2\r\nF0.ZIP,3\r\n");
  const RunResult result = Run();
  ASSERT_EQ(0, result.exit_status) << result.err;
  const std::string after = Read("DIR1.DIR");
  ASSERT_EQ(directory.size(), after.size());
  EXPECT_EQ(Line("F0.ZIP", "00004"), after.substr(0, 89));
  EXPECT_EQ(Line("F39999.ZIP", "00003"), after.substr(39999 * 89));
  // The 39998 records between the two must be untouched. They start at byte 89 and each takes 89
  // bytes, so one wrongly computed offset would show up here.
  EXPECT_EQ(directory.substr(89, 39998 * 89), after.substr(89, 39998 * 89));
}

TEST_F(KorvanteTest, NamesOfOneHostFileInTwoRolesEndBeforeAnyWrite) {
  struct Row {
    const char* name;
    std::string config;
    std::string directory_name;
  };
  // Temporary names come from replacing the extension with $$$. DIR1.$$$ therefore maps onto
  // itself, and FILES.DIR and FILES.TXT both map to FILES.$$$. In the third row the names differ
  // in case only, and the program finds the same host file for both.
  const Row kRows[] = {
      {"directory is its own temporary copy", Config("DIR1.$$$", "NONE"),
       "DIR1.$$$"},
      {"work file is the temporary copy", Config("FILES.DIR", "FILES.TXT"),
       "FILES.DIR"},
      {"output file is the input", Config("FILES.DIR", "NONE", "files.dir"),
       "FILES.DIR"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", row.config);
    WriteFile(folder / "FILES.TXT", "A.ZIP,1\r\n");
    // The lower-case spelling occurs in the third row's configuration alone, so it tells which row
    // needs lines in the copy layout. With the wrong layout the run would end over the line length
    // and not reach the check for equal files.
    const bool copy_mode = row.config.find("files.dir") != std::string::npos;
    WriteFile(folder / row.directory_name,
              copy_mode ? CopyLine("A.ZIP") : Line("A.ZIP"));
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_NE(std::string::npos, result.err.find("is the same file as"))
        << result.err;
    EXPECT_EQ(before, folder.Snapshot());
  }
}

TEST_F(KorvanteTest, ReadOnlyDirectoryIsRefusedWithNothingWritten) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", Line("A.ZIP"));
  Write("DLLIST.TXT", "A.ZIP,1\r\n");
  // Takes the write permission from owner, group and others alike. The program has to refuse such
  // a file, although replacing a file by renaming needs write permission on the folder, not on the
  // file itself.
  fs::permissions(dir_ / "DIR1.DIR", fs::perms::owner_read |
                                         fs::perms::group_read |
                                         fs::perms::others_read);
  ExpectErrorExitChangingNothing("read-only");
}

TEST_F(KorvanteTest, FullDiskDuringTheCopyLeavesTheDirectoryAlone) {
  std::string directory;
  // Twenty lines of 89 bytes make 1780 bytes, well over the limit of 500 set below, so the
  // temporary copy breaks off partway. The directory itself must not have been touched by then.
  for (int i = 0; i < 20; ++i) directory += Line("F" + std::to_string(i));
  Write("KORVANTE.CFG", Config("DIR1.DIR", "NONE"));
  Write("DIR1.DIR", directory);
  RunOptions options;
  options.file_size_limit = 500;
  const RunResult result = Run({"KORVANTE.CFG"}, options);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ("korvante: copy: DIR1.DIR: copy failed: no space left on device\n",
            result.err);
  EXPECT_EQ(directory, Read("DIR1.DIR"));
}

TEST_F(KorvanteTest, ReplacementKeepsNameModeLinkAndTakesTheCopysTime) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  // The configuration says DIR1.DIR and the file is dir1.dir. The replacement must take the name
  // found on disk, or the folder listing below would show a changed name or a second file.
  Write("dir1.dir", Header("CH(DIR2.DIR)") + Line("A.ZIP"));
  fs::create_directory(dir_ / "real");
  Write("real/d2.dir", Line("A.ZIP"));
  // The chain reaches the second file through a symbolic link. The update has to go to the file
  // behind it, since renaming a new file over the link would turn the link into a plain file and
  // leave real/d2.dir with its old count.
  fs::create_symlink("real/d2.dir", dir_ / "DIR2.DIR");
  Write("DLLIST.TXT", "A.ZIP,1\r\n");
  chmod((dir_ / "dir1.dir").c_str(), 0640);
  // An old time is set on purpose: if the replacement copied the original's time along with its
  // mode, the check against the start of the run would fail.
  const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001
  utimensat(AT_FDCWD, (dir_ / "dir1.dir").c_str(), old_times, 0);
  const auto started = fs::file_time_type::clock::now();

  const RunResult result = Run();
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("CH(DIR2.DIR)") + Line("A.ZIP", "00001"), Read("dir1.dir"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a directory is iterated is unspecified, so the names are sorted; upper case
  // sorts before lower case. The list must match exactly: KORVANTE.HST comes from the run, and no
  // $$$ file may remain.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"DIR2.DIR", "DLLIST.TXT", "KORVANTE.CFG",
                                      "KORVANTE.HST", "dir1.dir", "real"}),
            names);
  struct stat status {};
  ASSERT_EQ(0, stat((dir_ / "dir1.dir").c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  // The two seconds allow for a file system whose times are coarse or lag a little behind the
  // clock.
  EXPECT_GE(fs::last_write_time(dir_ / "dir1.dir") + std::chrono::seconds(2),
            started);
  EXPECT_TRUE(fs::is_symlink(dir_ / "DIR2.DIR"));
  EXPECT_EQ(Line("A.ZIP", "00001"), Read("real/d2.dir"));
}

TEST_F(KorvanteTest, HardLinkAtTheTemporaryNameIsNotWrittenThrough) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", Line("A.ZIP"));
  Write("DLLIST.TXT", "A.ZIP,1\r\n");
  Write("victim1", "precious");
  Write("victim2", "precious too");
  // Opening an existing temporary name and cutting it to zero length would empty the file that
  // shares its data. The run must remove the name and create a new file, so the victims keep their
  // bytes and the run still succeeds, unlike with a symbolic link at the same place.
  fs::create_hard_link(dir_ / "victim1", dir_ / "DIR1.$$$");
  fs::create_hard_link(dir_ / "victim2", dir_ / "DLLIST.$$$");
  const RunResult result = Run();
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ("precious", Read("victim1"));
  EXPECT_EQ("precious too", Read("victim2"));
  EXPECT_EQ(Line("A.ZIP", "00001"), Read("DIR1.DIR"));
}

TEST_F(KorvanteTest, DanglingLinkOutputToTheWorkFileIsACollision) {
  Write("KORVANTE.CFG", Config("F.DIR", "L.TXT", "OUT.DIR"));
  Write("F.DIR", CopyLine("A.ZIP"));
  Write("L.TXT", "A.ZIP,1\r\n");
  // The link's target does not exist yet, so there is no file whose identity could be compared.
  // The program must still see that OUT.DIR leads to L.$$$, the work file derived from L.TXT, and
  // stop before either is created.
  fs::create_symlink("L.$$$", dir_ / "OUT.DIR");
  const RunResult result = Run();
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos, result.err.find("is the same file as"))
      << result.err;
  EXPECT_FALSE(Exists("L.$$$"));
}

TEST_F(KorvanteTest, OldOutputOfAnyLengthIsReplaced) {
  Write("KORVANTE.CFG", Config("F.DIR", "NONE", "F.NEW"));
  Write("F.DIR", CopyLine("A.ZIP"));
  Write("F.NEW", "");
  // 3 << 30 bytes is 3 GiB, past the 2 GiB that a signed 32-bit offset reaches. The finished
  // output is a single line of 89 bytes, so none of the old length may survive.
  fs::resize_file(dir_ / "F.NEW", 3ull << 30);  // sparse, past 32-bit offsets
  const RunResult result = Run();
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(CopyLine("A.ZIP").insert(79, "00000"), Read("F.NEW"));
}

TEST_F(KorvanteTest, BadListKeepsTheOldCopyModeOutput) {
  Write("KORVANTE.CFG", Config("F.DIR", "L.TXT", "F.NEW"));
  Write("F.DIR", CopyLine("A.ZIP"));
  Write("F.NEW", "last week's output");
  // The first pair is good and the list fails at B.ZIP, which has no count. The old output
  // survives only if the list has been read to its end before that output is replaced.
  Write("L.TXT", "A.ZIP,1\r\nB.ZIP\r\n");
  const RunResult result = Run();
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ("last week's output", Read("F.NEW"));
}

TEST_F(KorvanteTest, AReaderThatGoesAwayDoesNotStopTheRun) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  Write("DIR1.DIR", Header("CH(DIR2.DIR)") + Line("A.ZIP"));
  Write("DIR2.DIR", Header("Last") + Line("A.ZIP"));
  Write("DLLIST.TXT", "A.ZIP,1\r\n");
  RunOptions options;
  // Writing to a pipe whose reader has gone raises SIGPIPE, which ends a process by default.
  // DIR2.DIR is the last file of the chain, so its new count shows that the run went on to the
  // end.
  options.close_output = true;
  const RunResult result = Run({"KORVANTE.CFG"}, options);
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("Last") + Line("A.ZIP", "00001"), Read("DIR2.DIR"));
}

TEST_F(KorvanteTest, LinkPlantedAtATemporaryNameEndsTheRun) {
  for (const char* planted : {"DIR1.$$$", "DLLIST.$$$"}) {
    SCOPED_TRACE(planted);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    WriteFile(folder / "DIR1.DIR", Line("A.ZIP"));
    WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\n");
    WriteFile(folder / "victim", "precious");
    // The link points to an existing file, so writing through it would destroy the victim's
    // contents. Both temporary names are tried, and in each case the directory must also stay
    // uncounted.
    fs::create_symlink("victim", folder / planted);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_NE(std::string::npos, result.err.find("symbolic link"))
        << result.err;
    EXPECT_EQ("precious", ReadFile(folder / "victim"));
    EXPECT_EQ(Line("A.ZIP"), ReadFile(folder / "DIR1.DIR"));
  }
}

TEST_F(KorvanteTest, OverlongFirstLineEndsBeforeTheHeader) {
  Write("KORVANTE.CFG", Config("DIR1.DIR", "NONE"));
  // One character more than the limit of 32765 named in the message.
  Write("DIR1.DIR", std::string(32766, 'A') + kCrLf);
  const RunResult result = Run();
  EXPECT_EQ(1, result.exit_status);
  // A lone CR LF on standard output means that the first line is measured before the title and
  // file names are printed.
  EXPECT_EQ(kCrLf, result.out);
  EXPECT_NE(std::string::npos, result.err.find("longer than 32765"));
}

TEST_F(KorvanteTest, ErrorLineEscapesUnprintableBytes) {
  // The name carries a raw escape character that starts a terminal's clear-screen sequence. The
  // message must show it as the four characters \x1B, so that printing the error cannot control
  // the terminal.
  Write("KORVANTE.CFG", Config("DIR\x1B[2J.DIR", "NONE"));
  const RunResult result = Run();
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(std::string::npos, result.err.find('\x1B'));
  EXPECT_NE(std::string::npos, result.err.find("DIR\\x1B[2J.DIR"))
      << result.err;
}

}  // namespace
}  // namespace korvante_test
