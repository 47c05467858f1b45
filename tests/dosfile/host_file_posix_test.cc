// HostFile on what only POSIX hosts give a test: FIFOs, devices, folders
// opened as files and symbolic links.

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

}  // namespace
}  // namespace dosfile
