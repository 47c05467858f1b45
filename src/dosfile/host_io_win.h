#ifndef KORVANTE_DOSFILE_HOST_IO_WIN_H_
#define KORVANTE_DOSFILE_HOST_IO_WIN_H_

// The Windows host's handle-level helpers, as host_io_posix.h has them for
// POSIX. Host paths are the DOS name's code page 437 bytes with "\"
// separators; they become UTF-16 only at the API. Every int result is 0 or a
// DOS number. Internal to dosfile.

#include "dosfile/windows_api.h"
// The file services' own names.
#undef CopyFile
#undef DeleteFile
#undef ReplaceFile

#include <cstdint>
#include <string>

#include "dosfile/host_file.h"
#include "dosfile/host_io.h"
#include "dosfile/host_ops.h"

namespace dosfile {

// The DOS number for a Win32 error code: 2-39 are DOS's own numbers.
int DosErrorFromWin32(DWORD code);
inline int LastDosError() { return DosErrorFromWin32(GetLastError()); }

// Owns one handle; closes it once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release();
  void Reset();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The path the wide API gets for `host_path`: absolute, with the \\?\ form
// so that no length limit applies. A name that Windows would take as a
// device (NUL, COM1, \\.\...) gives kAccessDenied: it is no file.
[[nodiscard]] int WidePath(const std::string& host_path, std::wstring& wide);

// Every sharing mode: the board may keep its files open, and so may we.
inline constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for reading the file's information only; links followed unless
// `no_follow`. Folders open too.
[[nodiscard]] int OpenForInformation(const std::string& host_path,
                                     bool no_follow, UniqueHandle& handle);

// Opens the disk file at `host_path`: anything else (a folder, a device, a
// pipe) gives kAccessDenied, as does write access to a read-only file.
[[nodiscard]] int OpenRegular(const std::string& host_path, Access access,
                              HostOpenOptions options, UniqueHandle& handle);

// Up to `length` bytes at `offset`; fewer only at the end of the file.
[[nodiscard]] int ReadFullAt(HANDLE handle, std::int64_t offset, char* buffer,
                             int length, int& transferred);

// ReadFullAt on `handle`, for the host-neutral readers.
ReadAtCall ReadAtOf(HANDLE handle);

// All `length` bytes at `offset`; a short write gives kDiskFull.
[[nodiscard]] int WriteWhole(HANDLE handle, std::int64_t offset,
                             const char* data, int length);

// 0 for the disk file open on `handle` as such: a folder, a reparse point
// (opened as itself) or anything but a disk file gives kAccessDenied.
[[nodiscard]] int PlainDiskFile(HANDLE handle);

// Locks the one byte far beyond any data that the run's own files and the
// history are locked on, without waiting: kLockViolation while another
// handle holds it, kNoLocks where the file system takes none.
[[nodiscard]] int LockExclusive(HANDLE handle);

// Whether `wide`, its reparse point not followed, still names the file open
// on `handle` (not one put there since).
bool StillNamed(HANDLE handle, const std::wstring& wide);

// Lets go of the run's lock on the run file at `host_path` (see
// run_files.h), if it holds one: ReplaceFileW and MoveFileExW will not move
// a file that another handle, even the run's own, holds open. Moved, the
// file is no longer at the locked name anyway.
void ReleaseRunFile(const std::string& host_path);

// The final path of the file open on `handle`, links resolved, as a host
// path: its "\\?\" or "\\?\UNC\" prefix taken off.
[[nodiscard]] int FinalPath(HANDLE handle, std::string& path);

// The identity of a file from its two information records.
FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info,
                          const FILE_BASIC_INFO& basic);

// Nanoseconds since 1970, as on POSIX, from a FILETIME count of 100 ns
// since 1601 (which in nanoseconds would not fit 64 bits).
inline std::int64_t NanosecondsFrom100ns(std::int64_t ticks) {
  constexpr std::int64_t kTicks1601To1970 = 116444736000000000;
  return (ticks - kTicks1601To1970) * 100;
}

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_IO_WIN_H_
