// A download list is applied once, and a run that got through its renames
// says so in its status whatever fails after them: end to end, on the
// built binary.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

constexpr char kHistory[] = "KORVANTE.HST";

// A chain of `files` directory files, each with A.ZIP at 00030 and B.ZIP,
// and a list that stamps A.ZIP 7 and names X.ZIP, which no line has.
Files Board(int files) {
  std::vector<std::string> directories;
  for (int f = 1; f <= files; ++f) {
    const std::string next =
        f < files ? " CH(DIR" + std::to_string(f + 1) + ".DIR)" : "";
    directories.push_back(Header("Area" + next) + Line("A.ZIP", "00030") +
                          Line("B.ZIP", "00001"));
  }
  return BoardOf(directories, "A.ZIP,7\r\nX.ZIP,2\r\n");
}

// The count column of A.ZIP in `directory`.
std::string CountOfA(const std::string& directory) {
  return directory.substr(89 + 79, 5);
}

std::vector<std::string> HistoryLines(const TempFolder& folder) {
  std::vector<std::string> lines;
  const std::string bytes = ReadFile(folder / kHistory);
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Moves the list's last-write time, as writing it anew would.
void Touch(const fs::path& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST(OnceTest, ListAppliedTwiceInPlaceIsRefusedAndAgainAppliesIt) {
  for (const int files : {1, 3}) {
    SCOPED_TRACE(std::to_string(files) + " directory files");
    TempFolder folder;
    Lay(folder, Board(files));
    const RunResult first = RunKorvante(folder.path(), {});
    ASSERT_EQ(0, first.exit_status) << first.err;
    const std::vector<std::string> recorded = HistoryLines(folder);
    ASSERT_EQ(1u, recorded.size());

    // The nightly job run a second time with last night's list.
    const auto before = folder.Snapshot();
    const RunResult second = RunKorvante(folder.path(), {"--report"});
    EXPECT_EQ(4, second.exit_status);
    EXPECT_EQ("korvante: DLLIST.TXT was applied to DIR1.DIR at " +
                  recorded[0].substr(0, 19) +
                  " (KORVANTE.HST); --again applies it once more\n",
              second.err);
    EXPECT_EQ(before, folder.Snapshot()) << "the refused run wrote something";

    // A dry run answers as the real run would.
    EXPECT_EQ(4, RunKorvante(folder.path(), {"--dry-run"}).exit_status);
    EXPECT_EQ(before, folder.Snapshot());

    const RunResult again = RunKorvante(folder.path(), {"--again"});
    EXPECT_EQ(0, again.exit_status) << again.err;
    for (int f = 1; f <= files; ++f) {
      EXPECT_EQ(
          "00044",
          CountOfA(ReadFile(folder / ("DIR" + std::to_string(f) + ".DIR"))));
    }
    EXPECT_EQ(2u, HistoryLines(folder).size());
  }
}

TEST(OnceTest, HistoryLineSaysWhatTheRunDid) {
  TempFolder folder;
  Lay(folder, Board(2));
  Touch(folder / "DLLIST.TXT", 1798000000);
  ASSERT_EQ(0, RunKorvante(folder.path(), {}).exit_status);
  const std::vector<std::string> lines = HistoryLines(folder);
  ASSERT_EQ(1u, lines.size());
  // The digest is what `sha256sum DLLIST.TXT` shows.
  EXPECT_EQ(
      " config=KORVANTE.CFG first=DIR1.DIR list=DLLIST.TXT size=18 "
      "mtime=2026-12-23T04:26:40.000000000Z "
      "sha256=40215bf07d5271bb8959bb9b59836f51592e99ea770bc085f9b44d2bf665122d"
      " replaced=DIR1.DIR,DIR2.DIR stamped=2 unmatched=1:X.ZIP end",
      lines[0].substr(19));
}

TEST(OnceTest, NewListWithTheSameBytesIsApplied) {
  TempFolder folder;
  Lay(folder, Board(1));
  Touch(folder / "DLLIST.TXT", 1798000000);
  ASSERT_EQ(0, RunKorvante(folder.path(), {}).exit_status);
  // Tonight's list happens to hold what last night's held.
  Touch(folder / "DLLIST.TXT", 1798086400);
  const RunResult tonight = RunKorvante(folder.path(), {});
  EXPECT_EQ(0, tonight.exit_status) << tonight.err;
  EXPECT_EQ("00044", CountOfA(ReadFile(folder / "DIR1.DIR")));
  EXPECT_EQ(2u, HistoryLines(folder).size());
}

// A kill in the middle of the append leaves a line without its end mark:
// it records nothing, and the next line starts on a line of its own. A
// line whose CR LF alone is missing is whole.
TEST(OnceTest, HistoryLineCutShortIsIgnored) {
  struct Row {
    const char* what;
    std::size_t cut;  // bytes cut off the end of the line, CR LF not counted
    bool recorded;
  };
  const Row kRows[] = {
      {"its CR LF missing", 0, true},    {"in the mark", 1, false},
      {"before the mark", 4, false},     {"in the digest", 150, false},
      {"early in the line", 200, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    const Files board = Board(1);
    Lay(folder, board);
    Touch(folder / "DLLIST.TXT", 1798000000);
    ASSERT_EQ(0, RunKorvante(folder.path(), {}).exit_status);
    const std::string line = HistoryLines(folder).at(0);
    ASSERT_GT(line.size(), row.cut + 19);
    const std::string cut = line.substr(0, line.size() - row.cut);
    // The board as before that run, its history as a kill left it.
    WriteFile(folder / "DIR1.DIR", board.at("DIR1.DIR"));
    WriteFile(folder / kHistory, cut);
    const RunResult run = RunKorvante(folder.path(), {});
    EXPECT_EQ(row.recorded ? 4 : 0, run.exit_status) << run.err;
    if (row.recorded) continue;
    EXPECT_EQ("00037", CountOfA(ReadFile(folder / "DIR1.DIR")));
    const std::vector<std::string> lines = HistoryLines(folder);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(cut, lines[0]);
    EXPECT_EQ(line.substr(19), lines[1].substr(19));
    EXPECT_EQ(4, RunKorvante(folder.path(), {}).exit_status);
  }
}

TEST(OnceTest, RunsThatReplaceNothingInPlaceKeepNoHistory) {
  struct Row {
    const char* what;
    Files board;
    std::vector<std::string> args;
  };
  Files without_list = Board(2);
  without_list["KORVANTE.CFG"] = Config("DIR1.DIR", "none");
  const Row kRows[] = {
      {"dry run", Board(2), {"--dry-run"}},
      {"no list", without_list, {}},
      {"copy mode",
       {{"KORVANTE.CFG", Config("FILES.DIR", "LIST.TXT", "FILES.NEW")},
        {"FILES.DIR", CopyLine("A.ZIP")},
        {"LIST.TXT", "A.ZIP,3\r\n"}},
       {}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    Lay(folder, row.board);
    for (int run = 0; run < 2; ++run) {
      const RunResult result = RunKorvante(folder.path(), row.args);
      EXPECT_EQ(0, result.exit_status) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder / kHistory));
  }
}

TEST(OnceTest, HistoryIsCheckedLikeTheRunsOtherFiles) {
  {
    // A symbolic link planted at its name is never written through.
    TempFolder folder;
    Lay(folder, Board(1));
    WriteFile(folder / "elsewhere", "keep me");
    fs::create_symlink("elsewhere", folder / kHistory);
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), {});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ("korvante: open: KORVANTE.HST: is a symbolic link\n", result.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
  {
    // A chained directory file by the history's name.
    TempFolder folder;
    Files board = Board(1);
    board["DIR1.DIR"] =
        Header("Area CH(korvante.hst)") + Line("A.ZIP", "00030");
    board["korvante.hst"] = Header("Area") + Line("A.ZIP", "00030");
    Lay(folder, board);
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), {});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(
        "korvante: names: KORVANTE.HST: the directory file is the same file "
        "as the run history KORVANTE.HST\n",
        result.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// The pause seam holds the run at the flush of the folders, after its
// renames; a stop noted there ends only the report.
TEST(OnceTest, StopAfterTheRenamesEndsOnlyTheReport) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempFolder folder;
    Lay(folder, Board(2));
    RunOptions options;
    options.pause = "folder:1";
    bool signalled = false;
    options.while_running = [&] {
      if (!fs::exists(folder / kPauseFile)) return false;
      const pid_t pid = std::atoi(ReadFile(folder / kPauseFile).c_str());
      kill(pid, SIGINT);  // Ctrl-C stays ignored
      kill(pid, signal_number);
      signalled = true;
      fs::remove(folder / kPauseFile);
      return true;
    };
    const RunResult result = RunKorvante(folder.path(), {"--report"}, options);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(3, result.exit_status);
    EXPECT_EQ(std::string("korvante: report cut short by ") +
                  (signal_number == SIGTERM ? "SIGTERM" : "SIGHUP") +
                  "; the board was updated\n",
              result.err);
    EXPECT_EQ(std::string::npos, result.out.find("lines stamped"));
    EXPECT_EQ("00037", CountOfA(ReadFile(folder / "DIR2.DIR")));
    EXPECT_EQ(1u, HistoryLines(folder).size());
  }
}

TEST(OnceTest, FailedFolderFlushAfterTheRenamesGivesStatus3) {
  struct Row {
    const char* fault;
    int exit_status;
    bool says_so;
  };
  // The first flush of a folder is the journal's, before the renames.
  const Row kRows[] = {
      {"folder:2", 3, true},
      {"folder:3", 3, true},
      {"folder:5", 3, true},
      // File systems that cannot flush a folder at all.
      {"folder:*:EINVAL", 0, false},
      {"folder:*:EOPNOTSUPP", 0, false},
      {"folder:*:ENOSYS", 0, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.fault);
    TempFolder folder;
    Lay(folder, Board(2));
    RunOptions options;
    options.fault = row.fault;
    const RunResult result = RunKorvante(folder.path(), {}, options);
    EXPECT_EQ(row.exit_status, result.exit_status) << result.err;
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(folder.path().c_str(), real));
    EXPECT_EQ(row.says_so ? "korvante: flush of " + std::string(real) +
                                " failed: Input/output error; the board was "
                                "updated but may not be on disk\n"
                          : "",
              result.err);
    EXPECT_EQ("00037", CountOfA(ReadFile(folder / "DIR2.DIR")));
    EXPECT_EQ(1u, HistoryLines(folder).size());
  }
}

TEST(OnceTest, ReportThatCannotBeWrittenSaysWhetherTheBoardWasUpdated) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool full_disk;
    int exit_status;
    const char* err;
    const char* count;  // of A.ZIP in DIR1.DIR after the run
  };
  const Row kRows[] = {
      {"full disk",
       {"--report"},
       true,
       3,
       "korvante: report cut short: No space left on device; the board was "
       "updated\n",
       "00037"},
      {"full disk, dry run",
       {"--dry-run"},
       true,
       1,
       "korvante: report cut short: No space left on device\n",
       "00030"},
      {"reader gone", {"--report"}, false, 0, "", "00037"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    Lay(folder, Board(1));
    RunOptions options;
    if (row.full_disk) {
      options.output_file = "/dev/full";
    } else {
      options.close_output = true;
    }
    const RunResult result = RunKorvante(folder.path(), row.args, options);
    EXPECT_EQ(row.exit_status, result.exit_status) << result.err;
    EXPECT_EQ(row.err, result.err);
    EXPECT_EQ(row.count, CountOfA(ReadFile(folder / "DIR1.DIR")));
  }
}

}  // namespace
}  // namespace korvante_test
