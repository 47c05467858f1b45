// Faults and hostile input: a full disk at every point, kills at random
// moments, another writer during the pass. After a kill every directory file
// is either wholly as it was or wholly updated; after an error exit the
// whole chain is as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

// A chain of `files` directory files of `lines` lines each, every name
// listed with a count of 1.
Files ChainBoard(int files, int lines) {
  std::vector<std::string> directories;
  std::string list;
  for (int f = 1; f <= files; ++f) {
    const std::string next =
        f < files ? "CH(DIR" + std::to_string(f + 1) + ".DIR)" : "";
    std::string directory = Header("Files " + next);
    for (int i = 0; i < lines; ++i) {
      const std::string name =
          "F" + std::to_string(f) + "N" + std::to_string(i);
      directory +=
          i % 7 == 3 ? Line(" continued") : Line(name + ".ZIP", "00010");
      if (i % 2 == 0) list += name + ".ZIP,1\r\n";
    }
    directories.push_back(directory);
  }
  return BoardOf(directories, list);
}

// The directory files after one clean run.
Files Updated(const Files& board) {
  TempFolder folder;
  Lay(folder, board);
  const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  if (result.exit_status != 0) ADD_FAILURE() << "clean run: " << result.err;
  Files updated;
  for (const auto& [name, bytes] : board) {
    updated[name] = ReadFile(folder / name);
  }
  return updated;
}

// Every file of the board is wholly old or wholly new.
void ExpectOldOrNew(const TempFolder& folder, const Files& before,
                    const Files& after) {
  for (const auto& [name, old_bytes] : before) {
    const std::string now = ReadFile(folder / name);
    EXPECT_TRUE(now == old_bytes || now == after.at(name))
        << name << " is neither as it was nor as updated (" << now.size()
        << " bytes)";
  }
}

// The folder's files but the run history.
std::size_t BoardFileCount(const TempFolder& folder) {
  std::size_t count = 0;
  for (const auto& [name, bytes] : folder.Snapshot()) {
    if (name != "KORVANTE.HST") ++count;
  }
  return count;
}

std::size_t HistoryLineCount(const TempFolder& folder) {
  if (!fs::exists(folder / "KORVANTE.HST")) return 0;
  const std::string bytes = ReadFile(folder / "KORVANTE.HST");
  std::size_t lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// One run on a fresh copy of `board`. A run that completed left each file
// wholly new, and so did one that failed only after its renames (status 3,
// said on standard error); one that did not ended through the error exit
// with the whole board as it was and none of its own files left. Returns
// the exit status.
int RunExpectingOldOrNew(const Files& board, const Files& updated,
                         const RunOptions& options) {
  TempFolder folder;
  Lay(folder, board);
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  if (result.exit_status == 0) {
    ExpectOldOrNew(folder, updated, updated);
    EXPECT_TRUE(fs::exists(folder / "KORVANTE.HST"));
  } else if (result.exit_status == 3) {
    ExpectOldOrNew(folder, updated, updated);
    EXPECT_NE(std::string::npos, result.err.find("the board was updated"))
        << result.err;
    // A run not recorded keeps its journal; the next run records it once.
    if (result.err.find("so that the next run records it") !=
        std::string::npos) {
      EXPECT_EQ(4, RunKorvante(folder.path(), {"KORVANTE.CFG"}).exit_status);
      EXPECT_EQ(1u, HistoryLineCount(folder));
    }
  } else {
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
    ExpectOldOrNew(folder, board, board);
    EXPECT_FALSE(fs::exists(folder / "KORVANTE.HST"));
  }
  EXPECT_EQ(board.size(), BoardFileCount(folder)) << "files left behind";
  return result.exit_status;
}

TEST(FaultTest, FullDiskAtEverySizeLimit) {
  const Files board = ChainBoard(2, 6);
  const Files updated = Updated(board);
  std::size_t largest = 0;
  for (const auto& [name, bytes] : board) {
    largest = std::max(largest, bytes.size());
  }
  for (rlim_t limit = 0; limit <= largest; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunOptions options;
    options.file_size_limit = limit;
    RunExpectingOldOrNew(board, updated, options);
    if (::testing::Test::HasFailure()) break;
  }
}

// The points a size limit cannot reach: a record rewritten in place, the
// flush of the updated copy, the rename, the flush of the folder, the link
// of a backup name, an opening, a look-up of a name's part, the look at a
// name after the backups and before each rename, a read that ends early,
// a lock, a change of mode or owner, the step between a file's check and
// its rename, the look at the old file after it, and the journal's write,
// flush and removal.
TEST(FaultTest, InjectedFailureAtEveryCall) {
  const Files board = ChainBoard(2, 6);
  const Files updated = Updated(board);
  for (const char* point :
       {"write", "flush", "rename", "folder", "link", "open", "resolve",
        "check", "read", "lock", "mode", "gap", "lookback", "journal"}) {
    int failed_runs = 0;
    int updated_runs_with_failure = 0;
    for (int call = 1; call <= 64; ++call) {
      const std::string fault = std::string(point) + ":" + std::to_string(call);
      SCOPED_TRACE(fault);
      RunOptions options;
      options.fault = fault;
      const int status = RunExpectingOldOrNew(board, updated, options);
      if (status == 1) ++failed_runs;
      if (status == 3) ++updated_runs_with_failure;
      if (::testing::Test::HasFailure()) return;
    }
    // A failed folder flush after the renames undoes nothing, but the
    // status says it; only the first, the journal's, refuses the run.
    if (std::string(point) == "folder") {
      EXPECT_EQ(1, failed_runs);
      EXPECT_GT(updated_runs_with_failure, 0);
    } else {
      EXPECT_GT(failed_runs, 0) << point;
    }
  }
}

TEST(FaultTest, KilledAtRandomMoments) {
  const Files board = ChainBoard(2, 20000);
  const Files updated = Updated(board);
  TempFolder timing;
  Lay(timing, board);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, RunKorvante(timing.path(), {"KORVANTE.CFG"}).exit_status);
  const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::int64_t> moment(
      0, run_time.count() * 11 / 10);
  for (int attempt = 0; attempt < 150; ++attempt) {
    TempFolder folder;
    Lay(folder, board);
    const std::chrono::microseconds when(moment(random) + 1);
    SCOPED_TRACE("killed after " + std::to_string(when.count()) + " us");
    RunOptions options;
    options.kill_after = when;
    RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    ExpectOldOrNew(folder, board, updated);
    // The next run clears what the killed one left, or finishes its
    // renames: the board ends wholly updated, once, and recorded once. A
    // run killed once its journal was written has its list refused then.
    const RunResult again = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_TRUE(again.exit_status == 0 || again.exit_status == 4) << again.err;
    ExpectOldOrNew(folder, updated, updated);
    EXPECT_EQ(1u, HistoryLineCount(folder));
    EXPECT_EQ(board.size(), BoardFileCount(folder)) << "files left behind";
    if (::testing::Test::HasFailure()) break;
  }
}

