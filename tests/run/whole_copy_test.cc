// A copy and a pass are whole before anything is replaced: reads that give
// less than asked (a FUSE mount under direct_io) are read on, and a copy or
// a pass that still stops short ends the run with the board as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

using Snapshot = std::vector<std::pair<std::string, std::string>>;

// A header and 2,000 lines: 178,089 bytes in place (168,084 in copy mode),
// every other name listed.
Files LargeBoard(bool in_place) {
  std::string directory = in_place ? Header("Files") : Header("Files", 82);
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    directory += in_place ? Line(name, "00010") : CopyLine(name);
    if (i % 2 == 0) list += name + ",1\r\n";
  }
  return BoardOf({directory}, list);
}

// The board's files after a run without faults.
Snapshot CleanRun(const Files& board) {
  TempFolder folder;
  Lay(folder, board);
  const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(0, result.exit_status) << result.err;
  return folder.BoardSnapshot();
}

TEST(WholeCopyTest, ShortReadsAreReadOn) {
  for (const bool in_place : {true, false}) {
    const Files board = LargeBoard(in_place);
    ASSERT_EQ(in_place ? 178089u : 168084u, board.at("DIR1.DIR").size());
    const Snapshot clean = CleanRun(board);
    for (const char* limit : {"65536", "4096", "89", "1000"}) {
      SCOPED_TRACE(std::string(in_place ? "in place, " : "copy mode, ") +
                   "reads of at most " + limit + " bytes");
      TempFolder folder;
      Lay(folder, board);
      RunOptions options;
      options.fault = std::string("read:*:") + limit;
      const RunResult result =
          RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
      EXPECT_EQ(0, result.exit_status) << result.err;
      EXPECT_EQ(clean, folder.BoardSnapshot());
    }
  }
}

// Reads that end early, as a broken file system's may: the copy's second
// read, or the pass's second of its window (the copy takes four reads of
// 64 KiB), gives nothing.
TEST(WholeCopyTest, ACopyOrPassThatStopsShortReplacesNothing) {
  struct Row {
    bool in_place;
    const char* fault;
    const char* err;
  };
  const Row kRows[] = {
      {true, "read:2:end,read:*:65536",
       "korvante: update: DIR1.DIR: copied 65,536 of 178,089 bytes\n"},
      {true, "read:6:end,read:*:65536",
       "korvante: update: DIR1.DIR: the pass read 65,536 of 178,089 bytes\n"},
      {false, "read:2:end,read:*:65536",
       "korvante: update: DIR1.DIR: the pass read 65,536 of 168,084 bytes\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.fault);
    const Files board = LargeBoard(row.in_place);
    TempFolder folder;
    Lay(folder, board);
    WriteFile(folder / "OUT.DIR", "last week's output");
    RunOptions options;
    options.fault = row.fault;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    Files expected = board;
    expected["OUT.DIR"] = "last week's output";
    EXPECT_EQ(SnapshotOf(expected), folder.Snapshot());
  }
}

// A directory file of a MiB or more is copied beside its pass, which reads
// each window of the copy once the copy has passed it. The file ends as a
// copy made first leaves it, stamped and with the time of the run; a copy
// that ends short or meets a full disk ends the run there with the board as
// it was.
TEST(WholeCopyTest, ALargeFileIsCopiedBesideItsPass) {
  constexpr int kLines = 20000;  // 1,780,089 bytes
  std::string directory = Header("Files");
  std::string updated = directory;
  std::string list;
  for (int i = 0; i < kLines; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    directory += Line(name, "00010");
    updated += Line(name, i % 3 == 0 ? "00012" : "00010");
    if (i % 3 == 0) list += name + ",2\r\n";
  }
  const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001
  struct Row {
    const char* what;
    const char* fault;
    rlim_t file_size_limit;
    int status;
    std::string err;
  };
  const Row kRows[] = {
      {"a third of the names listed", "", RLIM_INFINITY, 0, ""},
      {"a copy that gets nothing", "read:*:end", RLIM_INFINITY, 1,
       "korvante: update: DIR1.DIR: copied 0 of 1,780,089 bytes\n"},
      {"a disk that fills halfway", "", 900000, 1,
       "korvante: copy: DIR1.DIR: copy failed: no space left on device\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const Files board = BoardOf({directory}, list);
    TempFolder folder;
    Lay(folder, board);
    const std::string path = (folder / "DIR1.DIR").string();
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old_times, 0));
    RunOptions options;
    options.fault = row.fault;
    options.file_size_limit = row.file_size_limit;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    EXPECT_EQ(row.err, result.err);
    struct stat status {};
    ASSERT_EQ(0, stat(path.c_str(), &status));
    const bool stamped = row.status == 0;
    EXPECT_EQ(stamped ? updated : directory, ReadFile(folder / "DIR1.DIR"));
    EXPECT_EQ(stamped, status.st_mtim.tv_sec != 978307200);
    if (!stamped) {
      EXPECT_EQ(SnapshotOf(board), folder.Snapshot());
    }
  }
}

}  // namespace
}  // namespace korvante_test
