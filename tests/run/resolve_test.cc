// Names resolved once, against another program in the board's folder: what
// the checks saw is what is replaced, a file the run needs is never made
// anew, and links that others planted are not followed. The races are made
// certain by pausing the run at a known call.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/as_user.h"
#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, std::string>>;

constexpr char kSecret[] = "root only\n";

// A root-only file in a root-only folder, the target of hostile links.
struct SecretFile {
  explicit SecretFile(const TempFolder& folder)
      : path(folder / "secret" / "key") {
    fs::create_directory(folder / "secret");
    chmod((folder / "secret").c_str(), 0700);
    WriteFile(path, kSecret);
    chmod(path.c_str(), 0600);
  }
  void ExpectUntouched() const {
    EXPECT_EQ(kSecret, ReadFile(path));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
  }
  fs::path path;
};

// Runs korvante paused at `pause`; `meanwhile` acts in the pause.
RunResult RunPausedAt(const TempFolder& folder, const std::string& pause,
                      const std::function<void()>& meanwhile, bool& paused) {
  paused = false;
  RunOptions options;
  options.pause = pause;
  options.while_running = [&] {
    if (!fs::exists(folder / kPauseFile)) return false;
    meanwhile();
    paused = true;
    fs::remove(folder / kPauseFile);
    return true;
  };
  return RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
}

// Every entry of `folder`: a file's bytes, a link's target.
// Beside the board-files overload.
using testing_support::SnapshotOf;

