// The Windows twin of the replacement and the safety checks. ReplaceFileW
// keeps the directory file's ACL, owner and attributes, so nothing has to be
// copied onto the temporary file first.

#include "dosfile/host_ops.h"

#include <cerrno>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_ops_host.h"
#include "dosfile/host_ops_testing.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

// Cuts after the last backslash or colon and leaves that separator on the folder: "C:\BBS\NEW.DIR"
// gives "C:\BBS\" and "NEW.DIR", "C:NEW.DIR" gives "C:" and "NEW.DIR". Keeping it matters at a
// drive's root, since "C:\" is the root while "C:" alone means the drive's current folder. A bare
// name leaves the folder empty, which the callers below turn into ".".
void SplitHostPath(const std::string& path, std::string& folder,
                   std::string& leaf) {
  const std::size_t separator = path.find_last_of("\\:");
  if (separator == std::string::npos) {
    folder.clear();
    leaf = path;
  } else {
    folder = path.substr(0, separator + 1);
    leaf = path.substr(separator + 1);
  }
}

// The canonical form of the file `dos_name` names, links resolved; a file
// not there yet has its folder canonical and its own name as spelled.
int ResolveReal(std::string_view dos_name, std::string& real) {
  std::string host_path;
  int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  UniqueHandle handle;
  error = OpenForInformation(host_path, false, handle);
  // For a file that exists, the system itself names the open handle, so links anywhere along the
  // path are already followed.
  if (error == 0) return FinalPath(handle.get(), real);
  // Only a missing last component goes on to the folder. An access error or a missing folder ends
  // here, so it is not mistaken for a new file.
  if (error != kFileNotFound) return error;
  std::string folder;
  std::string leaf;
  SplitHostPath(host_path, folder, leaf);
  error = OpenForInformation(folder.empty() ? std::string(".") : folder, false,
                             handle);
  // A folder that is itself not found becomes kPathNotFound, so a caller that accepts
  // kFileNotFound as "not there yet" does not accept a missing folder too.
  if (error != 0) return error == kFileNotFound ? kPathNotFound : error;
  std::string real_folder;
  error = FinalPath(handle.get(), real_folder);
  if (error != 0) return error;
  real = JoinHostPath(real_folder, leaf);
  return 0;
}

// Fills `info`, and `basic` when one is given, from a single handle, so both records describe the
// same file even if the name is replaced meanwhile. Links are followed, and the handle closes on
// every return. On failure the records may be unset and must not be read.
int InformationOf(std::string_view dos_name, BY_HANDLE_FILE_INFORMATION& info,
                  FILE_BASIC_INFO* basic = nullptr) {
  std::string host_path;
  int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  UniqueHandle handle;
  error = OpenForInformation(host_path, false, handle);
  if (error != 0) return error;
  if (!GetFileInformationByHandle(handle.get(), &info)) return LastDosError();
  if (basic != nullptr &&
      !GetFileInformationByHandleEx(handle.get(), FileBasicInfo, basic,
                                    sizeof *basic)) {
    return LastDosError();
  }
  return 0;
}

}  // namespace

int GetFileIdentity(std::string_view dos_name, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  // The second record is needed for the change time, which BY_HANDLE_FILE_INFORMATION does not
  // carry. `identity` is written only once both have been read.
  const int error = InformationOf(dos_name, info, &basic);
  if (error != 0) return error;
  identity = IdentityFrom(info, basic);
  return 0;
}

