/*
 * Does the descriptor-level work under the file classes: checked opening, reads and writes at an
 * offset, copying inside the system, and ownership of descriptors. OpenRegular examines the path,
 * opens it and examines the descriptor again before handing it over. ReadFullAt loops over
 * ReadOnce, and ReadAtOf wraps it for readers that know nothing of descriptors. ReadOnce, CopyOnce
 * and WriteWhole consult the fault seam, which can shorten, end or fail the transfer.
 */
#include "dosfile/host_io_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"

namespace dosfile {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  // The seconds are widened before the product, which needs 64 bits: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  return {.device = st.st_dev,
          .inode = st.st_ino,
          .size = st.st_size,
          .change_ns = Nanoseconds(st.st_ctim),
          .write_ns = Nanoseconds(st.st_mtim)};
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // An unknown user is no error to getpwuid_r: it returns 0 and leaves `found` null, so both are
  // tested. The name lies in `buffer` and is copied into the result before that goes away.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int WriteRefusal(const std::string& host_path, const struct stat& st) {
  // The access check alone would let root write a file of mode 0444, hence the mode test before
  // it. AT_EACCESS asks for the effective user, whom open goes by too, not the real one.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAccessDenied;
  if (faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) != 0) {
    return DosErrorFromErrno(errno);
  }
  return 0;
}

int OpenRegular(const std::string& host_path, Access access,
                HostOpenOptions options, UniqueFd& fd) {
  const bool writing = access != Access::kRead;
  // Look before opening, so a FIFO or a device is refused without being
  // opened at all; the fstat below closes the gap of a swap in between.
  struct stat st;
  bool made_anew = false;
  // lstat describes a link itself, so with `no_follow` a link fails the regular-file test below.
  const int looked = options.no_follow ? lstat(host_path.c_str(), &st)
                                       : stat(host_path.c_str(), &st);
  if (looked == 0) {
    if (!S_ISREG(st.st_mode)) return kAccessDenied;
    if (writing) {
      const int refusal = WriteRefusal(host_path, st);
      if (refusal != 0) return refusal;
    }
    // A name the program gives its own files that has other names too (a
    // hard link planted there) is unlinked and made anew, never written
    // through.
    if (writing && options.no_follow && options.create && st.st_nlink > 1) {
      if (unlink(host_path.c_str()) != 0) return DosErrorFromErrno(errno);
      made_anew = true;
    }
  } else if (errno != ENOENT || !options.create) {
    return DosErrorFromErrno(errno);
  }

  // O_NONBLOCK keeps open from waiting should a FIFO have taken the name since the look; it is
  // cleared once the descriptor has proved to be a regular file.
  int flags = O_CLOEXEC | O_NONBLOCK;
  flags |= access == Access::kRead    ? O_RDONLY
           : access == Access::kWrite ? O_WRONLY
                                      : O_RDWR;
  if (options.create) flags |= O_CREAT;
  if (options.no_follow) flags |= O_NOFOLLOW;
  if (made_anew) flags |= O_EXCL;  // nothing planted in between
  const int raw =
      RetryOnEintr([&] { return open(host_path.c_str(), flags, 0666); });
  if (raw < 0) return DosErrorFromErrno(errno);
  UniqueFd owned(raw);

  if (fstat(owned.get(), &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (writing && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return kAccessDenied;
  }
  // The status flags are the ones it was opened with.
  if (fcntl(owned.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return DosErrorFromErrno(errno);
  }
  // O_TRUNC would empty the file before the descriptor could be examined, so truncation waits
  // until here.
  if (options.truncate && writing && st.st_size != 0) {
    if (RetryOnEintr([&] { return ftruncate(owned.get(), 0); }) != 0) {
      return DosErrorFromErrno(errno);
    }
  }
  fd = std::move(owned);
  return 0;
}

void SplitHostPath(const std::string& path, std::string& folder,
                   std::string& leaf) {
  // "/a/b" gives "/a" and "b", "/b" keeps "/" as its folder, and "a/" gives an empty leaf.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    leaf = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

long ReadOnce(int fd, char* buffer, std::size_t length, std::int64_t offset) {
  // A negative value plays the end of the file, a positive one caps the length and 0 changes
  // nothing. Under a cap of 10, ReadFullAt gets at most 10 bytes a turn and asks again for the
  // rest.
  const int limit = InjectedFault(FaultPoint::kRead);
  if (limit < 0) return 0;
  if (limit > 0) length = std::min(length, static_cast<std::size_t>(limit));
  return RetryOnEintr(
      [&] { return pread(fd, buffer, length, static_cast<off_t>(offset)); });
}

long CopyOnce(int from, int to, std::size_t length, std::int64_t offset) {
  const int limit = InjectedFault(FaultPoint::kRead);
  if (limit < 0) return 0;
  if (limit > 0) length = std::min(length, static_cast<std::size_t>(limit));
  const long got = RetryOnEintr([&] {
    // Both offsets are set inside the call, so a retry starts at `offset` again; passing them
    // leaves the positions of the two descriptors alone.
    loff_t in = offset;
    loff_t out = offset;
    return copy_file_range(from, &in, to, &out, length, 0);
  });
  // The seam counts the write as the block's, after its read, as a copy
  // through this process writes it.
  if (got > 0) {
    if (const int injected = InjectedFault(FaultPoint::kWrite)) {
      errno = injected;
      return -1;
    }
  }
  return got;
}

int ReadFullAt(int fd, std::int64_t offset, char* buffer, int length,
               int& transferred) {
  transferred = 0;
  // Only a read of 0 bytes counts as the end, not a short one: of 100 bytes wanted, reads of 60
  // and then 0 give 60 and success. After an error `transferred` still holds what arrived, which
  // ReadToEnd relies on to trim its buffer.
  while (transferred < length) {
    const long got = ReadOnce(fd, buffer + transferred,
                              static_cast<std::size_t>(length - transferred),
                              offset + transferred);
    if (got < 0) return DosErrorFromErrno(errno);
    if (got == 0) break;
    transferred += static_cast<int>(got);
  }
  return 0;
}

ReadAtCall ReadAtOf(int fd) {
  // Only the number is captured, so `fd` must stay open for as long as the callback is in use.
  return [fd](std::int64_t offset, char* buffer, int length, int& transferred) {
    return ReadFullAt(fd, offset, buffer, length, transferred);
  };
}

int WriteWhole(int fd, std::int64_t offset, const char* data, int length) {
  if (offset >= 0) {
    if (const int injected = InjectedFault(FaultPoint::kWrite)) {
      return DosErrorFromErrno(injected);
    }
  }
  const ssize_t put = RetryOnEintr([&] {
    return offset < 0 ? write(fd, data, static_cast<std::size_t>(length))
                      : pwrite(fd, data, static_cast<std::size_t>(length),
                               static_cast<off_t>(offset));
  });
  if (put < 0) return DosErrorFromErrno(errno);
  // A short write is not continued: 60 of 100 bytes give kDiskFull, and those 60 stay in the file.
  return put == length ? 0 : kDiskFull;
}

}  // namespace dosfile
