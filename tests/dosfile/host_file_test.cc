// The HostFile face, the same on every host: binary, positioned reads and
// writes, creation, emptying, and a read-only file.

#include "dosfile/host_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "dosfile/dos_error.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

using HostFileTest = testing_support::TempFolderTest;

constexpr auto kWriteBits = std::filesystem::perms::owner_write |
                            std::filesystem::perms::group_write |
                            std::filesystem::perms::others_write;

TEST_F(HostFileTest, ReadOnlyFileOpensForReadingOnlyAndIsNeverEmptied) {
  Write("ro.txt", "keep");
  std::filesystem::permissions(Path("ro.txt"), kWriteBits,
                               std::filesystem::perm_options::remove);
  HostFile file;
  for (Access access : {Access::kWrite, Access::kReadWrite}) {
    EXPECT_EQ(kAccessDenied,
              file.Open(Path("RO.TXT"), access, {.truncate = true}));
  }
  EXPECT_EQ("keep", Read("ro.txt"));
  ASSERT_EQ(0, file.Open(Path("RO.TXT"), Access::kRead, {.truncate = true}));
  EXPECT_EQ("keep", Read("ro.txt"));
  EXPECT_EQ(kAccessDenied, file.WriteAt(0, "x", 1));
  file.Close();
  std::filesystem::permissions(Path("ro.txt"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

// Text mode would drop the CR and stop at the Ctrl-Z; a write past the end
// leaves zeros between.
TEST_F(HostFileTest, CreatesTruncatesReadsAndWritesBytes) {
  const std::string bytes =
      "AB\r\n\x1A"
      "CD\r\n";
  HostFile file;
  EXPECT_EQ(kFileNotFound, file.Open(Path("NEW.DAT"), Access::kRead, {}));
  ASSERT_EQ(0,
            file.Open(Path("NEW.DAT"), Access::kReadWrite, {.create = true}));
  EXPECT_TRUE(Exists("NEW.DAT"));
  ASSERT_EQ(0, file.WriteAt(0, bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_EQ(0, file.WriteAt(12, "Z", 1));
  std::int64_t length = 0;
  ASSERT_EQ(0, file.Length(length));
  EXPECT_EQ(13, length);
  char buffer[16] = {};
  int got = 0;
  ASSERT_EQ(0, file.ReadAt(4, buffer, 16, got));
  EXPECT_EQ(std::string("\x1A"
                        "CD\r\n\0\0\0Z",
                        9),
            std::string(buffer, got));
  // Sequential input from a fresh open: where a ReadAt leaves the position
  // differs between the hosts, and nothing mixes the two.
  ASSERT_EQ(0, file.Open(Path("new.dat"), Access::kRead, {}));
  ASSERT_EQ(0, file.Read(buffer, 16, got));
  EXPECT_EQ(bytes + std::string(3, '\0') + "Z", std::string(buffer, got));
  ASSERT_EQ(0, file.Open(Path("new.dat"), Access::kWrite, {.truncate = true}));
  ASSERT_EQ(0, file.Length(length));
  EXPECT_EQ(0, length);
}

}  // namespace
}  // namespace dosfile
