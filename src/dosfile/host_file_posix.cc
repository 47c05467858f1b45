/*
 * Implements HostFile on POSIX descriptors. Open takes one of two routes, through OpenResolvedFd
 * for a name that FindResolved knows or by host path for another, and both fill a local UniqueFd
 * whose descriptor moves into fd_ only on success. The reads, WriteAt and Length then work on fd_
 * and give kAccessDenied while nothing is open. ReadAt and WriteAt carry their own offset, whereas
 * Read advances the descriptor's position.
 */
#include "dosfile/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {

int HostFile::Open(std::string_view dos_name, Access access,
                   HostOpenOptions options) {
  // Closing first means that a failed Open leaves the object closed, not still on its former file.
  Close();
  if (const int injected = InjectedFault(FaultPoint::kOpen)) {
    return DosErrorFromErrno(injected);
  }
  UniqueFd fd;
  int error = 0;
  if (const ResolvedName* resolved = FindResolved(dos_name)) {
    error = OpenResolvedFd(*resolved, access, options, fd);
  } else {
    std::string host_path;
    error = ResolveDosName(dos_name, host_path);
    if (error == 0) error = OpenRegular(host_path, access, options, fd);
  }
  if (error != 0) return error;
  fd_ = fd.Release();
  return 0;
}

int HostFile::ReadAt(std::int64_t offset, char* buffer, int length,
                     int& transferred) {
  transferred = 0;
  if (fd_ < 0) return kAccessDenied;
  return ReadFullAt(fd_, offset, buffer, length, transferred);
}

int HostFile::Read(char* buffer, int length, int& transferred) {
  transferred = 0;
  if (fd_ < 0) return kAccessDenied;
  const ssize_t got = RetryOnEintr(
      [&] { return read(fd_, buffer, static_cast<std::size_t>(length)); });
  if (got < 0) return DosErrorFromErrno(errno);
  transferred = static_cast<int>(got);
  return 0;
}

int HostFile::WriteAt(std::int64_t offset, const char* data, int length) {
  if (fd_ < 0) return kAccessDenied;
  // WriteWhole takes a negative offset to mean the current position, so one must not reach it from
  // here.
  if (offset < 0) return kAccessDenied;
  return WriteWhole(fd_, offset, data, length);
}

void HostFile::StartWriteback(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0) return;
  static_cast<void>(sync_file_range(fd_, static_cast<off_t>(offset),
                                    static_cast<off_t>(length),
                                    SYNC_FILE_RANGE_WRITE));
}

int HostFile::Length(std::int64_t& length) const {
  length = 0;
  if (fd_ < 0) return kAccessDenied;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  length = st.st_size;
  return 0;
}

void HostFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace dosfile
