// End-to-end runs on the names a board uses: names that match several files,
// "/" separated names, and a current folder no absolute path can name.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/deep_folder.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

void Write(const TempFolder& board, const std::string& name,
           const std::string& bytes) {
  WriteFile(board / name, bytes);
}

void MakeFolder(const TempFolder& board, const std::string& name) {
  ASSERT_TRUE(fs::create_directory(board / name)) << name;
}

// Every regular file under the board's folder, by relative name.
// Every file of the board; the run history (its lines hold the run's
// time) as kHistory.
constexpr char kHistory[] = "(run history)";

Files FilesOf(const TempFolder& board) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(board.path())) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), board.path()).string()] =
          entry.path().filename() == "KORVANTE.HST" ? kHistory
                                                    : ReadFile(entry.path());
    }
  }
  return files;
}

// Two entries that one DOS name matches are never taken for one another:
// the run stops at the first open of the name and changes nothing.
TEST(NamesTest, NameMatchingTwoEntriesIsRefusedBeforeAnythingIsWritten) {
  struct Row {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string error;  // the error line, or its end after "korvante: "
  };
  const std::string list = "A.ZIP,5\r\n";
  const Row kRows[] = {
      // Read under one spelling and written under the other, with the
      // marker back adding the counts twice.
      {"directory twins",
       {},
       {{"KORVANTE.CFG", Config("dir1.dir", "DLLIST.TXT")},
        {"dir1.dir", Header("Area CH(DIR1.DIR)") + Line("A.ZIP", "00001")},
        {"DIR1.DIR", Header("Uploads") + Line("A.ZIP", "00002")},
        {"DLLIST.TXT", list}},
       {},
       "korvante: open: dir1.dir: ambiguous name (DIR1.DIR, dir1.dir)\n"},
      {"folder twins",
       {"Area", "area"},
       {{"KORVANTE.CFG", Config("area\\DIR1.DIR", "DLLIST.TXT")},
        {"Area/DIR1.DIR", Line("A.ZIP")},
        {"area/DIR1.DIR", Line("A.ZIP")},
        {"DLLIST.TXT", list}},
       {},
       "korvante: open: area\\DIR1.DIR: ambiguous name (Area, area)\n"},
      {"configuration twins",
       {},
       {{"nightly.cfg", Config("DIR1.DIR", "DLLIST.TXT")},
        {"NIGHTLY.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", Line("A.ZIP")},
        {"DLLIST.TXT", list}},
       {"nightly.cfg"},
       "korvante: open: NIGHTLY.CFG: ambiguous name (NIGHTLY.CFG, "
       "nightly.cfg)\n"},
      {"download list twins",
       {},
       {{"KORVANTE.CFG", Config("DIR1.DIR", "dllist.txt")},
        {"DIR1.DIR", Line("A.ZIP")},
        {"DLLIST.TXT", list},
        {"dllist.txt", "A.ZIP,7\r\n"}},
       {},
       // Which check of the run meets the list first is the chain's affair.
       ": DLLIST.TXT: ambiguous name (DLLIST.TXT, dllist.txt)\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder board;
    for (const std::string& folder : row.folders) MakeFolder(board, folder);
    for (const auto& [name, bytes] : row.files) Write(board, name, bytes);
    const RunResult result = RunKorvante(board.path(), row.args);
    EXPECT_EQ(1, result.exit_status);
    if (row.error.starts_with("korvante: ")) {
      EXPECT_EQ(row.error, result.err);
    } else {
      EXPECT_TRUE(result.err.starts_with("korvante: ") &&
                  result.err.ends_with(row.error))
          << result.err;
    }
    // Whatever the run made beside them, the board's own files are as
    // they were.
    for (const auto& [name, bytes] : row.files) {
      EXPECT_EQ(bytes, ReadFile(board / name)) << name;
    }
  }
}

// The run lists a folder once and keeps the listing, but a change another
// program makes to the folder between two of the run's look-ups is seen:
// the chain's second file is changed while the run reads the first one's
// first line (its third opening), after the folder was listed.
TEST(NamesTest, FolderChangedDuringTheRunIsListedAgain) {
  struct Row {
    const char* what;
    std::function<void(const TempFolder&)> change;
    int status;
    std::string error;  // a part of the error line; "" for none
    Files after;        // the second file and its twins after the run
  };
  const std::string second = Line("B.ZIP", "00001");
  const Row kRows[] = {
      {"a letter-case twin added",
       [](const TempFolder& board) { Write(board, "dir2.dir", Line("B.ZIP")); },
       1,
       "DIR2.DIR: ambiguous name (DIR2.DIR, dir2.dir)",
       {{"DIR2.DIR", second}, {"dir2.dir", Line("B.ZIP")}}},
      {"the entry renamed",
       [](const TempFolder& board) {
         fs::rename(board / "DIR2.DIR", board / "Dir2.Dir");
       },
       0,
       "",
       {{"Dir2.Dir", Line("B.ZIP", "00008")}}},
      {"the entry removed",
       [](const TempFolder& board) { fs::remove(board / "DIR2.DIR"); },
       1,
       "DIR2.DIR: file not found",
       {}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder board;
    Write(board, "KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT"));
    Write(board, "DIR1.DIR", Header("Area CH(DIR2.DIR)") + Line("A.ZIP"));
    Write(board, "DIR2.DIR", second);
    Write(board, "DLLIST.TXT", "A.ZIP,5\r\nB.ZIP,7\r\n");
    RunOptions options;
    options.pause = "open:3";
    bool changed = false;
    options.while_running = [&] {
      if (!fs::exists(board / kPauseFile)) return false;
      row.change(board);
      changed = true;
      fs::remove(board / kPauseFile);
      return true;
    };
    const RunResult result = RunKorvante(board.path(), {}, options);
    ASSERT_TRUE(changed) << "the run never paused";
    EXPECT_EQ(row.status, result.exit_status) << result.err;
    if (row.error.empty()) {
      EXPECT_EQ("", result.err);
    } else {
      EXPECT_NE(std::string::npos, result.err.find(row.error)) << result.err;
    }
    Files twins;
    for (const auto& [name, bytes] : FilesOf(board)) {
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(std::toupper(c));
      if (folded == "DIR2.DIR") twins[name] = bytes;
    }
    EXPECT_EQ(row.after, twins);
  }
}

// A name the configuration spells in any case finds the one file it names.
TEST(NamesTest, OneFileIsFoundWhateverTheSpelling) {
  TempFolder board;
  MakeFolder(board, "Area");
  const std::string config = Config("AREA/dir1.DIR", "area/DlList.Txt");
  Write(board, "KORVANTE.CFG", config);
  Write(board, "Area/Dir1.Dir", Line("A.ZIP", "00001"));
  Write(board, "Area/dllist.TXT", "A.ZIP,5\r\n");
  const RunResult result = RunKorvante(board.path(), {});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ((Files{{"Area/Dir1.Dir", Line("A.ZIP", "00006")},
                   {"Area/KORVANTE.HST", kHistory},
                   {"Area/dllist.TXT", "A.ZIP,5\r\n"},
                   {"KORVANTE.CFG", config}}),
            FilesOf(board));
}

// "/" separates in the path split as "\" does: the temporary copy and the
// work file lie beside their files even in a folder with a dot in its name,
// and never at AREA.$$$ or LISTS.$$$ in the current folder.
TEST(NamesTest, SlashNamesInADottedFolderKeepTheirCopiesBesideThem) {
  for (const std::string separator : {"/", "\\"}) {
    SCOPED_TRACE(separator);
    TempFolder board;
    MakeFolder(board, "area.1");
    MakeFolder(board, "lists.1");
    const std::string config = Config("area.1" + separator + "DIR1.DIR",
                                      "lists.1" + separator + "dl.txt");
    Write(board, "KORVANTE.CFG", config);
    Write(board, "area.1/DIR1.DIR",
          Line("A.ZIP", "00001") + Line("B.ZIP", "00002"));
    Write(board, "lists.1/DL.TXT", "A.ZIP,5\r\n");
    Write(board, "AREA.$$$", "not korvante's");
    Write(board, "LISTS.$$$", "not korvante's either");
    const RunResult result = RunKorvante(board.path(), {});
    ASSERT_EQ(0, result.exit_status) << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("WorkDLList$=LISTS.1\\.$$$\r\nDLList$=LISTS.1" +
                              separator + "DL.TXT\r\n"))
        << result.out;
    EXPECT_EQ((Files{{"AREA.$$$", "not korvante's"},
                     {"KORVANTE.CFG", config},
                     {"LISTS.$$$", "not korvante's either"},
                     {"area.1/DIR1.DIR",
                      Line("A.ZIP", "00006") + Line("B.ZIP", "00002")},
                     {"area.1/KORVANTE.HST", kHistory},
                     {"lists.1/DL.TXT", "A.ZIP,5\r\n"}}),
              FilesOf(board));
  }
}

