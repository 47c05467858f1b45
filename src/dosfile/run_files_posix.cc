#include "dosfile/run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/folder_listing_posix.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_ops.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// Enough for any honest contention; a name replaced this often is in use.
constexpr int kAttempts = 100;

struct HeldFile {
  std::shared_ptr<const HeldFolder> folder;
  std::string leaf;
  UniqueFd fd;
};

std::vector<HeldFile>& Held() {
  static std::vector<HeldFile> held;
  return held;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The place of a run file: its folder, held since the name was resolved,
// and its entry there.
struct Place {
  int folder;
  const char* leaf;
};

// Whether the entry still names the file open on `fd` (not a file put there
// since it was opened).
bool StillNamed(int fd, Place place) {
  struct stat by_fd;
  struct stat by_name;
  return fstat(fd, &by_fd) == 0 &&
         fstatat(place.folder, place.leaf, &by_name, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         SameInode(by_fd, by_name);
}

int LockExclusive(int fd) {
  int cause = InjectedFault(FaultPoint::kLock);
  if (cause == 0) {
    if (RetryOnEintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
      return 0;
    }
    cause = errno;
  }
  if (cause == EWOULDBLOCK) return kLockViolation;
  // Some network and FUSE mounts take no locks at all.
  if (cause == ENOLCK || cause == EOPNOTSUPP || cause == ENOSYS) {
    return kNoLocks;
  }
  return DosErrorFromErrno(cause);
}

// Makes the run's own file private. A file system without Unix modes
// (vfat, exfat, many FUSE and SMB mounts) refuses even the owner; there
// every file has the mount's one mode, so the copy has its original's
// already, which the replacement checks.
int MakePrivate(int fd) {
  int cause = InjectedFault(FaultPoint::kMode);
  if (cause == 0) {
    if (fchmod(fd, 0600) == 0) return 0;
    cause = errno;
  }
  struct stat st;
  if ((cause == EPERM || cause == EOPNOTSUPP) && fstat(fd, &st) == 0 &&
      st.st_uid == geteuid()) {
    return 0;
  }
  return DosErrorFromErrno(cause);
}

// Opens an existing file at `place` to lock it, never truncating it: it may
// be another run's. Read access is enough for the lock.
int OpenExisting(Place place, UniqueFd& fd, Leftover& leftover) {
  for (const int access : {O_RDWR, O_RDONLY}) {
    const int raw = RetryOnEintr([&] {
      return openat(place.folder, place.leaf,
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

// A new, empty, private file beside `place` under a name of its own.
int MakeFresh(Place place, std::string& fresh, UniqueFd& fd) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fresh = std::string(place.leaf) + "." + std::to_string(random() % 1000000);
    const int raw = RetryOnEintr([&] {
      return openat(place.folder, fresh.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (raw >= 0) {
      fd = UniqueFd(raw);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Puts a new, locked, empty file in the place of the locked leftover at
// `place`; the rename takes the leftover's name in one step, so no other run
// can lock anything at that name in between.
int ReplaceLeftover(Place place, UniqueFd& fd, Leftover& leftover) {
  std::string fresh;
  UniqueFd made;
  const int cause = MakeFresh(place, fresh, made);
  if (cause != 0) {
    if (cause == EACCES || cause == EPERM) {
      leftover = Leftover::kNotReplaceable;
    }
    return DosErrorFromErrno(cause);
  }
  int error = LockExclusive(made.get());
  if (error == 0 &&
      renameat(place.folder, fresh.c_str(), place.folder, place.leaf) != 0) {
    if (errno == EACCES || errno == EPERM) {
      leftover = Leftover::kNotReplaceable;
    }
    error = DosErrorFromErrno(errno);
  }
  if (error != 0) {
    unlinkat(place.folder, fresh.c_str(), 0);
    return error;
  }
  fd = std::move(made);
  return 0;
}

}  // namespace

int LockRunFile(std::string_view dos_name, Leftover& leftover) {
  leftover = Leftover::kNone;
  const ResolvedName* resolved = nullptr;
  std::string link_owner;
  int error = ResolveRunName(dos_name, LastLink::kKeep, resolved, link_owner);
  if (error != 0) return error;
  const Place place{static_cast<int>(resolved->folder->native),
                    resolved->leaf.c_str()};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    OwnFolderChange change(place.folder);
    UniqueFd fd(RetryOnEintr([&] {
      return openat(place.folder, place.leaf,
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    const bool made = fd.get() >= 0;
    if (made) change.Done(place.leaf);
    // A failure leaves nothing this run made.
    const auto undo = [&](int failure) {
      if (fd.get() >= 0 && StillNamed(fd.get(), place)) {
        OwnFolderChange removal(place.folder);
        if (unlinkat(place.folder, place.leaf, 0) == 0) {
          removal.Done({}, place.leaf);
        }
      }
      return failure;
    };
    if (!made) {
      if (errno != EEXIST) return DosErrorFromErrno(errno);
      error = OpenExisting(place, fd, leftover);
      if (error == kFileNotFound) continue;  // gone meanwhile
      if (error != 0) return error;
    }
    error = LockExclusive(fd.get());
    if (error != 0) return made ? undo(error) : error;
    if (!StillNamed(fd.get(), place)) continue;
    // Whatever was there before (a killed run's file, another user's, a
    // planted hard link) is of no use and may be shared: made anew.
    if (!made) {
      UniqueFd fresh;
      error = ReplaceLeftover(place, fresh, leftover);
      if (error != 0) return error;
      fd = std::move(fresh);
      if (!StillNamed(fd.get(), place)) continue;
    }
    // No more permission than the most private original, whatever the umask
    // or a default ACL of the folder gave it.
    error = MakePrivate(fd.get());
    if (error != 0) return undo(error);
    // Every later opening of the name must find this file.
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return undo(DosErrorFromErrno(errno));
    ResolvedName& own = *FindResolved(dos_name);
    own.exists = true;
    own.is_link = false;
    own.identity = {.device = st.st_dev, .inode = st.st_ino};
    Held().push_back({resolved->folder, resolved->leaf, std::move(fd)});
    return 0;
  }
  return kLockViolation;
}

void KeepRunFile(std::string_view dos_name) {
  const ResolvedName* name = FindResolved(dos_name);
  if (name == nullptr) return;
  std::erase_if(Held(), [&](const HeldFile& file) {
    return file.folder == name->folder && file.leaf == name->leaf;
  });
}

void RemoveRunFiles() {
  for (HeldFile& file : Held()) {
    // Unlinked under the lock: a run waiting for it then finds the name gone
    // or new, never this file.
    const Place place{static_cast<int>(file.folder->native), file.leaf.c_str()};
    if (StillNamed(file.fd.get(), place)) {
      unlinkat(place.folder, place.leaf, 0);
    }
    file.fd.Reset();
  }
  Held().clear();
  ForgetResolvedNames();
  ForgetFolderListings();
}

int HostFileKeys(std::string_view dos_name, std::string& path_key,
                 std::string& file_key) {
  std::string real;
  const int error = ResolveHostPath(dos_name, real);
  if (error != 0) return error;
  struct stat st;
  if (stat(real.c_str(), &st) == 0) {
    path_key = "path " + real;
    file_key =
        "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return 0;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  // Not there yet: whichever of two such names is created first, the other
  // then resolves to it when they differ only in letter case.
  const std::size_t slash = real.rfind('/');
  path_key = "path " + real.substr(0, slash + 1);
  for (std::size_t i = slash + 1; i < real.size(); ++i) {
    path_key += LowerAscii(real[i]);
  }
  file_key = path_key;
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