int IsReadOnlyFile(std::string_view dos_name, bool& read_only) {
  read_only = false;
  BY_HANDLE_FILE_INFORMATION info;
  // A missing file is an error here, not "writable"; IsSymbolicLink by contrast answers false for
  // one.
  const int error = InformationOf(dos_name, info);
  if (error != 0) return error;
  read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

int IsSymbolicLink(std::string_view dos_name, bool& is_link) {
  is_link = false;
  std::string host_path;
  int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  std::wstring wide;
  error = WidePath(host_path, wide);
  if (error != 0) return error;
  WIN32_FIND_DATAW item;
  // The search reads the folder's entry and does not open the file, so a link is seen as itself
  // and a dangling one is still found. The entry also supplies the reparse tag, in dwReserved0.
  const HANDLE search = FindFirstFileW(wide.c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing last component is an answer, "no link". A missing folder has a different code,
    // ERROR_PATH_NOT_FOUND, and is returned as an error.
    return code == ERROR_FILE_NOT_FOUND ? 0 : DosErrorFromWin32(code);
  }
  FindClose(search);
  // Only name-changing reparse points are links; others (deduplicated or
  // cloud files) are the file itself.
  is_link = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (item.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
             item.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
  return 0;
}

int ResolveHostPath(std::string_view dos_name, std::string& host_path) {
  return ResolveReal(dos_name, host_path);
}

int SameHostFile(std::string_view a, std::string_view b, bool& same) {
  same = false;
  std::string real_a;
  std::string real_b;
  int error = ResolveReal(a, real_a);
  if (error == 0) error = ResolveReal(b, real_b);
  if (error != 0) return error;
  // The file system matches case, so two spellings are one file.
  if (EqualsIgnoringCase(real_a, real_b)) {
    same = true;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info_a;
  BY_HANDLE_FILE_INFORMATION info_b;
  const bool a_exists = InformationOf(real_a, info_a) == 0;
  const bool b_exists = InformationOf(real_b, info_b) == 0;
  // Hard links to one file have different final paths, so the path comparison above cannot match
  // them; the volume serial number with both halves of the file index does.
  if (a_exists && b_exists) {
    same = info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
           info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
           info_a.nFileIndexLow == info_b.nFileIndexLow;
  }
  return 0;
}

int CheckReplaceable(std::string_view target_name, std::string& refusal) {
  refusal.clear();
  BY_HANDLE_FILE_INFORMATION info;
  const int error = InformationOf(target_name, info);
  // A file not there yet has nothing to lose, so it passes with an empty refusal. Callers must
  // look at both results: 0 with a non-empty refusal still means no.
  if (error != 0) return error == kFileNotFound ? 0 : error;
  // The replacement would give the other names the old contents. Owner,
  // ACL and attributes ReplaceFileW keeps, so only links can refuse.
  if (info.nNumberOfLinks > 1) {
    refusal = HardLinksRefusal(target_name, info.nNumberOfLinks);
  }
  return 0;
}

int PrepareReplacement(std::string_view temp_name,
                       std::string_view target_name) {
  std::string temp_path;
  std::string target_path;
  int error =
      ResolveCopyAndTarget(temp_name, target_name, temp_path, target_path);
  if (error != 0) return error;
  UniqueHandle temp;
  // Write access is needed both to set the attributes and by FlushFileBuffers. The handle closes
  // on return, so it is not in the way when RenameOver moves the file.
  error = OpenRegular(temp_path, Access::kWrite, {.no_follow = true}, temp);
  if (error != 0) return error;
  // ReplaceFileW carries the attributes over on Windows itself, Wine's does
  // not; given here, they hold on both.
  std::wstring target_wide;
  error = WidePath(target_path, target_wide);
  if (error != 0) return error;
  const DWORD attributes = GetFileAttributesW(target_wide.c_str());
  // With no target to copy from, the temporary file keeps the attributes it has.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(temp.get(), FileBasicInfo, &basic,
                                      sizeof basic)) {
      return LastDosError();
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // A zero in FileAttributes would mean "leave unchanged", so an empty result is written as
    // FILE_ATTRIBUTE_NORMAL. A hidden, archived target (0x22) gives 0x22; one with only the
    // read-only bit (0x01) masks to 0 and gives NORMAL.
    basic.FileAttributes = (attributes & kKept) != 0 ? (attributes & kKept)
                                                     : FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = 0;  // 0: left as it is
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(temp.get(), FileBasicInfo, &basic,
                                    sizeof basic)) {
      return LastDosError();
    }
  }
  if (const int injected = InjectedFault(FaultPoint::kFileFlush)) {
    return DosErrorFromErrno(injected);
  }
  return FlushFileBuffers(temp.get()) ? 0 : LastDosError();
}

int LinkBackup(std::string_view target_name, std::string_view backup_name) {
  std::string target_path;
  int error = ResolveReal(target_name, target_path);
  if (error != 0) return error;
  std::string backup_path;
  error = ResolveDosName(backup_name, backup_path);
  if (error != 0) return error;
  std::wstring target_wide;
  std::wstring backup_wide;
  error = WidePath(target_path, target_wide);
  if (error == 0) error = WidePath(backup_path, backup_wide);
  if (error != 0) return error;
  // The errors a POSIX link gives where the file system takes none.
  if (const int injected = InjectedFault(FaultPoint::kLink)) {
    return injected == EPERM || injected == EOPNOTSUPP
               ? kNotSupported
               : DosErrorFromErrno(injected);
  }
  // The new name comes first and the existing file second. The call fails if the backup name is
  // already taken, so an earlier backup is not overwritten.
  if (CreateHardLinkW(backup_wide.c_str(), target_wide.c_str(), nullptr)) {
    return 0;
  }
  return LastDosError();
}

int RenameOver(std::string_view temp_name, std::string_view target_name) {
  std::string temp_path;
  std::string target_path;
  int error =
      ResolveCopyAndTarget(temp_name, target_name, temp_path, target_path);
  if (error != 0) return error;
  std::wstring temp_wide;
  std::wstring target_wide;
  error = WidePath(temp_path, temp_wide);
  if (error == 0) error = WidePath(target_path, target_wide);
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kRename)) {
    return DosErrorFromErrno(injected);
  }
  // The lock is given up as late as possible: the failures above return with it still held. Once
  // past this point it is gone, even if the rename fails.
  ReleaseRunFile(temp_path);
  // ReplaceFileW needs an existing target, so a new file is moved into place instead. Without
  // MOVEFILE_REPLACE_EXISTING the move fails if a file has appeared at that name since.
  if (GetFileAttributesW(target_wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(temp_wide.c_str(), target_wide.c_str(),
                       MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastDosError();
  }
  // The null third argument means no backup is made here; the old contents survive only under a
  // name given earlier by LinkBackup.
  return ReplaceFileW(target_wide.c_str(), temp_wide.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : LastDosError();
}

// Windows has no flush of a folder's entries; the rename is the file
// system's journal's business. The folder is still checked, so a folder
// gone meanwhile is reported as on POSIX.
int SyncFolderOf(std::string_view dos_name) {
  std::string path;
  int error = ResolveReal(dos_name, path);
  if (error != 0) return error;
  std::string folder;
  std::string leaf;
  SplitHostPath(path, folder, leaf);
  UniqueHandle handle;
  // Opening the folder is the whole check, and the handle is dropped on return.
  error = OpenForInformation(folder.empty() ? std::string(".") : folder, false,
                             handle);
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kFolderFlush)) {
    return DosErrorFromErrno(injected);
  }
  return 0;
}

}  // namespace dosfile
