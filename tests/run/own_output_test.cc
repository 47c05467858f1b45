// The program's own output never lands in the board: standard output or
// standard error redirected to a file of the run (a slip for a log file)
// ends the run with not a byte written to that file, and says so on the
// other stream; redirected to any other file, it holds what a pipe would.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, std::string>>;

TEST(OwnOutputTest, AStreamThatIsAFileOfTheBoardEndsTheRunUntouched) {
  struct Row {
    const char* file;  // the file the stream is appended to
    bool error_stream;
    bool copy_mode = false;
  };
  const Row kRows[] = {
      {"DIR2.DIR", false},      {"DIR1.DIR", true},      {"DIR2.DIR", true},
      {"DLLIST.TXT", false},    {"KORVANTE.CFG", false}, {"DIR1.$$$", false},
      {"OUT.DIR", false, true}, {"DLLIST.$$$", true},
  };
  for (const Row& row : kRows) {
    const std::string stream =
        row.error_stream ? "standard error" : "standard output";
    SCOPED_TRACE(stream + " to " + row.file);
    TempFolder folder;
    Files board = TwoFileChain();
    if (row.copy_mode) {
      board = BoardOf({Header("Files", 82) + CopyLine("A.ZIP")}, "A.ZIP,1\r\n");
      board["OUT.DIR"] = "last week's output";
    }
    // The shell makes a file it redirects to.
    if (board.count(row.file) == 0) board[row.file] = "";
    Lay(folder, board);
    RunOptions options;
    (row.error_stream ? options.error_file : options.output_file) =
        folder / row.file;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(1, result.exit_status);
    const std::string line =
        "korvante: " + stream + " is " + row.file + ", a file of this board\n";
    if (row.error_stream) {
      EXPECT_TRUE(result.out.size() >= line.size() &&
                  result.out.compare(result.out.size() - line.size(),
                                     line.size(), line) == 0)
          << result.out;
    } else {
      EXPECT_EQ(line, result.err);
    }
    EXPECT_EQ(Snapshot(board.begin(), board.end()), folder.Snapshot());
  }
}

// A log file of its own gets the bytes a pipe gets, the error line too.
TEST(OwnOutputTest, ALogFileGetsWhatAPipeGets) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a run that fails" : "a run that succeeds");
    Files board = TwoFileChain();
    if (fails) board.erase("DIR2.DIR");
    TempFolder piped;
    Lay(piped, board);
    const RunResult through_pipes = RunKorvante(piped.path(), {"KORVANTE.CFG"});
    TempFolder logged;
    Lay(logged, board);
    const TempFolder logs;
    RunOptions options;
    options.output_file = logs / "RUN.LOG";
    options.error_file = logs / "ERR.LOG";
    const RunResult result =
        RunKorvante(logged.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(fails ? 1 : 0, result.exit_status);
    EXPECT_EQ(through_pipes.exit_status, result.exit_status);
    EXPECT_FALSE(through_pipes.out.empty());
    EXPECT_EQ(through_pipes.out, ReadFile(logs / "RUN.LOG"));
    EXPECT_EQ(through_pipes.err, ReadFile(logs / "ERR.LOG"));
    // The run history's line holds its moment and the list's: the rest of
    // the board is the same.
    EXPECT_EQ(piped.BoardSnapshot(), logged.BoardSnapshot());
  }
}

}  // namespace
}  // namespace korvante_test
