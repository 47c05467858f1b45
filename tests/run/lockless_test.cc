// Boards on file systems without Unix modes (vfat, exfat, many FUSE and SMB
// mounts) or without locks: a run that can keep every file as it was goes
// on; one that cannot says why and leaves nothing it made.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, std::string>>;

TEST(LocklessTest, AFileSystemWithoutLocksSaysSoAndLeavesNothing) {
  struct Row {
    const char* fault;
    const char* err;
  };
  const Row kRows[] = {
      {"lock:1:ENOLCK",
       "korvante: lock: DIR1.$$$: the file system of DIR1.DIR takes no "
       "locks\n"},
      {"lock:1:EOPNOTSUPP",
       "korvante: lock: DIR1.$$$: the file system of DIR1.DIR takes no "
       "locks\n"},
      {"lock:2:ENOSYS",
       "korvante: lock: DIR2.$$$: the file system of DIR2.DIR takes no "
       "locks\n"},
      {"lock:3:ENOLCK",
       "korvante: lock: DIR1.$$J: the file system of DIR1.DIR takes no "
       "locks\n"},
      {"lock:4:ENOLCK",
       "korvante: lock: DLLIST.$$$: the file system of DLLIST.TXT takes no "
       "locks\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.fault);
    TempFolder folder;
    Lay(folder, TwoFileChain());
    RunOptions options;
    options.fault = row.fault;
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    EXPECT_EQ(SnapshotOf(TwoFileChain()), folder.Snapshot());
  }
}

// Every change of mode or owner refused, as a mount without Unix modes
// does. Where the files have one mode, as there, the copies end up with
// their originals' and the run goes on; a copy that would differ from its
// original is still refused, with nothing left.
TEST(LocklessTest, WithoutUnixModesTheCopyMustEndAsItsOriginal) {
  for (const bool one_mode : {true, false}) {
    SCOPED_TRACE(one_mode ? "one mode for every file" : "a file of 0644");
    TempFolder folder;
    const Files board = TwoFileChain();
    Lay(folder, board);
    // The copies are made 0600, so a mount of that one mode.
    for (const auto& [name, bytes] : board) {
      fs::permissions(folder / name, fs::perms(0600));
    }
    if (!one_mode) fs::permissions(folder / "DIR2.DIR", fs::perms(0644));
    RunOptions options;
    options.fault = "mode:*:EPERM";
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    if (one_mode) {
      EXPECT_EQ(0, result.exit_status) << result.err;
      EXPECT_EQ(Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00011"),
                ReadFile(folder / "DIR1.DIR"));
      EXPECT_EQ(Header("More") + Line("B.ZIP", "00022"),
                ReadFile(folder / "DIR2.DIR"));
      for (const char* name : {"DIR1.DIR", "DIR2.DIR"}) {
        struct stat st {};
        ASSERT_EQ(0, stat((folder / name).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777) << name;
      }
      // The board's files and the run history.
      EXPECT_EQ(board.size() + 1, folder.Snapshot().size());
    } else {
      EXPECT_EQ(1, result.exit_status);
      EXPECT_EQ("korvante: replace: DIR2.DIR: access denied\n", result.err);
      EXPECT_EQ(SnapshotOf(board), folder.Snapshot());
    }
  }
}

// A real vfat image, where the test may make and mount one.
TEST(LocklessTest, BoardOnAVfatImage) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mkfs.vfat (dosfstools) to make the image";
  }
  TempFolder top;
  const fs::path image = top / "board.img";
  const fs::path mount_point = top / "board";
  fs::create_directory(mount_point);
  const std::string make = "truncate -s 8M '" + image.string() +
                           "' && mkfs.vfat '" + image.string() +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(make.c_str()));
  const std::string mount_command = "mount -o loop,umask=077 '" +
                                    image.string() + "' '" +
                                    mount_point.string() + "' 2>/dev/null";
  if (std::system(mount_command.c_str()) != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a vfat image "
                    "(no loop device or no vfat in its kernel)";
  }
  const Files board = TwoFileChain();
  for (const auto& [name, bytes] : board) WriteFile(mount_point / name, bytes);
  const RunResult result = RunKorvante(mount_point, {"KORVANTE.CFG"});
  const std::string dir1 = ReadFile(mount_point / "DIR1.DIR");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator(mount_point)) {
    ++entries;
  }
  umount(mount_point.c_str());
  EXPECT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00011"), dir1);
  EXPECT_EQ(board.size(), entries);
}

}  // namespace
}  // namespace korvante_test
