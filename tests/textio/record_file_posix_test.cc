// The record file on what only POSIX hosts give a test: modes, FIFOs,
// symbolic links and a file size limit.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "textio/record_file.h"
#include "textio/record_file_fixture.h"
#include "textio/run_error.h"

namespace textio {
namespace {

TEST_F(RecordFileTest, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  Write("ro.dir", "ABCD");
  ASSERT_EQ(0, chmod(Path("ro.dir").c_str(), 0444));
  ASSERT_EQ(1,
            OpenAndCountRecords(1, Path("RO.DIR"), 4, {.empty_first = true}));
  EXPECT_EQ(4, ReadRecord(1, 1));
  EXPECT_THROW(WriteRecord(1, 1), RunError);
  EXPECT_EQ(4, FileLength(1));  // still open
  EXPECT_EQ("ABCD", Read("ro.dir"));
}

TEST_F(RecordFileTest, RefusesWhatIsNotAWritableRegularFile) {
  ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0666));
  ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0777));
  Write("real.$$$", "keep");
  ASSERT_EQ(0, symlink("real.$$$", Path("link.$$$").c_str()));
  struct Row {
    std::string name;
    bool no_follow;
    std::string message;
  };
  const Row kRows[] = {
      {Path("PIPE"), false, "open: " + Path("PIPE") + ": access denied"},
      {Path("FOLDER"), false, "open: " + Path("FOLDER") + ": access denied"},
      {Path("LINK.$$$"), true, "open: " + Path("LINK.$$$") + ": access denied"},
      {Path("NONE\\X.DIR"), false,
       "open: " + Path("NONE\\X.DIR") + ": path not found"},
      {Path("A*.DIR"), false, "open: " + Path("A*.DIR") + ": path not found"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    try {
      OpenRecordFile(1, row.name, 4, {.no_follow = row.no_follow});
      ADD_FAILURE() << "opened";
    } catch (const RunError& error) {
      EXPECT_EQ(row.message, error.what());
    }
  }
  EXPECT_EQ("keep", Read("real.$$$"));
  EXPECT_THROW(OpenRecordFile(0, Path("X.DIR"), 4), RunError);
  EXPECT_THROW(OpenRecordFile(1, "", 4), RunError);
}

// The window's write meets the full disk: the records before it went into
// the window without a failure.
TEST_F(RecordFileTest, FullDiskClosesTheChannelThenThrows) {
  const auto outcome = testing_support::InChildWithFileSizeLimit(1000, [&] {
    std::vector<int> results = {0, 0, 0};
    OpenRecordFile(1, Path("OUT.DIR"), 300);
    AssignRecordBytes(1, std::string(300, 'r'));
    for (int record = 1; record <= 4; ++record) {
      try {
        WriteNextRecord(1);
      } catch (const RunError&) {
        results[0] = record;
      }
    }
    try {
      FileLength(1);
    } catch (const RunError& error) {
      results[1] = std::string(error.what()) ==
                   "write: " + Path("OUT.DIR") + ": disk full";
    }
    try {
      FileLength(1);
    } catch (const RunError&) {
      results[2] = 1;  // the channel is closed
    }
    return results;
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ((std::vector<int>{0, 1, 1}), *outcome);
  EXPECT_EQ(1000u, Read("OUT.DIR").size());  // as far as the disk took it
}

// A window handed over to be written meets the full disk while the next one
// fills: the failure is the channel's next hand-over's, as the window's own
// would have been, and nothing after it reaches the file.
TEST_F(RecordFileTest, FullDiskInAHandedOverWindowFailsTheNextWrite) {
  const auto outcome = testing_support::InChildWithFileSizeLimit(400000, [&] {
    std::vector<int> results = {0, 0, 0};
    OpenRecordFile(1, Path("OUT.DIR"), 1000);
    AssignRecordBytes(1, std::string(1000, 'r'));
    for (int record = 1; record <= 1000 && results[0] == 0; ++record) {
      try {
        WriteNextRecord(1);
      } catch (const RunError& error) {
        results[0] = record;
        results[1] = std::string(error.what()) ==
                     "write: " + Path("OUT.DIR") + ": disk full";
      }
    }
    try {
      FileLength(1);
    } catch (const RunError&) {
      results[2] = 1;  // the channel is closed
    }
    return results;
  });
  ASSERT_TRUE(outcome.has_value());
  // Windows of 262 records: the second (records 263 to 524) fails; made
  // here its write fails as record 525 starts the third window, made beside
  // the run as record 787 starts the fourth.
  EXPECT_TRUE((*outcome)[0] == 525 || (*outcome)[0] == 787) << (*outcome)[0];
  EXPECT_EQ(1, (*outcome)[1]);
  EXPECT_EQ(1, (*outcome)[2]);
  EXPECT_EQ(400000u, Read("OUT.DIR").size());
}

}  // namespace
}  // namespace textio
