// The board's data against other runs, closed descriptors, hostile chains,
// other users and real file systems: a chain is updated all or nothing, and
// a run that cannot be sure of that writes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, std::string>>;

// Two chained files of 60 lines (more than one copy block each) and a list
// with every other file line at 1; each listed count is 10 plus `added`.
Files ChainBoard(int added) {
  std::vector<std::string> directories;
  // The list is the same whatever `added` is; just the counts differ. So `ChainBoard(1)` is what
  // one run should make of `ChainBoard(0)`, and `ChainBoard(2)` what two counted runs should.
  std::string list;
  for (int f = 1; f <= 2; ++f) {
    // The first file's header names DIR2.DIR as the next in the chain; the second names none,
    // which ends it.
    std::string directory = Header(f == 1 ? "Area CH(DIR2.DIR)" : "Last");
    for (int i = 0; i < 60; ++i) {
      // The file number is part of the name, as in F1N0.ZIP and F2N0.ZIP, so a list line matches
      // in one directory file alone.
      const std::string name =
          "F" + std::to_string(f) + "N" + std::to_string(i) + ".ZIP";
      const bool listed = i % 2 == 0;
      const std::string count = std::to_string(10 + (listed ? added : 0));
      // The count is padded to five digits: with `added` 1 a listed line gets "00011", an unlisted
      // one "00010". The sum must stay within 99999, since `5 - count.size()` is unsigned and
      // would wrap for a longer count.
      directory += Line(name, std::string(5 - count.size(), '0') + count);
      if (listed) list += name + ",1\r\n";
    }
    directories.push_back(directory);
  }
  return BoardOf(directories, list);
}

// Looks at the names in `want` alone. Another file in the folder goes unnoticed here, so tests
// that care about leftovers check for them separately.
void ExpectFiles(const TempFolder& folder, const Files& want) {
  for (const auto& [name, bytes] : want) {
    EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
  }
}

// A first run stopped at `pause`, a second run while it waits there.
struct PausedRun {
  // Stays false when the first run never came to the pause; `second` is then a default result and
  // says nothing.
  bool paused = false;
  RunResult first;
  RunResult second;
  bool second_wrote_nothing = false;
};

// Both runs work in the same folder. The second is started from the first one's callback and runs
// to its end there, so it meets the first run's files and locks exactly as they stand at `pause`.
PausedRun RunSecondWhilePaused(const TempFolder& folder,
                               const std::string& pause,
                               const std::string& first_config,
                               const std::string& second_config) {
  PausedRun run;
  RunOptions options;
  options.pause = pause;
  options.while_running = [&] {
    // No pause file yet means that the first run has not reached the call.
    if (!fs::exists(folder / kPauseFile)) return false;
    run.paused = true;
    // The first run stands still between the two snapshots, so a difference can come from the
    // second run alone. The pause file must be removed after them, as the first run goes on
    // writing from then on.
    const Snapshot before = folder.Snapshot();
    // Started without options, so the second run has no pause of its own and cannot wait for a
    // file that nobody would remove.
    run.second = RunKorvante(folder.path(), {second_config});
    run.second_wrote_nothing = before == folder.Snapshot();
    fs::remove(folder / kPauseFile);
    return true;
  };
  run.first = RunKorvante(folder.path(), {first_config}, options);
  return run;
}

