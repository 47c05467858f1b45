/*
 * Runs the DOS-style file calls against real files in a temporary folder. Names are given in DOS
 * manner, with backslashes and varying letter case, and must find the host files; results come
 * back through reference parameters. FindFirst starts a search whose state FindNext and the Found
 * getters go on using, so those depend on an earlier FindFirst. Tests set error to -7 beforehand,
 * a value no case expects, which shows up a call that leaves it unset. Cases that need fewer
 * privileges or a full disk may run in a child process.
 */
#include "dosfile/file_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "dosfile/dos_error.h"
#include "support/as_user.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

std::string Pattern(int size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // i * 7 repeats every 256 bytes, so without i / 4096 all 4096-byte blocks would look alike and a
  // swapped or repeated block would go unnoticed. Byte 0 is 0, byte 4096 is 1.
  for (int i = 0; i < size; ++i)
    bytes[static_cast<std::size_t>(i)] =
        static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return bytes;
}

class FileServicesTest : public testing_support::TempFolderTest {
 protected:
  struct timespec MTime(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(0, stat(Path(name).c_str(), &st)) << name;
    return st.st_mtim;
  }

  void SetMTime(const std::string& name, std::time_t seconds, long nanos) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, Path(name).c_str(), times, 0));
  }
};

TEST_F(FileServicesTest, FindFirstHonoursTheAttributeMask) {
  Write("Plain.txt", "abc");
  Write("ro.txt", "r");
  ASSERT_EQ(0, chmod(Path("ro.txt").c_str(), 0444));
  ASSERT_EQ(0, mkdir(Path("Folder").c_str(), 0777));
  ASSERT_EQ(0, mkfifo(Path("Pipe").c_str(), 0666));
  ASSERT_EQ(0, symlink("Plain.txt", Path("link").c_str()));
  struct Row {
    std::string name;
    int mask;
    int error;
    int attribute;
  };
  // Plain and read-only files and a link to a file are found with mask 0. A folder needs 16 and a
  // pipe 4, and the wrong bit does not help: the pipe stays hidden under 16. A missing folder
  // gives another error than a missing file.
  const Row kRows[] = {
      {"PLAIN.TXT", 0, 0, 0},
      {"LINK", 0, 0, 0},
      {"RO.TXT", 0, 0, 1},
      {"FOLDER", 0, kFileNotFound, 0},
      {"FOLDER", 16, 0, 16},
      {"PIPE", 0, kFileNotFound, 0},
      {"PIPE", 16, kFileNotFound, 0},
      {"PIPE", 4, 0, 4},
      {"MISSING.TXT", 0, kFileNotFound, 0},
      {"NODIR\\PLAIN.TXT", 0, kPathNotFound, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name + " mask " + std::to_string(row.mask));
    int error = -7;
    FindFirst(Path(row.name), row.mask, error);
    EXPECT_EQ(row.error, error);
    if (error != 0) continue;
    int attribute = -1;
    FoundAttribute(attribute);
    EXPECT_EQ(row.attribute, attribute);
  }
  int error = -7;
  FindFirst("", 0, error);
  EXPECT_EQ(kPathNotFound, error);
}

TEST_F(FileServicesTest, WildcardSearchKeepsItsStateAcrossOtherWork) {
  for (const char* name : {"b.dir", "A.DIR", "c.txt", "D.Dir"}) Write(name, "");
  ASSERT_EQ(0, mkdir(Path("e.dir").c_str(), 0777));
  int error = -7;
  FindFirst(Path("*.DIR"), 0, error);
  ASSERT_EQ(0, error);
  std::string found;
  for (;;) {
    std::string name(12, ' ');
    int length = 0;
    FoundName(name, length);
    found += name.substr(0, static_cast<std::size_t>(length)) + ";";
    int copy_error = -7;
    // A copy between two finds must not disturb the search. It also adds x.txt to the folder being
    // searched, which the pattern does not match.
    CopyFile(Path("c.txt"), Path("x.txt"), copy_error);
    ASSERT_EQ(0, copy_error);
    FindNext(error);
    if (error != 0) break;
  }
  EXPECT_EQ(kNoMoreFiles, error);
  // Names come in byte order, where capitals precede small letters, and keep their own case. The
  // folder e.dir is left out because the mask is 0.
  EXPECT_EQ("A.DIR;D.Dir;b.dir;", found);
  FindFirst(Path("?.*"), 0, error);
  EXPECT_EQ(0, error);
}

