// The Windows twins on real files: names with drives and case, device
// names, the sharing modes, the replacement and what it keeps.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/drive_map.h"
#include "dosfile/file_services.h"
#include "dosfile/host_file.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_ops.h"
#include "dosfile/host_ops_testing.h"
#include "dosfile/host_path.h"
#include "dosfile/run_files.h"
#include "support/temp_folder.h"

namespace dosfile {
namespace {

// Adds to the temporary folder the DOS spelling of a name, a read through HostFile and a handle
// that stands for another program's. The tests lay files out with Write and Path, which bypass the
// services, and then call the services with names from Dos.
class HostWinTest : public testing_support::TempFolderTest {
 protected:
  // The folder as a DOS name: Windows' own path, drive and all.
  std::string Dos(const std::string& name) const { return dir_ + "\\" + name; }

  // A failed open or read comes back as a marker text instead of an error number, so a comparison
  // with the expected bytes also shows which step failed. One read of at most 4096 bytes is made;
  // a longer file would come back cut.
  std::string ReadDos(const std::string& name) const {
    HostFile file;
    if (file.Open(Dos(name), Access::kRead, {}) != 0) return "<none>";
    std::string bytes(4096, '\0');
    int got = 0;
    if (file.ReadAt(0, bytes.data(), 4096, got) != 0) return "<error>";
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }

  // A handle as the board's own program might hold it: read and write
  // shared, delete not.
  UniqueHandle HoldOpen(const std::string& name) const {
    const std::wstring wide = std::filesystem::path(Path(name)).wstring();
    // Without FILE_SHARE_DELETE Windows refuses to delete or rename the file while this handle is
    // open. The caller must keep the returned UniqueHandle for as long as the file is to count as
    // held.
    return UniqueHandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  }
};

TEST_F(HostWinTest, NamesKeepTheirDriveAndTheFileSystemMatchesCase) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("Sub")));
  Write("Sub/dllist.txt", "list");
  // The drive-relative and driveless names at the end cut dir_ after its second character, which
  // is right only for a path that begins with a letter and a colon.
  ASSERT_EQ(':', dir_[1]) << dir_;
  struct Row {
    std::string dos_name;
    int error;
    std::string bytes;
  };
  // A name ends at its NUL byte, so the X after it is not looked at. A missing folder, a file used
  // as a folder, a wildcard, a control character and a stream name after a colon give
  // kPathNotFound; kFileNotFound is left for a good path whose last component is missing.
  const Row kRows[] = {
      {Dos("SUB\\DLLIST.TXT"), 0, "list"},
      {Dos("sub/DlList.Txt"), 0, "list"},
      {Dos("SUB\\\\DLLIST.TXT"), 0, "list"},
      {Dos("SUB\\DLLIST.TXT") + std::string(1, '\0') + "X", 0, "list"},
      {Dos("NONE\\DLLIST.TXT"), kPathNotFound, ""},
      {Dos("SUB\\DLLIST.TXT\\X"), kPathNotFound, ""},
      {Dos("SUB\\*.TXT"), kPathNotFound, ""},
      {Dos("SUB\\A\x01.TXT"), kPathNotFound, ""},
      {Dos("SUB\\DLLIST.TXT:STREAM"), kPathNotFound, ""},
      {Dos("SUB\\MISSING.TXT"), kFileNotFound, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dos_name);
    HostFile file;
    EXPECT_EQ(row.error, file.Open(row.dos_name, Access::kRead, {}));
    if (row.error == 0) {
      EXPECT_EQ(row.bytes, ReadDos("SUB\\DLLIST.TXT"));
    }
  }
  // A drive-relative name and a name without a drive.
  std::filesystem::current_path(Path("Sub"));
  HostFile file;
  // The first two characters of dir_ are the drive, so this name is looked up in Sub, the current
  // folder. The next one starts with the backslash after the colon and means the root of the
  // current drive.
  EXPECT_EQ(0, file.Open(dir_.substr(0, 2) + "DLLIST.TXT", Access::kRead, {}));
  EXPECT_EQ(0,
            file.Open(dir_.substr(2) + "\\SUB\\DLLIST.TXT", Access::kRead, {}));
}