TEST(SafetyTest, SecondRunOnOneBoardIsRefusedWhateverTheMoment) {
  // From the first copy block to the flush of the folders after the renames.
  // write:1 is the work file, write:3 the record window of the pass of
  // DIR1, write:5 that of DIR2.
  for (const char* pause : {"write:1", "write:3", "write:5", "flush:1",
                            "flush:2", "rename:1", "rename:2", "folder:1"}) {
    SCOPED_TRACE(pause);
    // Each pause gets a fresh board, since a finished run has already changed the counts.
    TempFolder folder;
    Lay(folder, ChainBoard(0));
    const PausedRun run =
        RunSecondWhilePaused(folder, pause, "KORVANTE.CFG", "KORVANTE.CFG");
    // Without the pause there was no second run, and the checks below would judge an empty result.
    ASSERT_TRUE(run.paused);
    EXPECT_EQ(0, run.first.exit_status) << run.first.err;
    EXPECT_EQ(1, run.second.exit_status);
    // `rfind` with position 0 tries the start of the text alone, so a result of 0 means that the
    // message begins with these words. The name of the locked file is left open, as it may differ
    // with the moment.
    EXPECT_EQ(0u, run.second.err.rfind("korvante: lock: ", 0))
        << run.second.err;
    EXPECT_NE(std::string::npos,
              run.second.err.find(": in use by another korvante run\n"))
        << run.second.err;
    EXPECT_TRUE(run.second_wrote_nothing);
    // Exactly one run has counted: a listed line goes from 10 to 11, where a second count would
    // have made it 12.
    ExpectFiles(folder, ChainBoard(1));
    EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
    EXPECT_FALSE(fs::exists(folder / "DLLIST.$$$"));
  }
}

TEST(SafetyTest, RunsOneAfterTheOtherEachCount) {
  TempFolder folder;
  Lay(folder, ChainBoard(0));
  const PausedRun run =
      RunSecondWhilePaused(folder, "write:1", "KORVANTE.CFG", "KORVANTE.CFG");
  // The first run's journal is held from the locks on: the second run finds
  // it before anything else.
  EXPECT_EQ("korvante: lock: DIR1.$$J: in use by another korvante run\n",
            run.second.err);
  // The same list once more, as the operator asks for it.
  const RunResult third =
      RunKorvante(folder.path(), {"--again", "KORVANTE.CFG"});
  // The refused run has added nothing, so the counts go from 10 to 11 by the first run and to 12
  // by this one.
  EXPECT_EQ(0, third.exit_status) << third.err;
  ExpectFiles(folder, ChainBoard(2));
}

// A run killed among its renames leaves second names of directory files
// behind; clearing them must not look like another program's change.
TEST(SafetyTest, BackupNamesLeftByAKilledRunNeverBlockTheNext) {
  TempFolder folder;
  Lay(folder, ChainBoard(0));
  for (const char* name : {"DIR1", "DIR2"}) {
    // A hard link is a second name of the same file. Removing it leaves the bytes alone but alters
    // the file's link count and change time, which a check for changes by others could trip over.
    fs::create_hard_link(folder / (std::string(name) + ".DIR"),
                         folder / (std::string(name) + ".$$B"));
  }
  const RunResult run = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(0, run.exit_status) << run.err;
  ExpectFiles(folder, ChainBoard(1));
  // The board's files and the run history, nothing else.
  EXPECT_EQ(ChainBoard(1).size() + 1, folder.Snapshot().size());
}

TEST(SafetyTest, TwoBoardsSharingOneListNeverShareItsWorkFile) {
  TempFolder folder;
  Files board = ChainBoard(0);
  Lay(folder, board);
  // Board B is DIR2 alone and board A is DIR1 alone, so the two runs have no directory file in
  // common. The list they share, and the work file named after it, is what they can clash on.
  WriteFile(folder / "B.CFG", Config("DIR2.DIR", "DLLIST.TXT"));
  WriteFile(folder / "A.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  // Board A is DIR1 alone: its first line names no next file.
  WriteFile(folder / "DIR1.DIR", Header("Area") + board["DIR1.DIR"].substr(89));
  // Kept to show that the refused run of board B left its own directory file alone.
  const std::string dir2 = ReadFile(folder / "DIR2.DIR");
  const PausedRun run =
      RunSecondWhilePaused(folder, "write:1", "A.CFG", "B.CFG");
  ASSERT_TRUE(run.paused);
  EXPECT_EQ(0, run.first.exit_status) << run.first.err;
  EXPECT_EQ("korvante: lock: DLLIST.$$$: in use by another korvante run\n",
            run.second.err);
  EXPECT_TRUE(run.second_wrote_nothing);
  // DIR1 is compared by hand because its first line was exchanged above: the counted lines come
  // from `ChainBoard(1)`, the header is the unchained one.
  EXPECT_EQ(Header("Area") + ChainBoard(1)["DIR1.DIR"].substr(89),
            ReadFile(folder / "DIR1.DIR"));
  EXPECT_EQ(dir2, ReadFile(folder / "DIR2.DIR"));
}

TEST(SafetyTest, ClosedStandardDescriptorNeverBecomesAFile) {
  // Opening a file yields the lowest free descriptor. With 2 closed, for example, a board file
  // could become descriptor 2, and an error message would then be written into it.
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed));
    TempFolder folder;
    Lay(folder, ChainBoard(0));
    RunOptions options;
    options.closed_descriptor = closed;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(0, result.exit_status) << result.err;
    // Stray output in a board file would show up here, as the files are compared byte for byte.
    ExpectFiles(folder, ChainBoard(1));
  }
}

