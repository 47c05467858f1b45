#include "dosfile/host_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dosfile/dos_error.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

class HostPathTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_EQ(0, mkdir(Path("Sub").c_str(), 0777));
    for (const char* name : {"Sub/dllist.txt", "Sub/data.txt",
                             "Sub/Data.txt", "Sub/DATA.txT"}) {
      Write(name, "x");
    }
  }
};

TEST_F(HostPathTest, ResolvesEachComponentIgnoringCase) {
  struct Row { std::string dos_name; int error; std::string host_path; };
  const std::string d = dir_;
  const Row kRows[] = {
      {"C:" + d + "\\SUB\\DLLIST.TXT", 0, d + "/Sub/dllist.txt"},
      {d + "/sub\\DLList.Txt", 0, d + "/Sub/dllist.txt"},
      // Exact spelling wins even over a byte-wise smaller match.
      {d + "\\SUB\\data.txt", 0, d + "/Sub/data.txt"},
      {d + "\\SUB\\DATA.TXT", 0, d + "/Sub/DATA.txT"},
      {d + "\\SUB\\Data.TXT", 0, d + "/Sub/DATA.txT"},
      {d + "\\SUB\\NEW.TXT", 0, d + "/Sub/NEW.TXT"},
      {d + "\\\\SUB\\\\DLLIST.TXT", 0, d + "/Sub/dllist.txt"},
      {d + "\\SUB\\DLLIST.TXT" + std::string(1, '\0') + "X", 0,
       d + "/Sub/dllist.txt"},
      {d + "\\NONE\\DLLIST.TXT", kPathNotFound, ""},
      {d + "\\SUB\\DLLIST.TXT\\X", kPathNotFound, ""},
      {d + "\\SUB\\*.TXT", kPathNotFound, ""},
      {d + "\\SUB\\A\x01.TXT", kPathNotFound, ""},
      {"", kPathNotFound, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dos_name);
    std::string host_path;
    EXPECT_EQ(row.error, ResolveDosName(row.dos_name, host_path));
    if (row.error == 0) {
      EXPECT_EQ(row.host_path, host_path);
    }
  }
}

TEST_F(HostPathTest, DriveWithoutSeparatorIsRelative) {
  ASSERT_EQ(0, chdir(dir_.c_str()));
  std::string host_path;
  EXPECT_EQ(0, ResolveDosName("C:SUB\\DLLIST.TXT", host_path));
  EXPECT_EQ("Sub/dllist.txt", host_path);
  EXPECT_EQ(0, ResolveDosName("C:\\", host_path));
  EXPECT_EQ("/", host_path);
}

}  // namespace
}  // namespace dosfile
