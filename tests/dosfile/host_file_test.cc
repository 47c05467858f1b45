#include "dosfile/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dosfile/dos_error.h"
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

TEST_F(HostFileTest, ReadOnlyFileOpensForReadingOnlyAndIsNeverEmptied) {
  Write("ro.txt", "keep");
  ASSERT_EQ(0, chmod(Path("ro.txt").c_str(), 0444));
  HostFile file;
  for (Access access : {Access::kWrite, Access::kReadWrite}) {
    EXPECT_EQ(kAccessDenied,
              file.Open(Path("RO.TXT"), access, {.truncate = true}));
  }
  EXPECT_EQ("keep", Read("ro.txt"));
  ASSERT_EQ(0, file.Open(Path("RO.TXT"), Access::kRead, {.truncate = true}));
  EXPECT_EQ("keep", Read("ro.txt"));
  EXPECT_EQ(kAccessDenied, file.WriteAt(0, "x", 1));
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

TEST_F(HostFileTest, CreatesTruncatesReadsAndWrites) {
  HostFile file;
  EXPECT_EQ(kFileNotFound, file.Open(Path("NEW.DAT"), Access::kRead, {}));
  ASSERT_EQ(0,
            file.Open(Path("NEW.DAT"), Access::kReadWrite, {.create = true}));
  EXPECT_TRUE(Exists("NEW.DAT"));
  ASSERT_EQ(0, file.WriteAt(3, "abc", 3));
  std::int64_t length = 0;
  ASSERT_EQ(0, file.Length(length));
  EXPECT_EQ(6, length);
  char buffer[8] = {};
  int got = 0;
  ASSERT_EQ(0, file.ReadAt(2, buffer, 8, got));
  EXPECT_EQ(std::string("\0abc", 4), std::string(buffer, got));
  ASSERT_EQ(0, file.Read(buffer, 8, got));
  EXPECT_EQ(6, got);
  ASSERT_EQ(0, file.Open(Path("new.dat"), Access::kWrite, {.truncate = true}));
  ASSERT_EQ(0, file.Length(length));
  EXPECT_EQ(0, length);
}

}  // namespace
}  // namespace dosfile
