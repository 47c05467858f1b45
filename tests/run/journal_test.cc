// A run stopped among its renames is finished, or put back, by the next:
// the journal of the replacement, end to end on the built binary with the
// fault seam killing or pausing the run at each of its steps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
  const Files board = ChainOfOneLineFiles(kFiles);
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

// Kills the first run of `board` with `fault` (a "POINT:N:kill", or
// more faults before it). Returns false when the run was not killed (the
// call was never reached).
bool KilledRun(const TempFolder& folder, const std::string& fault) {
  RunOptions options;
  options.fault = fault;
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  if (result.signal == SIGKILL) return true;
  EXPECT_EQ(0, result.exit_status) << fault << ": " << result.err;
  return false;
}

// From the journal's creation (the third lock) to its removal, the run is
// killed at every call of every point, and run again: each file ends +1,
// never +2 or mixed, and the history has the list once.
TEST(JournalTest, KilledAtEveryStepTheNextRunEndsWhollyUpdated) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  int finished = 0;
  for (const char* point : {"lock", "link", "journal", "check", "rename", "gap",
                            "lookback", "folder", "remove", "flush"}) {
    int kills = 0;
    for (int call = 1; call <= 12; ++call) {
      const std::string fault =
          std::string(point) + ":" + std::to_string(call) + ":kill";
      SCOPED_TRACE(fault);
      TempFolder folder;
      Lay(folder, board);
      if (!KilledRun(folder, fault)) break;
      ++kills;
      const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
      // 0: the killed run changed nothing and this one applied the list;
      // 4: it was finished, and its list is the one just recorded.
      EXPECT_TRUE(next.exit_status == 0 || next.exit_status == 4) << next.err;
      if (next.exit_status == 4) ++finished;
      ExpectBoard(folder, updated);
      EXPECT_EQ(1u, HistoryLineCount(folder));
      ExpectNothingLeft(folder, board);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(kills, 0) << point;
  }
  // Kills among the renames and after them, whose runs were finished.
  EXPECT_GT(finished, 10);
}

// The run that finishes a stopped one is killed too, at each of its own
// steps: the next finishes what is left, once.
TEST(JournalTest, KilledWhileFinishingAStoppedRunTheNextFinishesIt) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  int kills = 0;
  for (const char* point : {"rename", "folder", "remove", "flush", "journal"}) {
    for (int call = 1; call <= 6; ++call) {
      const std::string fault =
          std::string(point) + ":" + std::to_string(call) + ":kill";
      SCOPED_TRACE(fault);
      TempFolder folder;
      Lay(folder, board);
      ASSERT_TRUE(KilledRun(folder, "rename:2:kill"));
      // Its own list is refused once the stopped run is finished: 4.
      RunOptions options;
      options.fault = fault;
      const RunResult finishing =
          RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
      if (finishing.signal != SIGKILL) {
        EXPECT_EQ(4, finishing.exit_status) << finishing.err;
        break;
      }
      ++kills;
      const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
      EXPECT_EQ(4, next.exit_status) << next.err;
      ExpectBoard(folder, updated);
      EXPECT_EQ(1u, HistoryLineCount(folder));
      ExpectNothingLeft(folder, board);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(kills, 5);
}

// A history that cannot be flushed after the renames: status 3, and the
// journal kept, so that the next run sees the run recorded once.
TEST(JournalTest, RunNotRecordedKeepsItsJournalForTheNext) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  TempFolder folder;
  Lay(folder, board);
  RunOptions options;
  options.fault = "flush:4";  // the three copies, then the history
  const RunResult first = RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(3, first.exit_status) << first.err;
  EXPECT_EQ(
      "korvante: history: KORVANTE.HST: general failure; the board was "
      "updated, but the run is not recorded; the journal DIR1.$$J kept, so "
      "that the next run records it\n",
      first.err);
  ExpectBoard(folder, updated);
  EXPECT_TRUE(fs::exists(folder / kJournal));

  const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(4, next.exit_status) << next.err;
  EXPECT_EQ(0u, next.err.rfind(
                    "korvante: DIR1.$$J: a run stopped after its renames; ", 0))
      << next.err;
  ExpectBoard(folder, updated);
  EXPECT_EQ(1u, HistoryLineCount(folder));
  ExpectNothingLeft(folder, board);
}

// A backup name that cannot be removed after the renames: the board was
// updated, the status says so, and the next run clears the name.
TEST(JournalTest, BackupNameThatStaysIsSaidAndClearedNext) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  TempFolder folder;
  Lay(folder, board);
  RunOptions options;
  options.fault = "remove:1";
  const RunResult first = RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(3, first.exit_status) << first.err;
  EXPECT_EQ(
      "korvante: remove: DIR1.$$B: general failure; the board was updated\n",
      first.err);
  ExpectBoard(folder, updated);
  EXPECT_FALSE(fs::exists(folder / kJournal));
  EXPECT_EQ(4, RunKorvante(folder.path(), {"KORVANTE.CFG"}).exit_status);
  ExpectBoard(folder, updated);
  EXPECT_EQ(1u, HistoryLineCount(folder));
  ExpectNothingLeft(folder, board);
}

