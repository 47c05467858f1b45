// The record files on Windows: binary, positioned, and refusing what is no
// writable disk file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "textio/record_file.h"
#include "textio/run_error.h"

namespace textio {
namespace {

class RecordFileWinTest : public testing_support::TempFolderTest {
 protected:
  void TearDown() override {
    CloseAllChannels();
    TempFolderTest::TearDown();
  }
};

TEST_F(RecordFileWinTest, CountsAndReadsRecordsAsBytes) {
  Write("dir1.dir",
        "AB\r\n\x1A"
        "D\r\nEF");
  ASSERT_EQ(3, OpenAndCountRecords(1, Path("DIR1.DIR"), 4));
  struct Row {
    std::int32_t record;
    int found;
    std::string bytes;
  };
  const Row kRows[] = {{2, 4,
                        "\x1A"
                        "D\r\n"},
                       {3, 2, std::string("EF\0\0", 4)},
                       {1, 4, "AB\r\n"}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(row.found, ReadRecord(1, row.record));
    EXPECT_EQ(row.bytes, RecordBytes(1));
  }
}

TEST_F(RecordFileWinTest, FileBeyond32BitOffsetsIsRefusedAtOpen) {
  Write("big.dir", "");
  std::filesystem::resize_file(Path("big.dir"), 3ULL << 30);
  EXPECT_THROW(OpenAndCountRecords(1, Path("BIG.DIR"), 100), RunError);
  EXPECT_THROW(FileLength(1), RunError);
}

TEST_F(RecordFileWinTest, RefusesWhatIsNotAWritableDiskFile) {
  std::filesystem::create_directory(Path("folder"));
  Write("ro.dir", "ABCD");
  std::filesystem::permissions(Path("ro.dir"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  struct Row {
    std::string name;
    std::string message;
  };
  const Row kRows[] = {
      {Path("FOLDER"), "open: " + Path("FOLDER") + ": access denied"},
      {Path("NUL"), "open: " + Path("NUL") + ": access denied"},
      {Path("NONE\\X.DIR"),
       "open: " + Path("NONE\\X.DIR") + ": path not found"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    try {
      OpenRecordFile(1, row.name, 4);
      ADD_FAILURE() << "opened";
    } catch (const RunError& error) {
      EXPECT_EQ(row.message, error.what());
    }
  }
  // A read-only file opens for reading, is never emptied, takes no write.
  ASSERT_EQ(1,
            OpenAndCountRecords(1, Path("RO.DIR"), 4, {.empty_first = true}));
  EXPECT_EQ(4, ReadRecord(1, 1));
  EXPECT_THROW(WriteRecord(1, 1), RunError);
  EXPECT_EQ("ABCD", Read("ro.dir"));
  std::filesystem::permissions(Path("ro.dir"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace
}  // namespace textio