TEST(SafetyTest, ChainToARunFileNameIsRefusedBeforeAnyWrite) {
  // These are names a run gives its own files: the copy of DIR1.DIR and the work file of the list.
  // Were the chain followed, the run would write over a file it also has to update.
  for (const char* chained : {"DIR1.$$$", "DLLIST.$$$"}) {
    SCOPED_TRACE(chained);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\n");
    WriteFile(folder / "DIR1.DIR",
              Header(std::string("CH(") + chained + ")") + Line("A.ZIP"));
    // The chained file exists and has a header and a file line, so the run cannot be refused for a
    // missing or empty file instead.
    WriteFile(folder / chained, Header("Other area") + Line("A.ZIP"));
    const Snapshot before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_NE(std::string::npos, result.err.find("is the same file as"))
        << result.err;
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// Three chained files; DIR2 is the largest, so a size limit between can
// stop its copy alone.
Files ThreeFileChain() {
  // B.ZIP has the highest count that five digits hold. The plain list does not name it; the
  // overflow row below puts it there.
  std::string dir2 = Header("Two CH(DIR3.DIR)") + Line("B.ZIP", "99999");
  for (int i = 0; i < 40; ++i) dir2 += Line("C" + std::to_string(i) + ".ZIP");
  // The list has one name for each directory file: A.ZIP in DIR1, C7.ZIP in DIR2 and D.ZIP in
  // DIR3. A complete run therefore changes all three, and a partial one can be told from it.
  return {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
          {"DLLIST.TXT", "A.ZIP,1\r\nC7.ZIP,2\r\nD.ZIP,3\r\n"},
          {"DIR1.DIR", Header("One CH(DIR2.DIR)") + Line("A.ZIP")},
          {"DIR2.DIR", dir2},
          {"DIR3.DIR", Header("Three") + Line("D.ZIP")}};
}

TEST(SafetyTest, ChainIsUpdatedAllOrNothing) {
  struct Row {
    const char* name;
    // Spoils the board, the run's options or both, after the board is laid and before the run
    // starts.
    std::function<void(const TempFolder&, RunOptions&)> prepare;
    const char* error_part;
  };
  struct stat here {};
  struct stat shm {};
  // Different device numbers show that the two folders lie on different file systems. The row that
  // needs this is skipped where /dev/shm is missing, not writable or on the same device.
  const bool other_file_system =
      stat(fs::temp_directory_path().c_str(), &here) == 0 &&
      stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
      access("/dev/shm", W_OK) == 0;
  // Empty unless a second file system was found, so the row that dereferences it must not run in
  // that case.
  std::optional<TempFolder> elsewhere;
  if (other_file_system) elsewhere.emplace("/dev/shm");
  const Row kRows[] = {
      {"third read-only",
       [](const TempFolder& folder, RunOptions&) {
         fs::permissions(folder / "DIR3.DIR", fs::perms::owner_read);
       },
       "read-only"},
      {"second overflows a count",
       [](const TempFolder& folder, RunOptions&) {
         // B.ZIP stands at 99999, and one more makes 100000, which needs a sixth digit. A.ZIP
         // before it in the chain could be counted and must still stay as it was.
         WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\nB.ZIP,1\r\nD.ZIP,3\r\n");
       },
       "does not fit"},
      {"second fills the disk",
       [](const TempFolder& folder, RunOptions& options) {
         // The limit lies 100 bytes below the size of DIR2. DIR1 and DIR3 have a single file line
         // each and stay well under it, so the copy of DIR2 is the one that breaks off.
         options.file_size_limit = fs::file_size(folder / "DIR2.DIR") - 100;
       },
       "copy failed"},
      {"third missing",
       [](const TempFolder& folder, RunOptions&) {
         fs::remove(folder / "DIR3.DIR");
       },
       "DIR3.DIR: file not found"},
      {"third with a longer first line",
       [](const TempFolder& folder, RunOptions&) {
         // Just the name of the file is asked of the message, not the wording of the reason.
         WriteFile(folder / "DIR3.DIR", Header("Three", 88) + Line("D.ZIP"));
       },
       "DIR3.DIR"},
      {"second with another hard link",
       [](const TempFolder& folder, RunOptions&) {
         // Renaming a new file over DIR2.DIR would part the two names: ELSEWHERE.DIR would keep
         // the old counts.
         fs::create_hard_link(folder / "DIR2.DIR", folder / "ELSEWHERE.DIR");
       },
       "hard link"},
      {"second rename fails",
       [](const TempFolder&, RunOptions& options) {
         // DIR1 has already been replaced when this rename fails, so the run has to put it back
         // for the snapshots to agree. In the next row it is two files.
         options.fault = "rename:2";
       },
       "replace"},
      {"third rename fails",
       [](const TempFolder&, RunOptions& options) {
         options.fault = "rename:3";
       },
       "replace"},
      {"third a link to another file system",
       [&](const TempFolder& folder, RunOptions&) {
         // The file is moved to the other file system and a link left in its place. A rename
         // cannot cross file systems, so a new copy made in the board's folder could not replace
         // the link's target.
         fs::copy_file(folder / "DIR3.DIR", *elsewhere / "d3.dir");
         fs::remove(folder / "DIR3.DIR");
         fs::create_symlink(*elsewhere / "d3.dir", folder / "DIR3.DIR");
       },
       "another file system"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The row is recognised by the words "file system" in its name. A new row that uses
    // `elsewhere` needs them too, and a row that does not should avoid them.
    if (std::string(row.name).find("file system") != std::string::npos &&
        !other_file_system) {
      continue;
    }
    TempFolder folder;
    Lay(folder, ThreeFileChain());
    RunOptions options;
    // Must come before the snapshot: what the row changes belongs to the state that the failed run
    // has to leave behind.
    row.prepare(folder, options);
    const Snapshot before = folder.Snapshot();
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(1, result.exit_status) << result.err;
    EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(row.error_part)) << result.err;
    // This compares the whole folder, so a leftover copy, backup name or history file fails the
    // row as surely as a changed count.
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// Where a file system takes no hard links the renames go on without backup
// names, and a rename failing part-way names the files already replaced; a
// link failing for another reason ends the run before any rename. A put-back
// that fails counts as replaced too, and keeps its backup name, which the
// line names. After each, the files named new are wholly new, the others
// wholly old, and nothing else of the run is left.
TEST(SafetyTest, ChainWithoutHardLinksNamesWhatWasReplaced) {
  struct Row {
    // Faults are written as call, number and, where given, the error, with commas between them; a
    // star stands for each call of that kind. "link:2:EPERM,rename:3" lets the second link fail
    // with EPERM and then the third rename.
    const char* fault;
    int exit_status;
    const char* err;
    // The files that must hold their new bytes after the run; the others of the board must hold
    // the old ones.
    std::vector<std::string> updated;
    // A backup name left with the old file of DIR1.DIR.
    const char* kept_backup = nullptr;
  };
  const std::vector<std::string> kAll = {"DIR1.DIR", "DIR2.DIR", "DIR3.DIR"};
  const Row kRows[] = {
      {"link:*:EPERM", 0, "", kAll},
      {"link:*:EOPNOTSUPP", 0, "", kAll},
      {"link:*:EPERM,rename:1",
       1,
       "korvante: replace: DIR1.DIR: general failure\n",
       {}},
      {"link:*:EPERM,rename:2",
       1,
       "korvante: replace: DIR2.DIR: general failure; already replaced: "
       "DIR1.DIR\n",
       {"DIR1.DIR"}},
      {"link:*:EPERM,rename:3",
       1,
       "korvante: replace: DIR3.DIR: general failure; already replaced: "
       "DIR1.DIR, DIR2.DIR\n",
       {"DIR1.DIR", "DIR2.DIR"}},
      // DIR1 is put back from its backup name; DIR2 had none.
      {"link:2:EPERM,rename:3",
       1,
       "korvante: replace: DIR3.DIR: general failure; already replaced: "
       "DIR2.DIR\n",
       {"DIR2.DIR"}},
      {"link:1", 1, "korvante: replace: DIR1.DIR: general failure\n", {}},
      {"link:2", 1, "korvante: replace: DIR2.DIR: general failure\n", {}},
      {"link:2:EPERM,link:3",
       1,
       "korvante: replace: DIR3.DIR: general failure\n",
       {}},
      // The put-back of DIR1 (the third rename) fails.
      {"rename:2,rename:3",
       1,
       "korvante: replace: DIR2.DIR: general failure; already replaced: "
       "DIR1.DIR (the file the run read kept as DIR1.$$B)\n",
       {"DIR1.DIR"},
       "DIR1.$$B"},
  };
  const Files board = ThreeFileChain();
  Files updated;
  {
    // An undisturbed run supplies the new bytes of each file, so the test need not work out the
    // counts itself.
    TempFolder clean;
    Lay(clean, board);
    const RunResult result = RunKorvante(clean.path(), {"KORVANTE.CFG"});
    ASSERT_EQ(0, result.exit_status) << result.err;
    for (const std::string& name : kAll) {
      updated[name] = ReadFile(clean / name);
      // Old and new must differ, or the rows below could not tell a replaced file from one left
      // alone.
      ASSERT_NE(board.at(name), updated[name]) << name;
    }
  }
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.fault);
    TempFolder folder;
    Lay(folder, board);
    RunOptions options;
    options.fault = row.fault;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(row.exit_status, result.exit_status) << result.err;
    EXPECT_EQ(row.err, result.err);
    Snapshot want;
    for (const auto& [name, bytes] : board) {
      // In the row with "rename:2,rename:3", DIR1.DIR is wanted new, DIR2.DIR and DIR3.DIR old,
      // and DIR1.$$B is added below with the old bytes of DIR1.DIR.
      const bool is_new = std::find(row.updated.begin(), row.updated.end(),
                                    name) != row.updated.end();
      want.emplace_back(name, is_new ? updated.at(name) : bytes);
    }
    if (row.kept_backup != nullptr) {
      want.emplace_back(row.kept_backup, board.at("DIR1.DIR"));
    }
    // The kept backup was appended at the end, and the two vectors are compared entry by entry in
    // order.
    std::sort(want.begin(), want.end());
    Snapshot now = folder.Snapshot();
    // A run that replaced the chain recorded itself; a failed one did not.
    const auto history = std::find_if(
        now.begin(), now.end(),
        [](const auto& file) { return file.first == "KORVANTE.HST"; });
    EXPECT_EQ(row.exit_status == 0, history != now.end());
    // The history is taken out once its presence is checked, as `want` has no entry for it.
    if (history != now.end()) now.erase(history);
    EXPECT_EQ(want, now);
  }
}

TEST(SafetyTest, DirectoryOver2GiBIsRefusedBeforeItsCopy) {
  TempFolder folder;
  WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
  WriteFile(folder / "DLLIST.TXT", "A.ZIP,1\r\n");
  WriteFile(folder / "DIR1.DIR", Header("CH(DIR2.DIR)") + Line("A.ZIP"));
  WriteFile(folder / "DIR2.DIR", Header("Huge") + Line("A.ZIP"));
  // 3 GiB is 3221225472 bytes, above the limit of 2147483647 that the message names.
  fs::resize_file(folder / "DIR2.DIR", 3ull << 30);  // sparse
  RunOptions options;
  // With 1 MiB allowed, a run that began the copy would fail during it with a different message,
  // so the check of the text below also proves the order.
  options.file_size_limit = 1 << 20;  // a copy of it cannot cost the disk
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos,
            result.err.find("DIR2.DIR: longer than 2147483647 bytes"))
      << result.err;
  // DIR1 comes first in the chain and has nothing wrong with it, yet it must neither change nor
  // leave a copy behind.
  EXPECT_EQ(Header("CH(DIR2.DIR)") + Line("A.ZIP"),
            ReadFile(folder / "DIR1.DIR"));
  EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
  EXPECT_FALSE(fs::exists(folder / "DIR2.$$$"));
  EXPECT_FALSE(fs::exists(folder / "DLLIST.$$$"));
}

TEST(SafetyTest, CopyModeOutputIsReplacedOnlyWhenComplete) {
  TempFolder folder;
  WriteFile(folder / "KORVANTE.CFG", Config("FILES.DIR", "NONE", "FILES.NEW"));
  WriteFile(folder / "FILES.DIR", CopyLine("A.ZIP") + CopyLine("B.ZIP"));
  WriteFile(folder / "FILES.NEW", "last week's output");
  RunOptions options;
  options.fault = "write:1";  // the output's record window
  const RunResult failed =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(1, failed.exit_status);
  EXPECT_EQ("last week's output", ReadFile(folder / "FILES.NEW"));
  EXPECT_FALSE(fs::exists(folder / "FILES.$$O"));

  // An existing output keeps its mode and its link; a new one gets the mode
  // a new file gets.
  fs::create_directory(folder / "real");
  WriteFile(folder / "real/files.new", "older");
  // The mode is one that a new file would not get under the usual mask of 022, so finding it again
  // shows that it was carried over.
  chmod((folder / "real/files.new").c_str(), 0640);
  fs::remove(folder / "FILES.NEW");
  fs::create_symlink("real/files.new", folder / "FILES.NEW");
  // Each expected output line is the input line with a five-digit zero count put in at offset 79.
  const std::string output = CopyLine("A.ZIP").insert(79, "00000") +
                             CopyLine("B.ZIP").insert(79, "00000");
  const RunResult linked = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(0, linked.exit_status) << linked.err;
  EXPECT_TRUE(fs::is_symlink(folder / "FILES.NEW"));
  EXPECT_EQ(output, ReadFile(folder / "real/files.new"));
  struct stat status {};
  // `stat` follows the link, so this is the mode of real/files.new and not that of the link.
  ASSERT_EQ(0, stat((folder / "FILES.NEW").c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);

  // This removes the link and leaves its target, so the next run finds no output and has to create
  // one.
  fs::remove(folder / "FILES.NEW");
  // The run inherits the mask of the test process. With 022 a file asked for with 0666 gets 0644;
  // the old mask is restored right after the run so that later tests are not affected.
  const mode_t old_mask = umask(022);
  const RunResult fresh = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  umask(old_mask);
  EXPECT_EQ(0, fresh.exit_status) << fresh.err;
  EXPECT_EQ(output, ReadFile(folder / "FILES.NEW"));
  ASSERT_EQ(0, stat((folder / "FILES.NEW").c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 07777);
  EXPECT_FALSE(fs::exists(folder / "FILES.$$O"));

  chmod((folder / "FILES.NEW").c_str(), 0444);
  // The input now differs from that of the last run. Were the read-only output replaced after all,
  // it would no longer equal `output`.
  WriteFile(folder / "FILES.DIR", CopyLine("C.ZIP"));
  const RunResult read_only = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(1, read_only.exit_status);
  EXPECT_NE(std::string::npos, read_only.err.find("FILES.NEW: read-only"))
      << read_only.err;
  EXPECT_EQ(output, ReadFile(folder / "FILES.NEW"));
  EXPECT_FALSE(fs::exists(folder / "FILES.$$O"));
}

TEST(SafetyTest, PrivateOriginalsGivePrivateTemporaries) {
  TempFolder folder;
  Lay(folder, ChainBoard(0));
  chmod((folder / "DIR1.DIR").c_str(), 0600);
  chmod((folder / "DLLIST.TXT").c_str(), 0600);
  // Both modes start at 0 and stay so if the file is not there during the pause, which fails the
  // comparison with 0600 below.
  mode_t temp_mode = 0;
  mode_t work_mode = 0;
  RunOptions options;
  options.pause = "write:3";  // in the pass of DIR1
  options.while_running = [&] {
    if (!fs::exists(folder / kPauseFile)) return false;
    struct stat status {};
    // The modes have to be read while the run waits, as the temporary names are gone once it has
    // ended. They hold the same data as the originals and must not be readable by more users, even
    // for a moment.
    if (stat((folder / "DIR1.$$$").c_str(), &status) == 0) {
      temp_mode = status.st_mode & 07777;
    }
    if (stat((folder / "DLLIST.$$$").c_str(), &status) == 0) {
      work_mode = status.st_mode & 07777;
    }
    fs::remove(folder / kPauseFile);
    return true;
  };
  // The mask alone would let 0644 through, so a mode of 0600 has to come from the originals.
  const mode_t old_mask = umask(022);
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  umask(old_mask);
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(0600u, temp_mode);
  EXPECT_EQ(0600u, work_mode);
  struct stat status {};
  // By now the updated copy has taken the name DIR1.DIR, so this shows that the private mode
  // survived the replacement.
  ASSERT_EQ(0, stat((folder / "DIR1.DIR").c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST(SafetyTest, LeftoverOfAnotherUserIsReplacedWhereTheFolderAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr uid_t kRunner = 4242;
  constexpr uid_t kOther = 65534;
  struct Row {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    int status;
  };
  const Row kRows[] = {
      {"the runner's folder", 0755, kRunner, 0},
      {"a sticky folder of root", 01777, 0, 1},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Lay(folder, ChainBoard(0));
    WriteFile(folder / "DIR1.$$$", "left by another user");
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      // The runner gets all files first, the leftover among them; the next step hands that one to
      // the other user. The reverse order would undo it.
      ASSERT_EQ(0, chown(entry.path().c_str(), kRunner, kRunner));
    }
    ASSERT_EQ(0, chown((folder / "DIR1.$$$").c_str(), kOther, kOther));
    ASSERT_EQ(0, chmod((folder / "DIR1.$$$").c_str(), 0644));
    // The folder itself changes hands last, once its contents are laid out.
    ASSERT_EQ(0,
              chown(folder.path().c_str(), row.folder_owner, row.folder_owner));
    ASSERT_EQ(0, chmod(folder.path().c_str(), row.folder_mode));
    RunOptions options;
    options.run_as = kRunner;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    if (row.status == 0) {
      ExpectFiles(folder, ChainBoard(1));
      EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
    } else {
      EXPECT_EQ(
          "korvante: lock: DIR1.$$$: left by an earlier run, and this folder "
          "does not let this user replace it\n",
          result.err);
      // The leftover blocks the copy of DIR1 alone, yet the whole board must be unchanged, and the
      // other user's file too.
      ExpectFiles(folder, ChainBoard(0));
      EXPECT_EQ("left by another user", ReadFile(folder / "DIR1.$$$"));
    }
  }
}

// A chain of folders below `root` whose path is longer than PATH_MAX,
// reached and removed through descriptors only.
class DeepFolder {
 public:
  // Each level adds 200 letters and a slash. Where PATH_MAX is 4096, the loop runs for depths 0 to
  // 21, as 21 * 201 = 4221 is within 4296 and 22 * 201 is not. That makes 22 levels and a relative
  // path of 4421 characters.
  explicit DeepFolder(const fs::path& root) : root_(root) {
    const std::string part(200, 'd');
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth * 201 <= PATH_MAX + 200; ++depth) {
      // Works relative to the parent's descriptor, because the system refuses a path longer than
      // PATH_MAX in a single call.
      mkdirat(fd, part.c_str(), 0755);
      const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      relative_ += (relative_.empty() ? "" : "/") + part;
      ++depth_;
    }
    // The deepest folder stays open for `Write` and `Read`; the destructor closes it.
    fd_ = fd;
  }
  ~DeepFolder() {
    close(fd_);
    // From the top: each level's folder is moved up and removed once empty.
    const std::string part(200, 'd');
    // The deepest folder goes first, since a folder must be empty to be removed. Each round walks
    // down again from the root: with 22 levels, the first passes 21 folders on its way and the
    // last none.
    for (int level = depth_; level > 0; --level) {
      int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (int i = 1; i < level; ++i) {
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
      }
      const int leaf = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      // The same names are tried at each level, and one that is missing does no harm. A test that
      // leaves a file of another name has to add it here, or its folder and those above it cannot
      // be removed.
      for (const char* name :
           {"KORVANTE.CFG", "DIR1.DIR", "DIR1.$$$", "DIR1.$$O"}) {
        unlinkat(leaf, name, 0);
      }
      close(leaf);
      unlinkat(fd, part.c_str(), AT_REMOVEDIR);
      close(fd);
    }
  }
  void Write(const char* name, const std::string& bytes) const {
    const int fd = openat(fd_, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this method and not from the calling test, which goes on with
    // the failure recorded.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  // A file that cannot be opened reads as an empty string, so a lost file fails a comparison with
  // its expected bytes.
  std::string Read(const char* name) const {
    std::string bytes;
    const int fd = openat(fd_, name, O_RDONLY);
    char block[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, block, sizeof block)) > 0;) {
      bytes.append(block, static_cast<std::size_t>(got));
    }
    if (fd >= 0) close(fd);
    return bytes;
  }
  const std::string& relative() const { return relative_; }

 private:
  fs::path root_;
  std::string relative_;
  int depth_ = 0;
  int fd_ = -1;
};

TEST(SafetyTest, NameThatCannotBeResolvedEndsTheRun) {
  TempFolder folder;
  // Declared after `folder` and so destroyed before it, while the root that the destructor walks
  // down from still belongs to the test.
  const DeepFolder deep(folder.path());
  // The test means nothing unless the path really is too long to be named in one piece.
  ASSERT_GT(deep.relative().size(), static_cast<std::size_t>(PATH_MAX));
  // The input and the output differ in case alone, so whether they are one file has to be settled
  // before the output may be written.
  deep.Write("KORVANTE.CFG", Config("DIR1.DIR", "NONE", "dir1.dir"));
  deep.Write("DIR1.DIR", CopyLine("A.ZIP"));
  RunOptions options;
  options.enter = deep.relative();
  const RunResult result =
      RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
  EXPECT_EQ(1, result.exit_status) << result.err;
  EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
  // The input must come through unchanged, whatever reason the run gives for stopping.
  EXPECT_EQ(CopyLine("A.ZIP"), deep.Read("DIR1.DIR"));
}

}  // namespace
}  // namespace korvante_test
