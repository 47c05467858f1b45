// The Windows twin of the run's own files: LockFileEx in place of flock.
// Windows locks are mandatory and bind the run's own other handles too, so
// the lock covers one byte far beyond any data: runs exclude each other on
// it, and the file's contents stay open to every handle. The lock's handle
// only reads, so that ReplaceFileW may open the file to move it.

#include "dosfile/run_files.h"

#include <string>
#include <utility>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_ops.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// Enough for any honest contention; a name replaced this often is in use.
constexpr int kAttempts = 100;

struct HeldFile {
  std::string host_path;
  std::wstring wide;
  UniqueHandle handle;
};

std::vector<HeldFile>& Held() {
  static std::vector<HeldFile> held;
  return held;
}

HANDLE Open(const std::wstring& wide, DWORD disposition) {
  return CreateFileW(
      wide.c_str(), GENERIC_READ, kShareAll, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

int LockRunFile(std::string_view dos_name, Leftover& leftover) {
  leftover = Leftover::kNone;
  std::string path;
  int error = ResolveDosName(dos_name, path);
  if (error != 0) return error;
  std::wstring wide;
  error = WidePath(path, wide);
  if (error != 0) return error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueHandle handle(Open(wide, CREATE_NEW));
    if (!handle.valid()) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
        return DosErrorFromWin32(code);
      }
      // A leftover: locked first, so another run's file is never touched,
      // then removed and made anew (a planted hard link is never written).
      UniqueHandle leftover_handle(Open(wide, OPEN_EXISTING));
      if (!leftover_handle.valid()) {
        const DWORD open_code = GetLastError();
        if (open_code == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
        if (open_code == ERROR_ACCESS_DENIED) {
          leftover = Leftover::kNotReplaceable;
        }
        return DosErrorFromWin32(open_code);
      }
      error = LockExclusive(leftover_handle.get());
      if (error != 0) return error;
      // Gone once the handle closes; no other run can lock it meanwhile.
      if (!DeleteFileW(wide.c_str())) {
        const DWORD delete_code = GetLastError();
        if (delete_code == ERROR_ACCESS_DENIED) {
          leftover = Leftover::kNotReplaceable;
        }
        return DosErrorFromWin32(delete_code);
      }
      leftover_handle.Reset();
      continue;
    }
    error = LockExclusive(handle.get());
    if (error != 0) return error;
    if (!StillNamed(handle.get(), wide)) continue;
    // Every later opening of a resolved name must find this file.
    if (ResolvedName* own = FindResolved(dos_name)) {
      error = GetFileIdentity(dos_name, own->identity);
      if (error != 0) return error;
      own->exists = true;
    }
    Held().push_back({path, wide, std::move(handle)});
    return 0;
  }
  return kLockViolation;
}

void ReleaseRunFile(const std::string& host_path) {
  for (HeldFile& file : Held()) {
    if (EqualsIgnoringCase(file.host_path, host_path)) file.handle.Reset();
  }
}

void KeepRunFile(std::string_view dos_name) {
  std::string path;
  if (ResolveDosName(dos_name, path) != 0) return;
  std::erase_if(Held(), [&](const HeldFile& file) {
    return EqualsIgnoringCase(file.host_path, path);
  });
}

void RemoveRunFiles() {
  for (HeldFile& file : Held()) {
    if (!file.handle.valid()) continue;  // released for its move
    // Removed under the lock: a run waiting for it then finds the name gone
    // or new, never this file.
    if (StillNamed(file.handle.get(), file.wide)) {
      DeleteFileW(file.wide.c_str());
    }
    file.handle.Reset();
  }
  Held().clear();
  ForgetResolvedNames();
}

int HostFileKeys(std::string_view dos_name, std::string& path_key,
                 std::string& file_key) {
  std::string real;
  int error = ResolveHostPath(dos_name, real);
  if (error != 0) return error;
  // Paths compare without case: the file system matches it.
  std::string folded;
  for (const char c : real) folded += LowerAscii(c);
  path_key = "path " + folded;
  FileIdentity identity;
  error = GetFileIdentity(dos_name, identity);
  if (error == 0) {
    file_key = "file " + std::to_string(identity.device) + ":" +
               std::to_string(identity.inode);
    return 0;
  }
  if (error != kFileNotFound) return error;
  file_key = path_key;
  return 0;
}

int FileSystemOf(std::string_view dos_name, std::uint64_t& device) {
  std::string real;
  int error = ResolveHostPath(dos_name, real);
  if (error != 0) return error;
  UniqueHandle handle;
  error = OpenForInformation(real, false, handle);
  if (error == kFileNotFound) {
    const std::size_t separator = real.find_last_of("\\:");
    error = OpenForInformation(
        separator == std::string::npos ? "." : real.substr(0, separator + 1),
        false, handle);
  }
  if (error != 0) return error;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return LastDosError();
  device = info.dwVolumeSerialNumber;
  return 0;
}

}  // namespace dosfile