// Without hard links there are no backup names: a stopped run can still be
// finished, its updated copies being whole; with a file changed since, the
// files replaced cannot be put back, so the journal is refused and kept.
TEST(JournalTest, WithoutHardLinksAStoppedRunIsFinishedOrRefused) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  {
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, "link:*:EPERM,rename:2:kill"));
    const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(4, next.exit_status) << next.err;
    EXPECT_EQ(0u, next.err.rfind("korvante: DIR1.$$J: a run stopped among "
                                 "its renames; finished it: DIR2.DIR, "
                                 "DIR3.DIR replaced\n",
                                 0))
        << next.err;
    ExpectBoard(folder, updated);
    EXPECT_EQ(1u, HistoryLineCount(folder));
    ExpectNothingLeft(folder, board);
  }
  {
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, "link:*:EPERM,rename:2:kill"));
    WriteFile(folder / "DIR3.DIR", board.at("DIR3.DIR") + Line("NEW.ZIP"));
    const auto before = folder.Snapshot();
    const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, next.exit_status);
    EXPECT_EQ(
        "korvante: journal: DIR1.$$J: a run stopped among its renames; "
        "DIR3.DIR changed since, and DIR1.DIR cannot be put back: no backup "
        "name (the file system takes no hard links); the journal kept, "
        "nothing changed\n",
        next.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

TEST(JournalTest, SecondRunWhileTheFirstIsAmongItsRenamesIsRefused) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  for (const char* pause : {"rename:2", "lookback:2", "folder:3"}) {
    SCOPED_TRACE(pause);
    TempFolder folder;
    Lay(folder, board);
    bool paused = false;
    RunResult second;
    bool second_changed_nothing = false;
    RunOptions options;
    options.pause = pause;
    options.while_running = [&] {
      if (!fs::exists(folder / kPauseFile)) return false;
      paused = true;
      const auto before = folder.Snapshot();
      second = RunKorvante(folder.path(), {"KORVANTE.CFG"});
      second_changed_nothing = before == folder.Snapshot();
      fs::remove(folder / kPauseFile);
      return true;
    };
    const RunResult first =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    ASSERT_TRUE(paused);
    EXPECT_EQ(0, first.exit_status) << first.err;
    EXPECT_EQ(1, second.exit_status);
    EXPECT_EQ("korvante: lock: DIR1.$$J: in use by another korvante run\n",
              second.err);
    EXPECT_TRUE(second_changed_nothing);
    ExpectBoard(folder, updated);
    EXPECT_EQ(1u, HistoryLineCount(folder));
    ExpectNothingLeft(folder, board);
  }
}

// A file changed after the kill: the stopped run is put back, the changed
// file left alone, and the run goes on with its own list, not recorded. An
// upload that reached an old file after its rename (through its backup
// name, as a writer that opened it before would) is put back with it.
TEST(JournalTest, FileChangedAfterTheKillLeadsToThePutBack) {
  struct Row {
    const char* kill;
    const char* written;   // where the upload is appended after the kill
    const char* uploaded;  // the directory file that holds it in the end
    const char* err;
  };
  const Row kRows[] = {
      {"rename:2:kill", "DIR3.DIR", "DIR3.DIR",
       "korvante: DIR1.$$J: a run stopped among its renames; put it back: "
       "DIR1.DIR put back (DIR3.DIR changed since)\n"},
      {"lookback:1:kill", "DIR1.$$B", "DIR1.DIR",
       "korvante: DIR1.$$J: a run stopped among its renames; put it back: "
       "DIR1.DIR put back (the old DIR1.DIR written to since its rename)\n"},
  };
  const Files board = ChainOfOneLineFiles(kFiles);
  const std::string upload = Line("NEW.ZIP");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.kill);
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, row.kill));
    {
      std::ofstream out(folder / row.written, std::ios::binary | std::ios::app);
      out << upload;
    }
    Files uploaded = board;
    uploaded[row.uploaded] += upload;
    const Files updated = Updated(uploaded);
    const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(0, next.exit_status) << next.err;
    EXPECT_EQ(row.err, next.err);
    // Put back, then updated once by this run's own list.
    ExpectBoard(folder, updated);
    EXPECT_EQ(1u, HistoryLineCount(folder));
    ExpectNothingLeft(folder, board);
  }
}