// Unmounts on the way out, whatever the test's outcome.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& at) : at_(at) {
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    error_ = errno;
  }
  ~TmpfsMount() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

// A board folder that is a mount point: a temporary copy outside it could
// never be renamed over the file.
TEST(NamesTest, SlashNameOnItsOwnMountIsUpdatedInPlace) {
  TempFolder board;
  MakeFolder(board, "area.1");
  TmpfsMount mount(board / "area.1");
  if (!mount.mounted()) {
    GTEST_SKIP() << "may not mount a tmpfs here: "
                 << std::strerror(mount.error());
  }
  const std::string config = Config("area.1/DIR1.DIR", "DLLIST.TXT");
  Write(board, "KORVANTE.CFG", config);
  Write(board, "area.1/DIR1.DIR", Line("A.ZIP", "00001"));
  Write(board, "DLLIST.TXT", "A.ZIP,5\r\n");
  const RunResult result = RunKorvante(board.path(), {});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ((Files{{"DLLIST.TXT", "A.ZIP,5\r\n"},
                   {"KORVANTE.CFG", config},
                   {"area.1/DIR1.DIR", Line("A.ZIP", "00006")},
                   {"area.1/KORVANTE.HST", kHistory}}),
            FilesOf(board));
}

// Where no absolute path can name the current folder, the check that the
// output is not the input cannot be answered: the run must stop, not go on
// and empty the directory file.
TEST(NamesTest, CurrentFolderBeyondThePathLimitStopsTheRun) {
  TempFolder board;
  testing_support::DeepCurrentFolder deep(board.path().string());
  const std::string directory = CopyLine("A.ZIP") + CopyLine("B.ZIP");
  const std::string config = Config("DIR1.DIR", "NONE", "DIR1.DIR");
  // Relative names: the folder has no absolute path that works.
  WriteFile("KORVANTE.CFG", config);
  WriteFile("DIR1.DIR", directory);
  const RunResult result = RunKorvante(".", {});
  EXPECT_EQ(1, result.exit_status) << result.err;
  EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
  EXPECT_EQ(directory, ReadFile("DIR1.DIR"));
}

}  // namespace
}  // namespace korvante_test