TEST_F(FileServicesTest, FindFirstCountsAnAmbiguousNameAsPresent) {
  Write("dir1.dir", "a");
  Write("DIR1.DIR", "b");
  ASSERT_EQ(0, mkdir(Path("Area").c_str(), 0777));
  ASSERT_EQ(0, mkdir(Path("AREA").c_str(), 0777));
  // Two host names that differ just in case make the DOS name ambiguous, even when one of them
  // matches exactly. The search reports success but an empty name, and the same goes for an
  // ambiguous folder.
  for (const char* name :
       {"DIR1.DIR", "dir1.dir", "Dir1.Dir", "area\\X.DIR", "AREA\\*.DIR"}) {
    SCOPED_TRACE(name);
    int error = -7;
    FindFirst(Path(name), 0, error);
    EXPECT_EQ(0, error);
    std::string found(12, '.');
    int length = -1;
    FoundName(found, length);
    EXPECT_EQ(0, length);
    FindNext(error);
    EXPECT_EQ(kNoMoreFiles, error);
  }
}

// Root may list any folder, so as root `searches` runs as nobody, in a
// forked child. Their errors; none when there is no one to drop to.
std::vector<int> ErrorsWithoutPrivileges(
    const std::function<std::vector<int>()>& searches) {
  if (geteuid() != 0) return searches();
  const auto nobody = testing_support::UnprivilegedUser();
  if (!nobody) return {};
  return testing_support::InChildNumbers(
             [&nobody] { return testing_support::BecomeUser(*nobody); },
             searches)
      .value_or(std::vector<int>{});
}

// Exact names resolve without a listing; a name in another case degrades to
// "not there", while a wildcard search, which cannot do without, is refused.
TEST_F(FileServicesTest, FolderThatCanBeSearchedButNotListed) {
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("hidden").c_str(), 0777));
  Write("hidden/dir1.dir", "x");
  // Execute without read permission lets a known name be looked up but the folder not be listed.
  ASSERT_EQ(0, chmod(Path("hidden").c_str(), 0111));
  struct Row {
    std::string name;
    int error;
  };
  const std::vector<Row> kRows = {
      {"HIDDEN\\dir1.dir", 0},
      {"hidden\\DIR1.DIR", kFileNotFound},
      {"hidden\\*.DIR", kAccessDenied},
  };
  const std::vector<int> errors = ErrorsWithoutPrivileges([&] {
    std::vector<int> found;
    for (const Row& row : kRows) {
      int error = -7;
      FindFirst(Path(row.name), 0, error);
      found.push_back(error);
    }
    return found;
  });
  if (errors.empty()) GTEST_SKIP() << "no user nobody to drop to";
  ASSERT_EQ(kRows.size(), errors.size());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(kRows[i].error, errors[i]);
  }
}

TEST_F(FileServicesTest, GettersUnpackTheFoundEntry) {
  Write("ABCDEFGH.TEXT", std::string(70000, 'x'));
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 9;
  // Lets mktime decide whether daylight saving applies, so that the local hour reads back as 5.
  local.tm_isdst = -1;
  SetMTime("ABCDEFGH.TEXT", std::mktime(&local), 0);
  int error = -7;
  FindFirst(Path("abcdefgh.text"), 0, error);
  ASSERT_EQ(0, error);
  int low = 0, high = 0, hours = 0, minutes = 0, seconds = 0;
  int month = 0, day = 0, year = 0;
  std::int32_t size = 0;
  FoundSizeWords(low, high);
  FoundSize(size);
  FoundTime(hours, minutes, seconds);
  FoundDate(month, day, year);
  // 70000 is 1 * 65536 + 4464, split into a high and a low word.
  EXPECT_EQ(70000 - 65536, low);
  EXPECT_EQ(1, high);
  EXPECT_EQ(70000, size);
  EXPECT_EQ(5, hours);
  EXPECT_EQ(6, minutes);
  // DOS times count seconds in steps of two, so 9 becomes 8.
  EXPECT_EQ(8, seconds);
  EXPECT_EQ(3, month);
  EXPECT_EQ(4, day);
  EXPECT_EQ(2021, year);

  std::string name = "..............";
  int length = 0;
  FoundName(name, length);
  // A name is cut to 12 characters, and the rest of a longer buffer stays as it was.
  EXPECT_EQ("ABCDEFGH.TEX..", name);
  EXPECT_EQ(12, length);
  std::string short_name = "...........";
  length = -1;
  FoundName(short_name, length);
  // An 11-character buffer is too short for that, so neither it nor length is touched.
  EXPECT_EQ("...........", short_name);
  EXPECT_EQ(-1, length);
}

TEST_F(FileServicesTest, CopyFileCopiesBytesAndLastWriteTime) {
  for (int size : {0, 4097, 8192}) {
    SCOPED_TRACE(size);
    Write("src.dat", Pattern(size));
    SetMTime("src.dat", 1000000000, 123456789);
    // The old content is longer than each source, so a copy that does not truncate would show.
    Write("dst.dat", std::string(9000, 'z'));
    int error = -7;
    CopyFile(Path("SRC.DAT"), Path("DST.DAT"), error);
    EXPECT_EQ(0, error);
    EXPECT_TRUE(Pattern(size) == Read("dst.dat"));
    EXPECT_EQ(1000000000, MTime("dst.dat").tv_sec);
    EXPECT_EQ(123456789, MTime("dst.dat").tv_nsec);
  }
  int error = -7;
  CopyFile(Path("src.dat"), Path("New.Dat"), error);
  EXPECT_EQ(0, error);
  EXPECT_TRUE(Pattern(8192) == Read("New.Dat"));
}

