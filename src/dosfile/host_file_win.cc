/*
 * Implements HostFile on Win32 handles, stored as an int in fd_ and widened by AsHandle for the
 * system calls. Open uses the path recorded for a resolved name and compares the opened file with
 * the recorded identity, or else resolves the DOS name itself. Either way fd_ is set only once
 * nothing can fail any more.
 */
#include "dosfile/host_file.h"

#include <cstdint>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// The face keeps an int: Windows guarantees that only the low 32 bits
// of a kernel handle are significant, and real handles are positive.
HANDLE AsHandle(int fd) {
  // The cast through intptr_t extends the sign, so -1 would turn into INVALID_HANDLE_VALUE; the
  // callers test fd_ before they get here.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

int AsInt(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace

int HostFile::Open(std::string_view dos_name, Access access,
                   HostOpenOptions options) {
  Close();
  if (const int injected = InjectedFault(FaultPoint::kOpen)) {
    return DosErrorFromErrno(injected);
  }
  UniqueHandle handle;
  int error = 0;
  if (const ResolvedName* resolved = FindResolved(dos_name)) {
    // Where the run found it, never made anew, and still that file.
    if (!resolved->exists) return kFileNotFound;
    // With `create` off, OpenRegular reports a file deleted since as an error, and its replacing
    // of hard-linked files is off too.
    HostOpenOptions existing = options;
    existing.create = false;
    error = OpenRegular(resolved->host_path, access, existing, handle);
    if (error != 0) return error;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.get(), &info)) return LastDosError();
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. IdentityFrom
    // composes `inode` the same way.
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
        info.nFileIndexLow;
    if (info.dwVolumeSerialNumber != resolved->identity.device ||
        index != resolved->identity.inode) {
      return kFileChanged;
    }
  } else {
    std::string host_path;
    error = ResolveDosName(dos_name, host_path);
    if (error != 0) return error;
    error = OpenRegular(host_path, access, options, handle);
    if (error != 0) return error;
  }
  fd_ = AsInt(handle.Release());
  return 0;
}

int HostFile::ReadAt(std::int64_t offset, char* buffer, int length,
                     int& transferred) {
  transferred = 0;
  if (fd_ < 0) return kAccessDenied;
  return ReadFullAt(AsHandle(fd_), offset, buffer, length, transferred);
}

int HostFile::Read(char* buffer, int length, int& transferred) {
  transferred = 0;
  if (fd_ < 0) return kAccessDenied;
  DWORD got = 0;
  // Without an OVERLAPPED the read starts at the handle's file pointer. On a synchronous handle,
  // reads and writes at a given offset move that pointer too, so a ReadAt in between changes where
  // the next Read starts.
  if (!ReadFile(AsHandle(fd_), buffer, static_cast<DWORD>(length), &got,
                nullptr)) {
    return LastDosError();
  }
  transferred = static_cast<int>(got);
  return 0;
}

// Windows starts the lazy writer on its own; FlushFileBuffers at the end
// waits for what is left.
void HostFile::StartWriteback(std::int64_t, std::int64_t) {}

int HostFile::WriteAt(std::int64_t offset, const char* data, int length) {
  if (fd_ < 0) return kAccessDenied;
  if (offset < 0) return kAccessDenied;
  return WriteWhole(AsHandle(fd_), offset, data, length);
}

int HostFile::Length(std::int64_t& length) const {
  length = 0;
  if (fd_ < 0) return kAccessDenied;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(fd_), &size)) return LastDosError();
  length = size.QuadPart;
  return 0;
}

void HostFile::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
}

}  // namespace dosfile
