// A run stopped among its renames is finished, or put back, by the next:
// the journal of the replacement, end to end on the built binary with the
// fault seam killing or pausing the run at each of its steps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 3;
constexpr char kJournal[] = "DIR1.$$J";
constexpr char kHistory[] = "KORVANTE.HST";

std::string DirName(int file) { return "DIR" + std::to_string(file) + ".DIR"; }

Files ThreeFileChain() {
  std::vector<std::string> directories;
  for (int f = 1; f <= kFiles; ++f) {
    const std::string next =
        f < kFiles ? " CH(DIR" + std::to_string(f + 1) + ".DIR)" : "";
    directories.push_back(Header("Files" + next) +
                          Line("F" + std::to_string(f) + ".ZIP", "00010"));
  }
  return BoardOf(directories, "F1.ZIP,1\r\nF2.ZIP,1\r\nF3.ZIP,1\r\n");
}

// The directory files after one clean run: every count +1.
Files Updated(const Files& board) {
  TempFolder clean;
  Lay(clean, board);
  const RunResult result = RunKorvante(clean.path(), {"KORVANTE.CFG"});
  if (result.exit_status != 0) ADD_FAILURE() << "clean run: " << result.err;
  Files updated;
  for (int f = 1; f <= kFiles; ++f) {
    updated[DirName(f)] = ReadFile(clean / DirName(f));
  }
  return updated;
}

std::size_t HistoryLineCount(const TempFolder& folder) {
  if (!fs::exists(folder / kHistory)) return 0;
  const std::string bytes = ReadFile(folder / kHistory);
  std::size_t lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// The folder holds the board's files and the history, nothing else.
void ExpectNothingLeft(const TempFolder& folder, const Files& board) {
  for (const auto& [name, bytes] : folder.Snapshot()) {
    EXPECT_TRUE(board.count(name) != 0 || name == kHistory)
        << name << " left behind";
  }
}

// Every directory file is as `expected` has it.
void ExpectBoard(const TempFolder& folder, const Files& expected) {
  for (int f = 1; f <= kFiles; ++f) {
    EXPECT_EQ(expected.at(DirName(f)), ReadFile(folder / DirName(f)))
        << DirName(f);
  }
}

TEST(JournalTest, KilledAfterTheFirstRenameTheNextRunFinishesIt) {
  const Files board = ThreeFileChain();
  const Files updated = Updated(board);
  TempFolder folder;
  Lay(folder, board);
  RunOptions killed;
  killed.fault = "rename:2:kill";
  const RunResult stopped =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, killed);
  ASSERT_EQ(SIGKILL, stopped.signal) << stopped.err;
  EXPECT_EQ(updated.at("DIR1.DIR"), ReadFile(folder / "DIR1.DIR"));

  const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  // Its own list is the one just finished: refused.
  EXPECT_EQ(4, next.exit_status) << next.err;
  EXPECT_EQ(0u, next.err.rfind("korvante: DIR1.$$J: a run stopped among its "
                               "renames; finished it: DIR2.DIR, DIR3.DIR "
                               "replaced\n",
                               0))
      << next.err;
  ExpectBoard(folder, updated);
  EXPECT_EQ(1u, HistoryLineCount(folder));
  ExpectNothingLeft(folder, board);
}

}  // namespace
}  // namespace korvante_test