// The run is paused at its 40th write, with the copy of its 17.8 MB file
// under way or done and the pass begun; another program appends a line.
TEST(FaultTest, AnotherWriterDuringThePassLosesNothing) {
  Files board = ChainBoard(1, 200000);
  TempFolder folder;
  Lay(folder, board);
  const std::string upload = Line("UPLOAD.ZIP");
  const fs::path temp = folder / "DIR1.$$$";
  const fs::path paused = folder / "KORVANTE.PAUSED";
  bool appended = false;
  auto append_while_paused = [&] {
    if (!fs::exists(paused)) return false;
    WriteFile(folder / "DIR1.DIR", board["DIR1.DIR"] + upload);
    appended = true;
    fs::remove(paused);
    return true;
  };
  RunOptions options;
  options.fault = "write:40:pause";
  options.while_running = append_while_paused;
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  ASSERT_TRUE(appended);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos,
            result.err.find("changed by another program during the pass"))
      << result.err;
  EXPECT_EQ(board["DIR1.DIR"] + upload, ReadFile(folder / "DIR1.DIR"));
  EXPECT_FALSE(fs::exists(temp));
}

// A stop asked for by SIGTERM or SIGHUP, with output to a pipe: the run
// goes on to its next record or list item and leaves through the error exit,
// the directory files as they were. Paused at the copy of the first file, at
// the writing of its work file and halfway through its pass (the first of
// its record windows).
TEST(FaultTest, SigtermOrSighupEndsThroughTheErrorExit) {
  struct Row {
    const char* pause;
    int signal_number;
    const char* error;
  };
  const Row kRows[] = {
      {"write:1:pause", SIGTERM, "korvante: stopped by SIGTERM\n"},
      {"write:2:pause", SIGHUP, "korvante: stopped by SIGHUP\n"},
      {"write:3:pause", SIGTERM, "korvante: stopped by SIGTERM\n"},
  };
  const Files board = ChainBoard(2, 6000);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pause);
    TempFolder folder;
    Lay(folder, board);
    const fs::path paused = folder / "KORVANTE.PAUSED";
    bool signalled = false;
    RunOptions options;
    options.fault = row.pause;
    options.while_running = [&] {
      std::ifstream in(paused);
      pid_t pid = 0;
      if (!(in >> pid)) return false;
      EXPECT_EQ(0, kill(pid, row.signal_number));
      fs::remove(paused);
      signalled = true;
      return true;
    };
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    ASSERT_TRUE(signalled) << "the run never paused";
    EXPECT_EQ(0, result.signal) << "ended by the signal itself";
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.error, result.err);
    for (const auto& [name, bytes] : board) {
      EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
    }
  }
}

