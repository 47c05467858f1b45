#ifndef KORVANTE_DOSFILE_HOST_IO_POSIX_H_
#define KORVANTE_DOSFILE_HOST_IO_POSIX_H_

// The POSIX host's descriptor-level helpers, shared by its host file, file
// services, host operations and resolved names. Every int result is 0 or a DOS
// number. Internal to dosfile.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "dosfile/host_file.h"
#include "dosfile/host_io.h"
#include "dosfile/host_ops.h"
#include "dosfile/stop_request.h"

namespace dosfile {

// Calls `call` again while a signal interrupts it (-1 with EINTR), unless
// the signal asked for a stop: then the interrupted call's failure is the
// way to the run's error exit. Its last result, and errno as that call left
// it.
template <class Call>
auto RetryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR && PendingStop() == 0);
  return result;
}

// Owns one descriptor; closes it once, without retrying.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// The identity of the file `st` describes.
FileIdentity IdentityOf(const struct stat& st);

// The name of the user `uid`, or its number when it has none.
std::string UserName(uid_t uid);

// 0 when this user may write the file `st` describes; 5 when it has no write
// permission bit at all (root included) or the user may not write it; the
// host's refusal otherwise (19 on a read-only file system).
[[nodiscard]] int WriteRefusal(const std::string& host_path,
                               const struct stat& st);

// Opens the regular file at `host_path`, never blocking: anything else gives
// 5, as does write access to a read-only file. `options.truncate` empties the
// file once it is known to be writable.
[[nodiscard]] int OpenRegular(const std::string& host_path, Access access,
                              HostOpenOptions options, UniqueFd& fd);

struct ResolvedName;

// Opens the regular file that a resolved name found (or a run file its
// lock made) in its held folder, never creating it: kFileNotFound when the
// entry is gone, kFileChanged when it holds another file now.
// `options.truncate` empties it; `create` and `no_follow` are implied.
[[nodiscard]] int OpenResolvedFd(const ResolvedName& name, Access access,
                                 HostOpenOptions options, UniqueFd& fd);

// Splits a host path into its folder ("" for none) and last name.
void SplitHostPath(const std::string& path, std::string& folder,
                   std::string& leaf);

// One pread of up to `length` bytes at `offset`, as the fault seam may cut
// it: its count, or -1 with errno.
[[nodiscard]] long ReadOnce(int fd, char* buffer, std::size_t length,
                            std::int64_t offset);

// One copy of up to `length` bytes at `offset` from `from` to the same
// offset of `to`, inside the system, as the fault seam may cut the read or
// fail the write: its count (0 at the end of `from`), or -1 with errno.
// EXDEV, EINVAL, ENOSYS or EOPNOTSUPP before the first byte: the files
// cannot be copied so, and read and write must do it.
[[nodiscard]] long CopyOnce(int from, int to, std::size_t length,
                            std::int64_t offset);

// Up to `length` bytes at `offset` (pread, repeated only while the file
// still has bytes for the rest); fewer only at the end of the file.
[[nodiscard]] int ReadFullAt(int fd, std::int64_t offset, char* buffer,
                             int length, int& transferred);

// ReadFullAt on `fd`, for the host-neutral readers.
ReadAtCall ReadAtOf(int fd);

// One write of all `length` bytes at `offset`, or at the current position
// when `offset` is negative; a short write gives kDiskFull.
[[nodiscard]] int WriteWhole(int fd, std::int64_t offset, const char* data,
                             int length);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_IO_POSIX_H_
