#include "dosfile/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/file_services.h"
#include "dosfile/folder_listing_posix.h"
#include "dosfile/history_file.h"
#include "dosfile/host_file.h"
#include "dosfile/host_ops.h"
#include "dosfile/host_ops_testing.h"
#include "dosfile/resolved_name.h"
#include "dosfile/run_files.h"
#include "support/deep_folder.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

class HostPathTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* name : {"Sub", "Twin", "twin"}) {
      ASSERT_EQ(0, mkdir(Path(name).c_str(), 0777));
    }
    for (const char* name : {"Sub/dllist.txt", "Sub/data.txt", "Sub/Data.txt",
                             "Sub/DATA.txT", "twin/a.txt"}) {
      Write(name, "x");
    }
  }
};

TEST_F(HostPathTest, ResolvesEachComponentIgnoringCase) {
  struct Row {
    std::string dos_name;
    int error;
    std::string host_path;
  };
  const std::string d = dir_;
  const Row kRows[] = {
      {"C:" + d + "\\SUB\\DLLIST.TXT", 0, d + "/Sub/dllist.txt"},
      {d + "/sub\\DLList.Txt", 0, d + "/Sub/dllist.txt"},
      {d + "\\SUB\\NEW.TXT", 0, d + "/Sub/NEW.TXT"},
      {d + "\\\\SUB\\\\DLLIST.TXT", 0, d + "/Sub/dllist.txt"},
      {d + "\\SUB\\DLLIST.TXT" + std::string(1, '\0') + "X", 0,
       d + "/Sub/dllist.txt"},
      // An exact spelling is no way out of an ambiguity, in the last
      // component or in a folder.
      {d + "\\SUB\\data.txt", kAmbiguousName, ""},
      {d + "\\SUB\\DATA.TXT", kAmbiguousName, ""},
      {d + "\\twin\\a.txt", kAmbiguousName, ""},
      {d + "\\TWIN\\NEW.TXT", kAmbiguousName, ""},
      {d + "\\NONE\\DLLIST.TXT", kPathNotFound, ""},
      {d + "\\SUB\\DLLIST.TXT\\X", kPathNotFound, ""},
      {d + "\\SUB\\*.TXT", kPathNotFound, ""},
      {d + "\\SUB\\A\x01.TXT", kPathNotFound, ""},
      {"", kPathNotFound, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dos_name);
    std::string host_path = "unset";
    EXPECT_EQ(row.error, ResolveDosName(row.dos_name, host_path));
    EXPECT_EQ(row.error == 0 ? row.host_path : "unset", host_path);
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

TEST_F(HostPathTest, AmbiguityReasonNamesTheTwinsAsTheyAreNow) {
  const std::string d = dir_;
  struct Row {
    std::string dos_name;
    int error;
    std::string reason;
  };
  const Row kRows[] = {
      {d + "\\SUB\\data.txt", kAmbiguousName,
       "ambiguous name (DATA.txT, Data.txt, data.txt)"},
      {d + "/TWIN/A.TXT", kAmbiguousName, "ambiguous name (Twin, twin)"},
      {d + "\\SUB\\DLLIST.TXT", kAmbiguousName, "ambiguous name"},
      {d + "\\SUB\\data.txt", kFileNotFound, "file not found"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dos_name);
    EXPECT_EQ(row.reason, DosErrorReason(row.error, row.dos_name));
  }
}

// The folder listings a run keeps follow its own new files without a new
// listing, and still see what another program does to the folder after.
TEST_F(HostPathTest, ListingsFollowTheRunsOwnFilesAndOthersChanges) {
  const std::string d = dir_;
  std::string host_path;
  ASSERT_EQ(0, ResolveDosName(d + "\\SUB\\DLLIST.TXT", host_path));
  Leftover leftover = Leftover::kNone;
  ASSERT_EQ(0, LockRunFile(d + "\\SUB\\WORK.$$$", leftover));
  EXPECT_EQ(0, ResolveDosName(d + "\\SUB\\work.$$$", host_path));
  EXPECT_EQ(d + "/Sub/WORK.$$$", host_path);
  Write("Sub/work.$$$", "x");
  EXPECT_EQ(kAmbiguousName, ResolveDosName(d + "\\SUB\\WORK.$$$", host_path));
  ASSERT_EQ(0, unlink(Path("Sub/work.$$$").c_str()));
  ASSERT_EQ(0, rename(Path("Sub/dllist.txt").c_str(),
                      Path("Sub/DlList.Txt").c_str()));
  EXPECT_EQ(0, ResolveDosName(d + "\\SUB\\DLLIST.TXT", host_path));
  EXPECT_EQ(d + "/Sub/DlList.Txt", host_path);
  // Another program's twin made after the run resolved its file's name but
  // before it made the file is not taken for part of the run's change.
  const ResolvedName* resolved = nullptr;
  std::string link_owner;
  ASSERT_EQ(0, ResolveRunName(d + "\\SUB\\LIST.$$$", LastLink::kKeep, resolved,
                              link_owner));
  Write("Sub/list.$$$", "x");
  ASSERT_EQ(0, LockRunFile(d + "\\SUB\\LIST.$$$", leftover));
  EXPECT_EQ(kAmbiguousName, ResolveDosName(d + "\\SUB\\LIST.$$$", host_path));
  RemoveRunFiles();
  EXPECT_FALSE(Exists("Sub/WORK.$$$"));
  EXPECT_FALSE(Exists("Sub/LIST.$$$"));
}

// A file the run makes itself keeps its folder's listing, even when it is
// the first change of a tick of the clock and the next look comes within
// that tick: each new name below is matched in the one listing.
TEST_F(HostPathTest, RunsOwnFilesInThePresentTickCostNoNewListing) {
  // In the folder itself, so that no busier folder above it is listed.
  ASSERT_EQ(0, chdir(Path("Sub").c_str()));
  const int sub = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_LE(0, sub);
  const bool shows = ChangeAfterLookShows(sub);
  close(sub);
  if (!shows) GTEST_SKIP() << "this file system's stamps may repeat in a tick";
  std::string host_path;
  ASSERT_EQ(0, ResolveDosName("DLLIST.TXT", host_path));
  const std::size_t listed = FolderListingsMade();
  Leftover leftover = Leftover::kNone;
  for (int i = 0; i < 20; ++i) {
    // Past the tick of the last change, so the next one is stamped with the
    // coarse clock's present time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, LockRunFile("W" + std::to_string(i) + ".$$$", leftover));
  }
  EXPECT_EQ(0, ResolveDosName("DATA2.TXT", host_path));
  EXPECT_EQ(listed, FolderListingsMade());
  // The run history it starts is one of them.
  ASSERT_EQ(0, AppendHistory("RUNS.HST", "one run\r\n"));
  EXPECT_EQ(0, ResolveDosName("DATA3.TXT", host_path));
  EXPECT_EQ(listed, FolderListingsMade());
  RemoveRunFiles();
  EXPECT_EQ("one run\r\n", Read("Sub/RUNS.HST"));
}

// Each service on an ambiguous name refuses it and touches neither twin.
TEST_F(HostPathTest, EveryUseOfAnAmbiguousNameFails) {
  ASSERT_EQ(0, chdir(Path("Sub").c_str()));
  const std::string twin = "DATA.TXT";
  auto open = [](std::string_view name, Access access, bool create) {
    HostFile file;
    HostOpenOptions options;
    options.create = create;
    options.truncate = create;
    return file.Open(name, access, options);
  };
  int error = -7;
  EXPECT_EQ(kAmbiguousName, open(twin, Access::kRead, false));
  EXPECT_EQ(kAmbiguousName, open(twin, Access::kReadWrite, true));
  CopyFile(twin, "copy.txt", error);
  EXPECT_EQ(kAmbiguousName, error);
  CopyFile("dllist.txt", twin, error);
  EXPECT_EQ(kCopyFailed, error);
  DeleteFile(twin, error);
  EXPECT_EQ(kAmbiguousName, error);
  EXPECT_EQ(kAmbiguousName, RenameOver("dllist.txt", twin));
  EXPECT_EQ(kAmbiguousName, RenameOver(twin, "moved.txt"));
  bool answer = false;
  EXPECT_EQ(kAmbiguousName, SameHostFile("dllist.txt", twin, answer));
  EXPECT_EQ(kAmbiguousName, IsSymbolicLink(twin, answer));
  EXPECT_EQ(kAmbiguousName, IsReadOnlyFile(twin, answer));
  std::string host_path;
  EXPECT_EQ(kAmbiguousName, ResolveHostPath(twin, host_path));
  FileIdentity identity;
  EXPECT_EQ(kAmbiguousName, GetFileIdentity(twin, identity));
  for (const char* name :
       {"Sub/data.txt", "Sub/Data.txt", "Sub/DATA.txT", "Sub/dllist.txt"}) {
    EXPECT_EQ("x", Read(name)) << name;
  }
  EXPECT_FALSE(Exists("Sub/copy.txt"));
  EXPECT_FALSE(Exists("Sub/moved.txt"));
}

// Resolving a name for a check must fail visibly where the host cannot give
// the answer, never give a default answer.
TEST_F(HostPathTest, FolderDeeperThanThePathLimitReportsItsLimit) {
  testing_support::DeepCurrentFolder deep(dir_);
  {
    std::ofstream out("DIR1.DIR", std::ios::binary);
    out << "x";
  }
  bool answer = true;
  EXPECT_EQ(kPathTooLong, SameHostFile("DIR1.DIR", "dir1.dir", answer));
  EXPECT_EQ(kPathTooLong, SameHostFile("DIR1.$$$", "DIR1.NEW", answer));
  std::string host_path;
  EXPECT_EQ(kPathTooLong, ResolveHostPath("DIR1.DIR", host_path));
  EXPECT_EQ(kPathTooLong, ResolveHostPath("DIR1.NEW", host_path));
  // What needs no absolute path still works there.
  EXPECT_EQ(0, IsSymbolicLink("dir1.dir", answer));
  EXPECT_FALSE(answer);
  std::string relative;
  EXPECT_EQ(0, ResolveDosName("dir1.dir", relative));
  EXPECT_EQ("DIR1.DIR", relative);
  EXPECT_EQ("path too long for this system",
            DosErrorReason(kPathTooLong, "DIR1.DIR"));
}

}  // namespace
}  // namespace dosfile
