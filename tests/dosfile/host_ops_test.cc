/*
 * Runs the host's file queries and its replacing rename against real files, links and permission
 * bits of a POSIX system. Files laid out under lower-case names are asked for by upper-case DOS
 * names, so a pass also shows that the lookup ignores case. The query tables set each answer to
 * the opposite of the expected one before the call, so a function that returns without writing it
 * fails the row. What a replacement left behind is read back with stat, lstat and the file's
 * bytes.
 */
#include "dosfile/host_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/host_ops_testing.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

using HostOpsTest = testing_support::TempFolderTest;

TEST_F(HostOpsTest, IdentityChangesWhenTheFileIsAppendedTo) {
  Write("dir1.dir", "line 1\r\n");
  FileIdentity before;
  ASSERT_EQ(0, GetFileIdentity(Path("DIR1.DIR"), before));
  FileIdentity again;
  ASSERT_EQ(0, GetFileIdentity(Path("dir1.dir"), again));
  EXPECT_EQ(before, again);
  std::ofstream(Path("dir1.dir"), std::ios::binary | std::ios::app) << "x";
  FileIdentity after;
  ASSERT_EQ(0, GetFileIdentity(Path("DIR1.DIR"), after));
  EXPECT_NE(before, after);
  EXPECT_EQ(before.inode, after.inode);
  EXPECT_EQ(before.size + 1, after.size);
  EXPECT_EQ(kFileNotFound, GetFileIdentity(Path("MISSING.DIR"), after));
}

TEST_F(HostOpsTest, ReadOnlyAndLinkTests) {
  Write("ro.dir", "");
  ASSERT_EQ(0, chmod(Path("ro.dir").c_str(), 0444));
  Write("rw.dir", "");
  ASSERT_EQ(0, symlink("rw.dir", Path("link.dir").c_str()));
  struct Row {
    std::string name;
    int error;
    bool read_only;
    bool is_link;
  };
  const Row kRows[] = {
      {"RO.DIR", 0, true, false},
      {"RW.DIR", 0, false, false},
      {"LINK.DIR", 0, false, true},
      {"NEW.DIR", kFileNotFound, false, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    bool read_only = !row.read_only;
    EXPECT_EQ(row.error, IsReadOnlyFile(Path(row.name), read_only));
    // NEW.DIR starts with true here and must come back false: the answer is written even when the
    // error is kFileNotFound. The link test below returns 0 for the same missing name.
    EXPECT_EQ(row.read_only, read_only);
    bool is_link = !row.is_link;
    EXPECT_EQ(0, IsSymbolicLink(Path(row.name), is_link));
    EXPECT_EQ(row.is_link, is_link);
  }
}

TEST_F(HostOpsTest, SameHostFile) {
  Write("dir1.dir", "a");
  Write("dir2.dir", "b");
  ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0777));
  ASSERT_EQ(0, symlink("../dir1.dir", Path("sub/alias.dir").c_str()));
  ASSERT_EQ(0, link(Path("dir2.dir").c_str(), Path("hard.dir").c_str()));
  // A dangling link names the file that writing through it would create.
  ASSERT_EQ(0, symlink("future.$$$", Path("dangle.new").c_str()));
  struct Row {
    std::string a;
    std::string b;
    bool same;
  };
  // Existing files match by what they are, through a symbolic or a hard link. Names not there yet
  // match by the folder and name they would get: DIR1.$$$ equals dir1.$$$, but SUB\DIR1.$$$ lies
  // in another folder.
  const Row kRows[] = {
      {"DIR1.DIR", "dir1.dir", true},
      {"DIR1.DIR", "SUB\\ALIAS.DIR", true},
      {"DIR2.DIR", "HARD.DIR", true},
      {"DIR1.DIR", "DIR2.DIR", false},
      {"DIR1.$$$", "dir1.$$$", true},
      {"DIR1.$$$", "DIR2.$$$", false},
      {"DIR1.$$$", "SUB\\DIR1.$$$", false},
      {"DIR1.DIR", "DIR1.$$$", false},
      {"DANGLE.NEW", "FUTURE.$$$", true},
      {"DANGLE.NEW", "DIR1.$$$", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    bool same = !row.same;
    EXPECT_EQ(0, SameHostFile(Path(row.a), Path(row.b), same));
    EXPECT_EQ(row.same, same);
  }
  std::string host_path;
  EXPECT_EQ(0, ResolveHostPath(Path("SUB\\ALIAS.DIR"), host_path));
  EXPECT_EQ(std::filesystem::canonical(Path("dir1.dir")).string(), host_path);
}

TEST_F(HostOpsTest, ReplaceKeepsPermissionsSpellingAndLink) {
  ASSERT_EQ(0, mkdir(Path("real").c_str(), 0777));
  Write("real/files.dir", "old");
  ASSERT_EQ(0, chmod(Path("real/files.dir").c_str(), 0640));
  ASSERT_EQ(0, symlink("real/files.dir", Path("board.dir").c_str()));
  Write("dir1.dir", "old");
  ASSERT_EQ(0, chmod(Path("dir1.dir").c_str(), 0604));
  struct Row {
    std::string temp;
    std::string target;
    std::string file;
  };
  const Row kRows[] = {
      {"DIR1.$$$", "DIR1.DIR", "dir1.dir"},
      {"BOARD.$$$", "BOARD.DIR", "real/files.dir"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.target);
    Write(row.temp, "new");
    // 0600 differs from both targets' modes, 0604 and 0640, so the modes found after the rename
    // must have been carried over from the replaced files.
    ASSERT_EQ(0, chmod(Path(row.temp).c_str(), 0600));
    EXPECT_EQ(0, ReplaceFile(Path(row.temp), Path(row.target)));
    EXPECT_FALSE(Exists(row.temp));
    EXPECT_EQ("new", Read(row.file));
  }
  struct stat st;
  ASSERT_EQ(0, stat(Path("dir1.dir").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  // The host tells case apart, so this fails if the rename took the caller's spelling instead of
  // dir1.dir.
  EXPECT_FALSE(Exists("DIR1.DIR"));
  ASSERT_EQ(0, lstat(Path("board.dir").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, stat(Path("real/files.dir").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(HostOpsTest, FailedRenameLeavesTargetAndTemporaryFile) {
  // A target on another file system makes the rename itself fail.
  char other_pattern[] = "/dev/shm/korvante.XXXXXX";
  struct stat here;
  struct stat there;
  ASSERT_EQ(0, stat(dir_.c_str(), &here));
  // mkdtemp stands last so that no folder is made when the device numbers already call for a skip.
  // It writes the unique name over the X's, hence the char array.
  if (stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev ||
      mkdtemp(other_pattern) == nullptr) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string other = other_pattern;
  std::ofstream(other + "/dir1.dir", std::ios::binary) << "old";
  ASSERT_EQ(0,
            symlink((other + "/dir1.dir").c_str(), Path("dir1.dir").c_str()));
  Write("dir1.$$$", "new");
  EXPECT_EQ(kNotSameDevice, ReplaceFile(Path("DIR1.$$$"), Path("DIR1.DIR")));
  EXPECT_EQ("new", Read("dir1.$$$"));
  EXPECT_EQ("old", testing_support::ReadHostFile(other + "/dir1.dir"));
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace dosfile