Snapshot SnapshotOf(const fs::path& folder) {
  Snapshot entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    entries.emplace_back(entry.path().filename().string(),
                         entry.is_symlink()
                             ? "-> " + fs::read_symlink(entry.path()).string()
                             : ReadFile(entry.path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

Files OneFileBoard() {
  return BoardOf({Header("Files") + Line("A.ZIP", "00010")}, "A.ZIP,1\r\n");
}

TEST(ResolveTest, LinkRenamedOverTheDirectoryFileBeforeItsRename) {
  TempFolder folder;
  Lay(folder, OneFileBoard());
  const SecretFile secret(folder);
  bool paused = false;
  // The change check and the backup link are behind; the rename is next.
  const RunResult result = RunPausedAt(
      folder, "rename:1",
      [&] {
        fs::create_symlink(secret.path, folder / "EVIL");
        fs::rename(folder / "EVIL", folder / "DIR1.DIR");
      },
      paused);
  ASSERT_TRUE(paused);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(
      "korvante: replace: DIR1.DIR: replaced by a symbolic link since the "
      "checks; left as it was, the file the run read kept as DIR1.$$B\n",
      result.err);
  secret.ExpectUntouched();
  EXPECT_TRUE(fs::is_symlink(folder / "DIR1.DIR"));
  EXPECT_EQ(OneFileBoard()["DIR1.DIR"], ReadFile(folder / "DIR1.$$B"));
  EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
}

TEST(ResolveTest, TemporaryCopyRemovedBeforeThePassIsNotMadeAnew) {
  TempFolder folder;
  Lay(folder, OneFileBoard());
  bool paused = false;
  // The seventh open is the pass's of the copy: the start-up's, the list's
  // (read once, before the first copy) and the copy's come first.
  const RunResult result = RunPausedAt(
      folder, "open:7", [&] { fs::remove(folder / "DIR1.$$$"); }, paused);
  ASSERT_TRUE(paused);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ("korvante: open: DIR1.$$$: file not found\n", result.err);
  EXPECT_EQ(SnapshotOf(OneFileBoard()), SnapshotOf(folder.path()));
}

TEST(ResolveTest, CopyModeInputMovedAwayAfterTheChecksIsNotMadeAnew) {
  TempFolder folder;
  WriteFile(folder / "KORVANTE.CFG", Config("FILES.DIR", "NONE", "FILES.NEW"));
  WriteFile(folder / "FILES.DIR", CopyLine("A.ZIP") + CopyLine("B.ZIP"));
  WriteFile(folder / "FILES.NEW", "last week's output");
  bool paused = false;
  // Opens: the configuration, the first line, then the pass's input.
  const RunResult result = RunPausedAt(
      folder, "open:3",
      [&] { fs::rename(folder / "FILES.DIR", folder / "FILES.OLD"); }, paused);
  ASSERT_TRUE(paused);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ("korvante: open: FILES.DIR: file not found\n", result.err);
  EXPECT_FALSE(fs::exists(folder / "FILES.DIR"));
  EXPECT_EQ("last week's output", ReadFile(folder / "FILES.NEW"));
  EXPECT_FALSE(fs::exists(folder / "FILES.$$O"));
}

// The board user's folder, shared with its group (mode 2775), as root runs
// it; the links in it are made by root, by the board user or by a member of
// the group.
TEST(ResolveTest, OnlyLinksOfTrustedOwnersAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of others";
  const std::optional<testing_support::HostUser> member =
      testing_support::UnprivilegedUser();
  if (!member) GTEST_SKIP() << "needs the user nobody";
  const testing_support::HostUser board_user{testing_support::kBoardUid,
                                             testing_support::kBoardGid};
  const std::string refusal_of_member =
      ": a symbolic link of " + testing_support::UserName(member->uid) +
      " in a folder others can write: not followed\n";
  struct Row {
    const char* name;
    // Lays the board in `board` (the run's folder) and returns the
    // arguments of the run.
    std::function<std::vector<std::string>(const TempFolder& top,
                                           const fs::path& board)>
        lay;
    uid_t link_owner;
    const char* err_name;  // "" for a run that succeeds
  };
  const std::string dir1 = Header("Files") + Line("A.ZIP", "00010");
  const std::string dir1_after = Header("Files") + Line("A.ZIP", "00011");
  const auto in_place = [&](const fs::path& board, const std::string& input) {
    WriteFile(board / "KORVANTE.CFG", Config(input, "DLLIST.TXT"));
    WriteFile(board / "DLLIST.TXT", "A.ZIP,1\r\n");
  };
  // The link's target: the real directory file, or a root-only one.
  const auto target = [&](const TempFolder& top, bool trusted) {
    if (!trusted) return top / "secret" / "key";
    fs::create_directories(top / "real");
    WriteFile(top / "real" / "dir1.dir", dir1);
    return top / "real" / "dir1.dir";
  };
  const Row kRows[] = {
      {"root's link in the board user's folder",
       [&](const TempFolder& top, const fs::path& board) {
         in_place(board, "DIR1.DIR");
         fs::create_symlink(target(top, true), board / "DIR1.DIR");
         return std::vector<std::string>{"KORVANTE.CFG"};
       },
       0, ""},
      {"the board user's link in its own folder",
       [&](const TempFolder& top, const fs::path& board) {
         in_place(board, "DIR1.DIR");
         fs::create_symlink(target(top, true), board / "DIR1.DIR");
         return std::vector<std::string>{"KORVANTE.CFG"};
       },
       board_user.uid, ""},
      {"a member's link at the directory file",
       [&](const TempFolder& top, const fs::path& board) {
         in_place(board, "DIR1.DIR");
         fs::create_symlink(target(top, false), board / "DIR1.DIR");
         return std::vector<std::string>{"KORVANTE.CFG"};
       },
       member->uid, "DIR1.DIR"},
      {"a member's link at the output",
       [&](const TempFolder& top, const fs::path& board) {
         WriteFile(board / "KORVANTE.CFG",
                   Config("FILES.DIR", "NONE", "DIR1.NEW"));
         WriteFile(board / "FILES.DIR", CopyLine("A.ZIP"));
         fs::create_symlink(target(top, false), board / "DIR1.NEW");
         return std::vector<std::string>{"KORVANTE.CFG"};
       },
       member->uid, "DIR1.NEW"},
      {"a member's link at a folder part",
       [&](const TempFolder& top, const fs::path& board) {
         in_place(board, "AREA\\DIR1.DIR");
         fs::create_directory(top / "secret" / "area");
         WriteFile(top / "secret" / "area" / "DIR1.DIR", dir1);
         fs::create_symlink(top / "secret" / "area", board / "AREA");
         return std::vector<std::string>{"KORVANTE.CFG"};
       },
       member->uid, "AREA\\DIR1.DIR"},
      {"a board folder that is root's link, as a drive",
       [&](const TempFolder& top, const fs::path& board) {
         in_place(board, "C:\\DIR1.DIR");
         WriteFile(board / "DIR1.DIR", dir1);
         fs::create_symlink(board, top / "BOARD");
         return std::vector<std::string>{
             "--drive", "C=" + (top / "BOARD").string(), "KORVANTE.CFG"};
       },
       0, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder top;
    const SecretFile secret(top);
    const fs::path board = top / "board";
    fs::create_directory(board);
    const std::vector<std::string> args = row.lay(top, board);
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
      ASSERT_EQ(0,
                lchown(entry.path().c_str(), board_user.uid, board_user.gid));
    }
    ASSERT_EQ(0, chown(board.c_str(), board_user.uid, board_user.gid));
    ASSERT_EQ(0, chmod(board.c_str(), 02775));
    for (const auto& entry : fs::directory_iterator(board)) {
      if (entry.is_symlink()) {
        ASSERT_EQ(0, lchown(entry.path().c_str(), row.link_owner,
                            row.link_owner == 0 ? 0 : board_user.gid));
      }
    }
    const Snapshot before = SnapshotOf(board);
    const RunResult result = RunKorvante(board, args);
    secret.ExpectUntouched();
    if (*row.err_name == '\0') {
      EXPECT_EQ(0, result.exit_status) << result.err;
      const fs::path updated = fs::exists(top / "real" / "dir1.dir")
                                   ? top / "real" / "dir1.dir"
                                   : board / "DIR1.DIR";
      EXPECT_EQ(dir1_after, ReadFile(updated));
    } else {
      EXPECT_EQ(1, result.exit_status);
      EXPECT_EQ(
          std::string("korvante: update: ") + row.err_name + refusal_of_member,
          result.err);
      EXPECT_EQ(before, SnapshotOf(board));
    }
  }
}

}  // namespace
}  // namespace korvante_test
