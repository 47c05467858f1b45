#include "dosfile/run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_ops.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

// Enough for any honest contention; a name replaced this often is in use.
constexpr int kAttempts = 100;

struct HeldFile {
  std::string host_path;
  UniqueFd fd;
};

std::vector<HeldFile>& Held() {
  static std::vector<HeldFile> held;
  return held;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open on `fd` (not a file put there
// since it was opened).
bool StillNamed(int fd, const std::string& path) {
  struct stat by_fd;
  struct stat by_name;
  return fstat(fd, &by_fd) == 0 && lstat(path.c_str(), &by_name) == 0 &&
         SameInode(by_fd, by_name);
}

int LockExclusive(int fd) {
  if (RetryOnEintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
    return 0;
  }
  return errno == EWOULDBLOCK ? kLockViolation : DosErrorFromErrno(errno);
}

// Opens an existing file at `path` to lock it, never truncating it: it may
// be another run's. Read access is enough for the lock.
int OpenExisting(const std::string& path, UniqueFd& fd, Leftover& leftover) {
  for (const int access : {O_RDWR, O_RDONLY}) {
    const int raw = RetryOnEintr([&] {
      return open(path.c_str(),
                  access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    if (raw >= 0) {
      fd = UniqueFd(raw);
      return 0;
    }
    if (errno != EACCES) return DosErrorFromErrno(errno);
  }
  leftover = Leftover::kUnreadable;
  return kAccessDenied;
}

// Puts a new, locked, empty file in the place of the locked leftover at
// `path`; the rename takes the leftover's name in one step, so no other run
// can lock anything at that name in between.
int ReplaceLeftover(const std::string& path, UniqueFd& fd, Leftover& leftover) {
  std::string fresh = path + ".XXXXXX";
  const int raw = mkostemp(fresh.data(), O_CLOEXEC);
  if (raw < 0) {
    if (errno == EACCES || errno == EPERM) {
      leftover = Leftover::kNotReplaceable;
    }
    return DosErrorFromErrno(errno);
  }
  UniqueFd made(raw);
  int error = LockExclusive(made.get());
  if (error == 0 && rename(fresh.c_str(), path.c_str()) != 0) {
    if (errno == EACCES || errno == EPERM) {
      leftover = Leftover::kNotReplaceable;
    }
    error = DosErrorFromErrno(errno);
  }
  if (error != 0) {
    unlink(fresh.c_str());
    return error;
  }
  fd = std::move(made);
  return 0;
}

}  // namespace

int LockRunFile(std::string_view dos_name, Leftover& leftover) {
  leftover = Leftover::kNone;
  std::string path;
  int error = ResolveDosName(dos_name, path);
  if (error != 0) return error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd(RetryOnEintr([&] {
      return open(path.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    const bool made = fd.get() >= 0;
    if (!made) {
      if (errno != EEXIST) return DosErrorFromErrno(errno);
      error = OpenExisting(path, fd, leftover);
      if (error == kFileNotFound) continue;  // gone meanwhile
      if (error != 0) return error;
    }
    error = LockExclusive(fd.get());
    if (error != 0) return error;
    if (!StillNamed(fd.get(), path)) continue;
    // Whatever was there before (a killed run's file, another user's, a
    // planted hard link) is of no use and may be shared: made anew.
    if (!made) {
      UniqueFd fresh;
      error = ReplaceLeftover(path, fresh, leftover);
      if (error != 0) return error;
      fd = std::move(fresh);
      if (!StillNamed(fd.get(), path)) continue;
    }
    // No more permission than the most private original, whatever the umask
    // or a default ACL of the folder gave it.
    if (fchmod(fd.get(), 0600) != 0) return DosErrorFromErrno(errno);
    Held().push_back({path, std::move(fd)});
    return 0;
  }
  return kLockViolation;
}

void RemoveRunFiles() {
  for (HeldFile& file : Held()) {
    // Unlinked under the lock: a run waiting for it then finds the name gone
    // or new, never this file.
    if (StillNamed(file.fd.get(), file.host_path)) {
      unlink(file.host_path.c_str());
    }
    file.fd.Reset();
  }
  Held().clear();
}

int HostFileKey(std::string_view dos_name, bool by_path, std::string& key) {
  std::string real;
  const int error = ResolveHostPath(dos_name, real);
  if (error != 0) return error;
  struct stat st;
  if (stat(real.c_str(), &st) == 0) {
    key = by_path ? "path " + real
                  : "file " + std::to_string(st.st_dev) + ":" +
                        std::to_string(st.st_ino);
    return 0;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  // Not there yet: whichever of two such names is created first, the other
  // then resolves to it when they differ only in letter case.
  const std::size_t slash = real.rfind('/');
  key = "path " + real.substr(0, slash + 1);
  for (std::size_t i = slash + 1; i < real.size(); ++i) {
    key += LowerAscii(real[i]);
  }
  return 0;
}

int FileSystemOf(std::string_view dos_name, std::uint64_t& device) {
  std::string real;
  const int error = ResolveHostPath(dos_name, real);
  if (error != 0) return error;
  struct stat st;
  if (stat(real.c_str(), &st) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno);
    const std::size_t slash = real.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : real.substr(0, slash + 1);
    if (stat(folder.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  }
  device = st.st_dev;
  return 0;
}

}  // namespace dosfile
