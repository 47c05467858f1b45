// Small things said once: memory that runs out ends in the error line's
// form, and a name from the root is on the mapped drive the current folder
// lies in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

TEST(ErrorLineTest, MemoryThatRunsOutEndsInTheErrorLine) {
  TempFolder folder;
  const Files board =
      BoardOf({Header("Files") + Line("A.ZIP", "00010")}, "A.ZIP,1\r\n");
  Lay(folder, board);
  RunOptions options;
  // The seam's build, with every allocation over 192 KiB refused: the
  // work file's window is the first.
  options.fault = "folder:999";  // never reached: only runs the seam's build
  options.environment = {{"KORVANTE_FAIL_LARGE_ALLOCATIONS", "196609"}};
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(
      "korvante: memory: out of memory while building the work list from "
      "DLLIST.TXT\n",
      result.err);
  EXPECT_EQ(board.size(), folder.Snapshot().size());
  EXPECT_EQ(board.at("DIR1.DIR"), ReadFile(folder / "DIR1.DIR"));
}

TEST(ErrorLineTest, ANameFromTheRootIsOnTheCurrentMappedDrive) {
  TempFolder top;
  const fs::path bbs = top / "BBS";
  fs::create_directory(bbs);
  WriteFile(bbs / "KORVANTE.CFG", Config("\\BBS\\DIR1.DIR", "\\BBS\\DL.TXT"));
  WriteFile(bbs / "DIR1.DIR",
            Header("Files CH(\\BBS\\DIR2.DIR)") + Line("A.ZIP", "00010"));
  WriteFile(bbs / "DIR2.DIR", Header("More") + Line("B.ZIP", "00020"));
  WriteFile(bbs / "DL.TXT", "A.ZIP,1\r\nB.ZIP,2\r\n");
  const RunResult result =
      RunKorvante(bbs, {"--drive", "C=" + top.path().string(), "KORVANTE.CFG"});
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("Files CH(\\BBS\\DIR2.DIR)") + Line("A.ZIP", "00011"),
            ReadFile(bbs / "DIR1.DIR"));
  EXPECT_EQ(Header("More") + Line("B.ZIP", "00022"),
            ReadFile(bbs / "DIR2.DIR"));
}

}  // namespace
}  // namespace korvante_test
