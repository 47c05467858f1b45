// HostFile on what only POSIX hosts give a test: FIFOs, devices, folders
// opened as files, symbolic links and the times of an emptied file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/host_file.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

using HostFileTest = testing_support::TempFolderTest;

TEST_F(HostFileTest, OpensOnlyRegularFilesWithoutBlocking) {
  ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0666));
  ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0777));
  struct Row {
    std::string name;
    Access access;
  };
  const Row kRows[] = {
      {Path("PIPE"), Access::kRead},        {Path("PIPE"), Access::kWrite},
      {Path("PIPE"), Access::kReadWrite},   {Path("FOLDER"), Access::kRead},
      {Path("FOLDER"), Access::kReadWrite}, {"/dev/zero", Access::kRead},
      {"/dev/null", Access::kWrite},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    HostFile file;
    EXPECT_EQ(kAccessDenied, file.Open(row.name, row.access, {.create = true}));
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(HostFileTest, NoFollowRefusesLinkAtLastComponent) {
  Write("real.txt", "data");
  ASSERT_EQ(0, symlink("real.txt", Path("link.txt").c_str()));
  ASSERT_EQ(0, symlink("planted.txt", Path("dangling.txt").c_str()));
  HostFile file;
  const HostOpenOptions no_follow{
      .create = true, .truncate = true, .no_follow = true};
  EXPECT_EQ(kAccessDenied,
            file.Open(Path("LINK.TXT"), Access::kReadWrite, no_follow));
  EXPECT_EQ(kAccessDenied,
            file.Open(Path("DANGLING.TXT"), Access::kReadWrite, no_follow));
  EXPECT_EQ("data", Read("real.txt"));
  EXPECT_FALSE(Exists("planted.txt"));
  EXPECT_EQ(0, file.Open(Path("LINK.TXT"), Access::kRead, {}));
}

// Emptying is a truncation only where there is something to cut: ext4 and
// XFS flush a truncated file on its close, so that a work file made empty
// and emptied again went to the disk whole at the end of the list.
TEST_F(HostFileTest, EmptiesOnlyAFileThatHoldsBytes) {
  for (const bool holds : {false, true}) {
    SCOPED_TRACE(holds ? "holds bytes" : "empty");
    const std::string path = Path("work.$$$");
    Write("work.$$$", holds ? "old bytes" : "");
    const struct timespec old_times[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old_times, 0));
    HostFile file;
    ASSERT_EQ(0, file.Open(Path("WORK.$$$"), Access::kReadWrite,
                           {.create = true, .truncate = true}));
    file.Close();
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(holds, st.st_mtime != 978307200);
  }
}

}  // namespace
}  // namespace dosfile