TEST(FaultTest, HostileInputEndsClearlyAndLosesNothing) {
  struct Row {
    const char* name;
    Files files;
    int status;
  };
  std::string no_commas;
  // Pairs on two lines each: every count item is a name, which is refused.
  for (int i = 0; i < 100000; ++i) {
    no_commas += "N" + std::to_string(i) + ".ZIP\r\n";
  }
  Files chain = ChainBoard(500, 1);
  const std::string directory = Header("Files") + Line("A.ZIP");
  const Row kRows[] = {
      {"configuration of one line",
       {{"KORVANTE.CFG", "DIR1.DIR\r\n"}, {"DIR1.DIR", directory}},
       1},
      {"width 99999",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE", "OUT.DIR", "99999")},
        {"DIR1.DIR", directory}},
       1},
      {"negative width",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE", "OUT.DIR", "-46")},
        {"DIR1.DIR", directory}},
       1},
      {"40,000-byte first line",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", std::string(40000, 'x') + "\r\n"}},
       1},
      {"list of 100,000 items without commas",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", directory},
        {"DLLIST.TXT", no_commas}},
       1},
      {"list of 100,001 items without commas",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", directory},
        {"DLLIST.TXT", no_commas + "ODD.ZIP\r\n"}},
       1},
      {"NUL and Ctrl-Z in names",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", directory + Line(std::string("B\0C.ZIP", 7))},
        {"DLLIST.TXT", std::string("B\0C.ZIP,1\r\nA.Z\x1AIP,2\r\n", 21)}},
       1},
      {"names and counts of 300 bytes",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", directory},
        {"DLLIST.TXT",
         std::string(300, 'A') + "," + std::string(300, '7') + "\r\n"}},
       1},
      {"names of 300 bytes, counts that fit",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", directory},
        {"DLLIST.TXT", std::string(300, 'A') + ",77\r\n"}},
       0},
      {"chain of 500 files", chain, 0},
      {"chain marker naming a folder",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Header("CH(SUB)") + Line("A.ZIP")}},
       1},
      {"chain marker naming a FIFO",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Header("CH(PIPE)") + Line("A.ZIP")}},
       1},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Lay(folder, row.files);
    fs::create_directory(folder / "SUB");
    ASSERT_EQ(0, mkfifo((folder / "PIPE").c_str(), 0644));
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    if (row.status != 0) {
      EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
    }
    // A failed run changes nothing; a completed one never changes a length.
    for (const auto& [name, bytes] : row.files) {
      const std::string now = ReadFile(folder / name);
      if (row.status != 0) {
        EXPECT_EQ(bytes, now) << name;
      } else {
        EXPECT_EQ(bytes.size(), now.size()) << name;
      }
    }
  }
}

// A board of `lines` directory lines (in place, or copy mode's shorter
// lines) and a list of `pairs` pairs naming the first lines; the list's
// pair `bad_pair`, when not negative, names line `bad_line` with `bad_count`.
Files BigBoard(bool in_place, int lines, int pairs, int bad_line = -1,
               const std::string& bad_count = "") {
  std::string directory = in_place ? Header("Files") : Header("Files", 82);
  std::string list;
  auto name = [](int i) { return "F" + std::to_string(i) + ".ZIP"; };
  for (int i = 0; i < lines; ++i) {
    const std::string count = i == bad_line ? "99999" : "00010";
    directory += in_place ? Line(name(i), count) : CopyLine(name(i));
  }
  if (bad_line >= 0) list += name(bad_line) + "," + bad_count + "\r\n";
  for (int i = 0; i < pairs; ++i) list += name(i) + ",1\r\n";
  return BoardOf({directory}, list);
}

// The record files write whole windows of about 256 KiB: a disk that fills
// up inside one (the work file's in place, the output's in copy mode, in
// the first window and in a later one) ends the run through the error
// exit with the line a record write gives, and the board is as it was.
TEST(FaultTest, FullDiskInsideAWindowEndsTheRunAndChangesNothing) {
  struct Row {
    bool in_place;
    int lines;
    int pairs;
    rlim_t limit;
    const char* err;
  };
  const Row kRows[] = {
      {true, 1000, 20000, 100000, "korvante: write: DLLIST.$$$: disk full\n"},
      {true, 1000, 20000, 300000, "korvante: write: DLLIST.$$$: disk full\n"},
      {false, 3000, 3000, 200000, "korvante: write: OUT.$$O: disk full\n"},
      {false, 3000, 3000, 265000, "korvante: write: OUT.$$O: disk full\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.lines) + " lines, limit " +
                 std::to_string(row.limit));
    const Files board = BigBoard(row.in_place, row.lines, row.pairs);
    TempFolder folder;
    Lay(folder, board);
    RunOptions options;
    options.file_size_limit = row.limit;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    for (const auto& [name, bytes] : board) {
      EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
    }
  }
}

// A count that cannot be placed half-way through a pass of many windows:
// the error line names it, the board is as it was, and none of the run's
// own files is left.
TEST(FaultTest, PassFailingAfterManyWindowsChangesNothing) {
  const Files board = BigBoard(true, 20000, 20000, 15000, "1");
  TempFolder folder;
  Lay(folder, board);
  const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(
      "korvante: count of F15000.ZIP in DIR1.DIR does not fit its column: "
      "100000 (the count column holds 5 characters)\n",
      result.err);
  for (const auto& [name, bytes] : board) {
    EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
  EXPECT_FALSE(fs::exists(folder / "DLLIST.$$$"));
}

}  // namespace
}  // namespace korvante_test