TEST_F(FileServicesTest, CopyFileFailuresLoseNothing) {
  Write("src.dat", "source");
  Write("ro.dat", "protected");
  ASSERT_EQ(0, chmod(Path("ro.dat").c_str(), 0444));
  Write("real.dat", "target of link");
  ASSERT_EQ(0, symlink("real.dat", Path("link.dat").c_str()));
  ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0666));
  struct Row {
    std::string source;
    std::string destination;
    bool no_follow;
    int error;
  };
  // Failures to find or open a named source keep their own error, while trouble with the
  // destination comes back as kCopyFailed, whatever the reason. An empty name on either side gives
  // kCopyFailed too. Copying a file onto itself, here under another case, has to be refused before
  // the destination is emptied.
  const Row kRows[] = {
      {"MISSING.DAT", "OUT1.DAT", false, kFileNotFound},
      {"NODIR\\SRC.DAT", "OUT2.DAT", false, kPathNotFound},
      {"", "OUT3.DAT", false, kCopyFailed},
      {"SRC.DAT", "", false, kCopyFailed},
      {"PIPE", "OUT4.DAT", false, kAccessDenied},
      {"SRC.DAT", "PIPE", false, kCopyFailed},
      {"SRC.DAT", "RO.DAT", false, kCopyFailed},
      {"SRC.DAT", "src.dat", false, kCopyFailed},
      {"SRC.DAT", "LINK.DAT", true, kCopyFailed},
      {"SRC.DAT", "NODIR\\OUT5.DAT", false, kCopyFailed},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.source + " -> " + row.destination);
    int error = -7;
    CopyFile(row.source.empty() ? "" : Path(row.source),
             row.destination.empty() ? "" : Path(row.destination), error,
             {.no_follow_destination = row.no_follow});
    EXPECT_EQ(row.error, error);
  }
  // A copy whose source cannot be used must not create the destination.
  for (const char* name : {"OUT1.DAT", "OUT2.DAT", "OUT3.DAT", "OUT4.DAT"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  EXPECT_EQ("source", Read("src.dat"));
  EXPECT_EQ("protected", Read("ro.dat"));
  EXPECT_EQ("target of link", Read("real.dat"));
  int error = -7;
  // The same link is followed when no_follow_destination is not set, so real.dat receives the
  // bytes.
  CopyFile(Path("SRC.DAT"), Path("LINK.DAT"), error);
  EXPECT_EQ(0, error);
  EXPECT_EQ("source", Read("real.dat"));
}

TEST_F(FileServicesTest, CopyOntoFullDiskFailsAndKeepsThePartialCopy) {
  const std::string source = Pattern(10000);
  Write("src.dat", source);
  // The limit plays the part of a full disk: writing stops after 6000 of the 10000 bytes. It is
  // set in a child so that it does not stay on the test process.
  const auto results = testing_support::InChildWithFileSizeLimit(6000, [&] {
    int error = -7;
    CopyFile(Path("SRC.DAT"), Path("DST.DAT"), error);
    return std::vector<int>{error};
  });
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(1u, results->size());
  const int error = results->front();
  EXPECT_EQ(kCopyDiskFull, error);
  const std::string partial = Read("DST.DAT");
  EXPECT_EQ(6000u, partial.size());
  EXPECT_TRUE(source.compare(0, partial.size(), partial) == 0);
}

TEST_F(FileServicesTest, DeleteFileKeepsReadOnlyFilesAndFolders) {
  Write("plain.txt", "x");
  Write("ro.txt", "x");
  ASSERT_EQ(0, chmod(Path("ro.txt").c_str(), 0444));
  ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0777));
  struct Row {
    std::string name;
    int error;
  };
  // The read-only file and the folder survive with access denied, and a wildcard is refused as a
  // path error rather than deleting what it matches.
  const Row kRows[] = {
      {"MISSING.TXT", kFileNotFound}, {"NODIR\\X.TXT", kPathNotFound},
      {"RO.TXT", kAccessDenied},      {"FOLDER", kAccessDenied},
      {"*.TXT", kPathNotFound},       {"PLAIN.TXT", 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    int error = -7;
    DeleteFile(Path(row.name), error);
    EXPECT_EQ(row.error, error);
  }
  EXPECT_FALSE(Exists("plain.txt"));
  EXPECT_TRUE(Exists("ro.txt"));
  EXPECT_TRUE(Exists("folder"));
}

}  // namespace
}  // namespace dosfile
