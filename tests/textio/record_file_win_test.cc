// The record files on Windows: refusing what is no writable disk file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "textio/record_file.h"
#include "textio/record_file_fixture.h"
#include "textio/run_error.h"

namespace textio {
namespace {

// Opening a folder or the NUL device is reported as access denied, while a name whose parent
// folder does not exist is reported as a path not found.
TEST_F(RecordFileTest, RefusesWhatIsNotAWritableDiskFile) {
  std::filesystem::create_directory(Path("folder"));
  Write("ro.dir", "ABCD");
  // On Windows, taking away owner_write sets the file's read-only attribute.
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
      // Without this, an open that wrongly succeeds would throw nothing and the row would pass
      // unnoticed.
      ADD_FAILURE() << "opened";
    } catch (const RunError& error) {
      EXPECT_EQ(row.message, error.what());
    }
  }
  // A read-only file opens for reading, is never emptied, takes no write.
  ASSERT_EQ(1,
            OpenAndCountRecords(1, Path("RO.DIR"), 4, {.empty_first = true}));
  // The 4 bytes make one record of length 4, still there although empty_first was asked for.
  EXPECT_EQ(4, ReadRecord(1, 1));
  EXPECT_THROW(WriteRecord(1, 1), RunError);
  EXPECT_EQ("ABCD", Read("ro.dir"));
  // The read-only attribute can block deletion on Windows, so it is cleared once the checks are
  // done.
  std::filesystem::permissions(Path("ro.dir"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace
}  // namespace textio