TEST_F(HostWinTest, MappedDriveStandsForItsFolder) {
  ASSERT_TRUE(std::filesystem::create_directories(Path("drive_c/BBS")));
  Write("drive_c/BBS/dir1.dir", "mapped");
  Write("dir1.dir", "current");
  // The two files share a name but not their bytes, so the text read tells whether the mapping was
  // applied. The letter is given in lower case and asked for in both.
  SetDriveFolder('q', dir_ + "/drive_c");
  struct Row {
    std::string dos_name;
    std::string bytes;
  };
  const Row kRows[] = {
      {"Q:\\BBS\\DIR1.DIR", "mapped"},
      {"q:/bbs/Dir1.Dir", "mapped"},
      {"Q:BBS\\DIR1.DIR", "mapped"},  // the current folder is outside it
      {Dos("DIR1.DIR"), "current"},   // its own drive C: is not mapped
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dos_name);
    HostFile file;
    ASSERT_EQ(0, file.Open(row.dos_name, Access::kRead, {}));
    char buffer[16];
    int got = 0;
    ASSERT_EQ(0, file.ReadAt(0, buffer, 16, got));
    EXPECT_EQ(row.bytes, std::string(buffer, static_cast<std::size_t>(got)));
  }
  // Inside the mapped folder a drive-relative name is the current folder's.
  std::filesystem::current_path(Path("drive_c/BBS"));
  HostFile file;
  EXPECT_EQ(0, file.Open("Q:DIR1.DIR", Access::kRead, {}));
  EXPECT_EQ(kPathNotFound, file.Open("Q:\\NONE\\DIR1.DIR", Access::kRead, {}));
  // The mapping is made through a free function and not held by the fixture, so it is dropped here
  // to keep Q: out of later tests.
  ClearDriveFolders();
}

TEST_F(HostWinTest, NameBytesAboveAsciiAreCodePage437) {
  // The name is made from a wide string, so what is on the disk does not depend on the code page
  // conversion under test.
  testing_support::WriteFile(std::filesystem::path(dir_) / L"M\u00DCLLER.TXT",
                             "umlaut");
  EXPECT_EQ("umlaut", ReadDos("M\x9ALLER.TXT"));  // 0x9A is U-umlaut
  int error = 0;
  FindFirst(Dos("M*.TXT"), 0, error);
  ASSERT_EQ(0, error);
  // Twelve blanks hold the longest 8.3 name. The name found here takes 10 of them, and length
  // tells where to cut.
  std::string name(12, ' ');
  int length = 0;
  FoundName(name, length);
  EXPECT_EQ("M\x9ALLER.TXT", name.substr(0, static_cast<std::size_t>(length)));
}

TEST_F(HostWinTest, DevicesAndFoldersAreNoFiles) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("folder")));
  // Windows takes a device name for the device even with an extension or with blanks before the
  // dot. Opening with create must not reach it, and the search must not list it as a file.
  for (const char* name :
       {"NUL", "con", "COM1", "nul.txt", "AUX  .DIR", "FOLDER"}) {
    SCOPED_TRACE(name);
    HostFile file;
    EXPECT_EQ(kAccessDenied,
              file.Open(Dos(name), Access::kReadWrite, {.create = true}));
    int error = 0;
    FindFirst(Dos(name), 0, error);
    EXPECT_EQ(kFileNotFound, error);
  }
  HostFile file;
  // The device namespace is no folder of files.
  EXPECT_EQ(kPathNotFound, file.Open("\\\\.\\NUL", Access::kRead, {}));
}

