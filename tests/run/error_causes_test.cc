// Error lines that name their file and their cause: where a chained name
// came from, which folder is not writable, which file a count did not fit,
// and names whose ends a blank or an escaped byte would hide.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

// Each row lays a small board in a fresh folder, runs korvante on it with no arguments, and
// compares exit status, the whole of standard error and the folder's contents. A failing row does
// not stop the rows after it, because the checks are EXPECTs.
TEST(ErrorCausesTest, NameTheFileAndTheCause) {
  struct Row {
    const char* name;
    Files files;
    std::string err;
  };
  // The quotes in the expected text appear only around names that end in a blank, where the blank
  // would otherwise go unseen. In the last row 99999 + 500 = 100499, six digits for a
  // five-character column; the failing file is second in the chain, so the row also shows that
  // DIR1.DIR before it stays as it was.
  const Row kRows[] = {
      {"chained file missing",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Header("Files CH(DIR2.DIR)") + Line("A.ZIP")}},
       "korvante: open: DIR2.DIR: file not found (named by CH() in "
       "DIR1.DIR)\n"},
      {"chained name ending in a blank",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Header("Files CH(DIR2.DIR )") + Line("A.ZIP")},
        {"DIR2.DIR", Line("B.ZIP")}},
       "korvante: open: \"DIR2.DIR \": file not found (named by CH() in "
       "DIR1.DIR)\n"},
      {"configured name ending in a blank",
       {{"KORVANTE.CFG", Config("DIR1.DIR ", "NONE")},
        {"DIR1.DIR", Line("A.ZIP")}},
       "korvante: open: \"DIR1.DIR \": file not found\n"},
      {"configuration with a byte order mark",
       {{"KORVANTE.CFG", "\xEF\xBB\xBF" + Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Line("A.ZIP")}},
       "korvante: configuration: KORVANTE.CFG: starts with a UTF-8 byte "
       "order mark (EF BB BF): save it as plain text without one\n"},
      {"count that does not fit",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", Header("Files CH(DIR2.DIR)") + Line("A.ZIP")},
        {"DIR2.DIR", Line("TETRIS.ZIP", "99999")},
        {"DLLIST.TXT", "TETRIS.ZIP,500\r\n"}},
       "korvante: count of TETRIS.ZIP in DIR2.DIR does not fit its column: "
       "100499 (the count column holds 5 characters)\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Lay(folder, row.files);
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), {});
    EXPECT_EQ(1, result.exit_status);
    // Compared whole, so an extra line on standard error fails the row too.
    EXPECT_EQ(row.err, result.err);
    // Equal snapshots mean that no input changed and that no work file or history was left behind.
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// A board folder the user may read but not write: the run cannot put its
// own file beside the one it names, and says so.
TEST(ErrorCausesTest, AFolderThatIsNotWritableIsNamed) {
  // Only root may give files to another user, and root itself would pass the permission check this
  // test relies on.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kRunner = 4242;
  struct Row {
    const char* name;
    Files files;
    std::string locked_folder;  // "" for the board's folder
    std::string err;
  };
  // The first two rows lock the board's folder, the third only the list's, so there DIR1.$$$ can
  // still be created and the refusal comes from the list's work file. That row's names are lower
  // case on disk and in the configuration, but upper case in the error line.
  const Row kRows[] = {
      {"in place",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
        {"DIR1.DIR", Line("A.ZIP")}},
       "",
       "korvante: lock: DIR1.$$$: access denied (the folder of DIR1.DIR is "
       "not writable: korvante writes DIR1.$$$ beside it)\n"},
      {"copy mode",
       {{"KORVANTE.CFG", Config("FILES.DIR", "NONE", "FILES.NEW")},
        {"FILES.DIR", CopyLine("A.ZIP")}},
       "",
       "korvante: lock: FILES.$$O: access denied (the folder of FILES.NEW is "
       "not writable: korvante writes FILES.$$O beside it)\n"},
      {"the list's folder",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "lists\\dllist.txt")},
        {"DIR1.DIR", Line("A.ZIP")},
        {"lists/dllist.txt", "A.ZIP,1\r\n"}},
       "lists",
       "korvante: lock: LISTS\\DLLIST.$$$: access denied (the folder of "
       "LISTS\\DLLIST.TXT is not writable: korvante writes LISTS\\DLLIST.$$$ "
       "beside it)\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    fs::create_directory(folder / "lists");
    Lay(folder, row.files);
    // The iterator yields what lies below the folder but not the folder itself, which therefore
    // gets its own chown afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      ASSERT_EQ(0, chown(entry.path().c_str(), kRunner, kRunner));
    }
    ASSERT_EQ(0, chown(folder.path().c_str(), kRunner, kRunner));
    const fs::path locked =
        row.locked_folder.empty() ? folder.path() : folder / row.locked_folder;
    // Mode 0555 lets the runner list the folder and open its files, but not create a name in it.
    ASSERT_EQ(0, chmod(locked.c_str(), 0555));
    // Taken after the setup, so that a difference can only come from the run.
    const auto before = folder.Snapshot();
    RunOptions options;
    options.run_as = kRunner;
    const RunResult result = RunKorvante(folder.path(), {}, options);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

}  // namespace
}  // namespace korvante_test