// A journal cut short while it was written: no rename began, so the board
// is as it was; the journal and the leftovers are cleared and the run
// applies its list.
TEST(JournalTest, CutJournalMeansTheRenamesNeverBegan) {
  const Files board = ChainOfOneLineFiles(kFiles);
  const Files updated = Updated(board);
  for (const std::size_t keep : {0, 10, 60, 200}) {
    SCOPED_TRACE("journal cut to " + std::to_string(keep) + " bytes");
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, "rename:1:kill"));
    const std::string whole = ReadFile(folder / kJournal);
    ASSERT_LT(keep, whole.size() - 8);
    WriteFile(folder / kJournal, whole.substr(0, keep));
    const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(0, next.exit_status) << next.err;
    EXPECT_EQ(
        "korvante: DIR1.$$J: a run stopped before its renames; the board is "
        "as it was; its files removed\n",
        next.err);
    ExpectBoard(folder, updated);
    EXPECT_EQ(1u, HistoryLineCount(folder));
    ExpectNothingLeft(folder, board);
  }
}

// A journal that cannot be read, or names a file that is gone: refused
// with its reason, nothing changed, the journal kept.
TEST(JournalTest, UnreadableJournalIsRefusedAndKept) {
  struct Row {
    const char* what;
    std::function<void(const TempFolder&)> spoil;
    const char* err;
  };
  const auto edit = [](const TempFolder& folder, const std::string& from,
                       const std::string& to) {
    std::string text = ReadFile(folder / kJournal);
    const std::size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << text;
    text.replace(at, from.size(), to);
    WriteFile(folder / kJournal, text);
  };
  const Row kRows[] = {
      {"not a journal",
       [](const TempFolder& folder) {
         WriteFile(folder / kJournal, "hello\r\nworld\r\n");
       },
       "korvante: journal: DIR1.$$J: not a journal of korvante; the journal "
       "kept, nothing changed\n"},
      {"a damaged file line",
       [&](const TempFolder& folder) { edit(folder, "FILE DIR2", "FILE"); },
       "korvante: journal: DIR1.$$J: line 4 is damaged; the journal kept, "
       "nothing changed\n"},
      {"a wrong count",
       [&](const TempFolder& folder) { edit(folder, "END 3 ", "END 2 "); },
       "korvante: journal: DIR1.$$J: line 6: its END line does not count its "
       "files; the journal kept, nothing changed\n"},
      {"a file gone",
       [](const TempFolder& folder) { fs::remove(folder / "DIR3.DIR"); },
       "korvante: journal: DIR1.$$J: DIR3.DIR, which it names, is gone; the "
       "journal kept, nothing changed\n"},
  };
  const Files board = ChainOfOneLineFiles(kFiles);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, "rename:2:kill"));
    row.spoil(folder);
    const auto before = folder.Snapshot();
    const RunResult next = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, next.exit_status);
    EXPECT_EQ(row.err, next.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// --dry-run says what a run would do about a journal or leftovers and
// touches nothing.
TEST(JournalTest, DryRunSaysWhatARunWouldDoAndTouchesNothing) {
  struct Row {
    const char* fault;
    std::function<void(const TempFolder&)> then;
    const char* err;
  };
  const Row kRows[] = {
      {"rename:2:kill", nullptr,
       "korvante: DIR1.$$J: a run stopped among its renames; would finish "
       "it: DIR2.DIR, DIR3.DIR replaced; nothing else done (--dry-run)\n"},
      {"rename:2:kill",
       [](const TempFolder& folder) {
         WriteFile(folder / "DIR2.DIR",
                   ReadFile(folder / "DIR2.DIR") + Line("NEW.ZIP"));
       },
       "korvante: DIR1.$$J: a run stopped among its renames; would put it "
       "back: DIR1.DIR (DIR2.DIR changed since); nothing else done "
       "(--dry-run)\n"},
      {"rename:1:kill",
       [](const TempFolder& folder) { WriteFile(folder / kJournal, "KORV"); },
       "korvante: DIR1.$$J: a run stopped before its renames; the board is "
       "as it was; a run would remove its files; nothing else done "
       "(--dry-run)\n"},
      // Killed at the lock of DIR2.$$$: no journal yet.
      {"lock:2:kill", nullptr,
       "korvante: DIR1.$$$, DIR2.$$$: left by another run; a run would "
       "remove them first (or stop, if that run is still at work); nothing "
       "done (--dry-run)\n"},
      {"link:2:kill",
       [](const TempFolder& folder) { fs::remove(folder / kJournal); },
       "korvante: DIR1.$$B, DIR1.$$$, DIR2.$$$, DIR3.$$$, DLLIST.$$$: left "
       "by another run; a run would remove them first (or stop, if that run "
       "is still at work); nothing done (--dry-run)\n"},
  };
  const Files board = ChainOfOneLineFiles(kFiles);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.fault);
    TempFolder folder;
    Lay(folder, board);
    ASSERT_TRUE(KilledRun(folder, row.fault));
    if (row.then) row.then(folder);
    const auto before = folder.Snapshot();
    const RunResult dry =
        RunKorvante(folder.path(), {"--dry-run", "KORVANTE.CFG"});
    EXPECT_EQ(0, dry.exit_status) << dry.err;
    EXPECT_EQ(row.err, dry.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

}  // namespace
}  // namespace korvante_test