TEST_F(HostWinTest, ReadOnlyAttributeRefusesWritesAndDelete) {
  Write("ro.dir", "keep");
  std::filesystem::permissions(Path("ro.dir"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  HostFile file;
  EXPECT_EQ(kAccessDenied,
            file.Open(Dos("RO.DIR"), Access::kWrite, {.truncate = true}));
  bool read_only = false;
  ASSERT_EQ(0, IsReadOnlyFile(Dos("RO.DIR"), read_only));
  EXPECT_TRUE(read_only);
  int error = 0;
  DeleteFile(Dos("RO.DIR"), error);
  EXPECT_EQ(kAccessDenied, error);
  FindFirst(Dos("RO.*"), 0, error);
  ASSERT_EQ(0, error);
  int attribute = 0;
  // The search asked for attribute 0 and still finds the read-only file; the attribute is reported
  // for the file, not used to leave it out.
  FoundAttribute(attribute);
  EXPECT_EQ(1, attribute);
  EXPECT_EQ("keep", Read("ro.dir"));
  // Windows does not delete a read-only file, so the attribute is taken off again before the
  // folder is cleared.
  std::filesystem::permissions(Path("ro.dir"),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(HostWinTest, BoardsOpenFileIsSharedWithUs) {
  Write("dir1.dir", "old");
  UniqueHandle board = HoldOpen("dir1.dir");
  ASSERT_TRUE(board.valid());
  HostFile file;
  // The held handle has read and write access, so this open succeeds only if it shares both in
  // turn. The copy below then reads the file while both handles are still open.
  ASSERT_EQ(0, file.Open(Dos("DIR1.DIR"), Access::kReadWrite, {}));
  EXPECT_EQ(0, file.WriteAt(0, "new", 3));
  int error = 0;
  CopyFile(Dos("DIR1.DIR"), Dos("DIR1.$$$"), error);
  EXPECT_EQ(0, error);
  EXPECT_EQ("new", Read("DIR1.$$$"));
}

TEST_F(HostWinTest, CopyIsExactAndNeverOntoItself) {
  std::string bytes;
  // 7 and 256 have no common factor, so the low byte of i * 7 runs through all 256 values before
  // it repeats. Ctrl-Z is among them, at i = 150 (1050 = 4 * 256 + 26), and a copy in text mode
  // would show.
  for (int i = 0; i < 9000; ++i) bytes += static_cast<char>(i * 7);
  Write("dir1.dir", bytes);
  int error = 0;
  CopyFile(Dos("DIR1.DIR"), Dos("DIR1.$$$"), error);
  ASSERT_EQ(0, error);
  EXPECT_EQ(bytes, Read("DIR1.$$$"));
  FileIdentity original;
  FileIdentity copy;
  ASSERT_EQ(0, GetFileIdentity(Dos("DIR1.DIR"), original));
  ASSERT_EQ(0, GetFileIdentity(Dos("DIR1.$$$"), copy));
  EXPECT_EQ(original.write_ns, copy.write_ns);
  EXPECT_NE(original.inode, copy.inode);
  // The names differ only in case and mean one file. The copy must refuse before it empties its
  // target, which is also its source.
  CopyFile(Dos("DIR1.DIR"), Dos("dir1.DIR"), error);
  EXPECT_EQ(kCopyFailed, error);
  EXPECT_EQ(bytes, Read("dir1.dir"));
}

TEST_F(HostWinTest, SameFileByCaseAndByLink) {
  Write("dir1.dir", "x");
  Write("files.txt", "y");
  struct Row {
    std::string a;
    std::string b;
    bool same;
  };
  const Row kRows[] = {
      {Dos("DIR1.DIR"), Dos("dir1.dir"), true},
      {Dos("DIR1.DIR"), Dos("FILES.TXT"), false},
      {Dos("NEW.$$$"), Dos("new.$$$"), true},
      {Dos("NEW.$$$"), Dos("OTHER.$$$"), false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.a + " " + row.b);
    bool same = !row.same;
    ASSERT_EQ(0, SameHostFile(row.a, row.b, same));
    EXPECT_EQ(row.same, same);
  }
  ASSERT_EQ(0, LinkBackup(Dos("DIR1.DIR"), Dos("DIR1.BAK")));
  bool same = false;
  ASSERT_EQ(0, SameHostFile(Dos("DIR1.DIR"), Dos("DIR1.BAK"), same));
  EXPECT_TRUE(same);
  std::string refusal;
  // The return value tells only whether the check could be made; the verdict is in refusal. The
  // count of 2 is DIR1.DIR itself and the DIR1.BAK linked above.
  ASSERT_EQ(0, CheckReplaceable(Dos("DIR1.DIR"), refusal));
  EXPECT_EQ(Dos("DIR1.DIR") + " has 2 hard links: a rename would split them",
            refusal);
  // refusal still holds the last message, so the call has to clear it for a file with a single
  // link.
  ASSERT_EQ(0, CheckReplaceable(Dos("FILES.TXT"), refusal));
  EXPECT_EQ("", refusal);
}

TEST_F(HostWinTest, ReplacementKeepsNameAndAttributes) {
  Write("Dir1.Dir", "old");
  const std::wstring wide = std::filesystem::path(Path("Dir1.Dir")).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Makes sure the attribute was really set, or its presence after the replacement would prove
  // nothing.
  ASSERT_NE(0u, GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  Write("DIR1.$$$", "new contents");
  FileIdentity before;
  ASSERT_EQ(0, GetFileIdentity(Dos("DIR1.DIR"), before));
  ASSERT_EQ(0, ReplaceFile(Dos("DIR1.$$$"), Dos("DIR1.DIR")));
  EXPECT_EQ("new contents", ReadDos("dir1.dir"));
  EXPECT_FALSE(Exists("DIR1.$$$"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Exists would accept either case on Windows, so the folder is listed to see the spelling. One
  // entry also means that no temporary or backup file stayed behind.
  EXPECT_EQ(std::vector<std::string>{"Dir1.Dir"}, names);
  EXPECT_NE(0u, GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  FileIdentity after;
  ASSERT_EQ(0, GetFileIdentity(Dos("DIR1.DIR"), after));
  EXPECT_FALSE(before == after);
  // A target not there yet is simply moved into place.
  Write("DIR2.$$$", "two");
  ASSERT_EQ(0, ReplaceFile(Dos("DIR2.$$$"), Dos("DIR2.DIR")));
  EXPECT_EQ("two", ReadDos("DIR2.DIR"));
}

TEST_F(HostWinTest, HeldWithoutDeleteSharingTheReplacementFailsAndKeepsAll) {
  Write("dir1.dir", "old");
  Write("DIR1.$$$", "new");
  UniqueHandle board = HoldOpen("dir1.dir");
  ASSERT_TRUE(board.valid());
  const int error = ReplaceFile(Dos("DIR1.$$$"), Dos("DIR1.DIR"));
  // The exact number is left open; what counts is that the failure is reported and both files keep
  // their bytes. The same call then succeeds once the handle is closed, so the failed try used
  // nothing up.
  EXPECT_NE(0, error);
  EXPECT_EQ("old", ReadDos("DIR1.DIR"));
  EXPECT_EQ("new", ReadDos("DIR1.$$$"));
  board.Reset();
  EXPECT_EQ(0, ReplaceFile(Dos("DIR1.$$$"), Dos("DIR1.DIR")));
  EXPECT_EQ("new", ReadDos("DIR1.DIR"));
}

TEST_F(HostWinTest, RunFilesGoAtTheEndAndLeftoversAreMadeAnew) {
  Write("WORK.$$$", "left by a killed run");
  Leftover leftover = Leftover::kNone;
  ASSERT_EQ(0, LockRunFile(Dos("WORK.$$$"), leftover));
  EXPECT_EQ("", Read("WORK.$$$"));
  ASSERT_EQ(0, LockRunFile(Dos("DIR1.$$$"), leftover));
  int error = 0;
  // Both files are locked by this run at this point, and its own copy must still be able to read
  // the one and write the other.
  CopyFile(Dos("WORK.$$$"), Dos("DIR1.$$$"), error);
  EXPECT_EQ(0, error);
  RemoveRunFiles();
  EXPECT_FALSE(Exists("WORK.$$$"));
  EXPECT_FALSE(Exists("DIR1.$$$"));
}

TEST_F(HostWinTest, RunFileLockExcludesOtherRunsButNotOurOwnWrites) {
  Write("dir1.dir", "old");
  Leftover leftover = Leftover::kNone;
  ASSERT_EQ(0, LockRunFile(Dos("DIR1.$$$"), leftover));
  HostFile file;
  ASSERT_EQ(0, file.Open(Dos("DIR1.$$$"), Access::kReadWrite, {}));
  EXPECT_EQ(0, file.WriteAt(0, "new", 3));
  file.Close();
  // What a second run meets: the lock is per handle, as it is per process.
  UniqueHandle second(
      CreateFileW(std::filesystem::path(Path("DIR1.$$$")).wstring().c_str(),
                  GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(second.valid());
  OVERLAPPED far_byte{};
  // The offset is 0x7FFFFFFFFFFFFFFE, far past the end of the file. Windows enforces a byte lock
  // against reads and writes through other handles, so the run locks a byte that no data reaches:
  // the write at 0 above gets through, while a second exclusive lock on this byte fails at once
  // instead of waiting.
  far_byte.Offset = MAXDWORD - 1;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  EXPECT_FALSE(LockFileEx(second.get(),
                          LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                          0, 1, 0, &far_byte));
  second.Reset();
  ASSERT_EQ(0, RenameOver(Dos("DIR1.$$$"), Dos("DIR1.DIR")));
  EXPECT_EQ("new", ReadDos("DIR1.DIR"));
  RemoveRunFiles();
  EXPECT_EQ("new", ReadDos("DIR1.DIR"));  // the name no longer the run's
}

TEST(DosErrorFromWin32Test, KeepsDosNumbersAndMapsTheRest) {
  struct Row {
    DWORD code;
    int dos;
  };
  // Several Windows codes share one DOS number: both disk-full codes give kDiskFull, and a
  // replaced file that could not be removed counts as a sharing violation. An invalid name gives
  // kPathNotFound, the same answer Open gives for a wildcard.
  const Row kRows[] = {
      {ERROR_SUCCESS, 0},
      {ERROR_FILE_NOT_FOUND, kFileNotFound},
      {ERROR_PATH_NOT_FOUND, kPathNotFound},
      {ERROR_ACCESS_DENIED, kAccessDenied},
      {ERROR_NOT_SAME_DEVICE, kNotSameDevice},
      {ERROR_WRITE_PROTECT, kWriteProtected},
      {ERROR_NOT_READY, kDriveNotReady},
      {ERROR_SHARING_VIOLATION, kSharingViolation},
      {ERROR_LOCK_VIOLATION, kLockViolation},
      {ERROR_HANDLE_DISK_FULL, kDiskFull},
      {ERROR_DISK_FULL, kDiskFull},
      {ERROR_INVALID_NAME, kPathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, kPathTooLong},
      {ERROR_NOT_SUPPORTED, kNotSupported},
      {ERROR_UNABLE_TO_REMOVE_REPLACED, kSharingViolation},
      {ERROR_ALREADY_EXISTS, kAccessDenied},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(row.dos, DosErrorFromWin32(row.code));
  }
}

}  // namespace
}  // namespace dosfile
