#include "dosfile/host_ops.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_attributes_posix.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_ops_host.h"
#include "dosfile/host_ops_testing.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// The canonical form of an existing host path, every link resolved.
int RealPath(const std::string& host_path, std::string& real) {
  struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
  };
  std::unique_ptr<char, FreeDeleter> resolved(
      realpath(host_path.c_str(), nullptr));
  if (!resolved) return DosErrorFromErrno(errno);
  real = resolved.get();
  return 0;
}

int ResolveReal(std::string_view dos_name, std::string& real) {
  std::string host_path;
  bool absent = false;
  int error = ResolveDosName(dos_name, host_path, nullptr, &absent);
  if (error != 0) return error;
  // What the folder's listing does not hold, realpath would not find.
  error = absent ? kFileNotFound : RealPath(host_path, real);
  if (error != kFileNotFound) return error;
  // A file not there yet: its folder canonical, its own name as spelled. A
  // dangling link names the file it will create, so it is followed first.
  for (int links = 0; links < 40; ++links) {
    std::string folder;
    std::string leaf;
    SplitHostPath(host_path, folder, leaf);
    std::string real_folder;
    error = RealPath(folder.empty() ? std::string(".") : folder, real_folder);
    if (error != 0) return error == kFileNotFound ? kPathNotFound : error;
    real = JoinHostPath(real_folder, leaf);
    char target[PATH_MAX];
    const ssize_t length = readlink(real.c_str(), target, sizeof target - 1);
    if (length < 0 && errno != EINVAL && errno != ENOENT) {
      return DosErrorFromErrno(errno);
    }
    if (length <= 0) return 0;
    host_path.assign(target, static_cast<std::size_t>(length));
    if (host_path.front() != '/') {
      host_path = JoinHostPath(real_folder, host_path);
    }
  }
  return DosErrorFromErrno(ELOOP);
}

int SyncFolder(const std::string& folder) {
  const int raw = RetryOnEintr([&] {
    return open(folder.empty() ? "." : folder.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (raw < 0) return DosErrorFromErrno(errno);
  UniqueFd fd(raw);
  if (const int injected = InjectedFault(FaultPoint::kFolderFlush)) {
    return DosErrorFromErrno(injected);
  }
  return fsync(fd.get()) == 0 ? 0 : DosErrorFromErrno(errno);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// Whether this user may give a file of its own the group `gid`.
int IsInGroup(gid_t gid, bool& member) {
  member = gid == getegid();
  if (member) return 0;
  const int count = getgroups(0, nullptr);
  if (count < 0) return DosErrorFromErrno(errno);
  std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
  const int got = getgroups(static_cast<int>(groups.size()), groups.data());
  if (got < 0) return DosErrorFromErrno(errno);
  groups.resize(static_cast<std::size_t>(got));
  member = std::find(groups.begin(), groups.end(), gid) != groups.end();
  return 0;
}

// The file creation mask, left as it is.
mode_t CurrentUmask() {
  const int raw = RetryOnEintr(
      [] { return open("/proc/self/status", O_RDONLY | O_CLOEXEC); });
  if (raw >= 0) {
    UniqueFd status(raw);
    std::string text;
    char block[4096];
    for (;;) {
      const ssize_t got =
          RetryOnEintr([&] { return read(status.get(), block, sizeof block); });
      if (got <= 0) break;
      text.append(block, static_cast<std::size_t>(got));
    }
    const std::size_t at = text.find("\nUmask:");
    if (at != std::string::npos) {
      return static_cast<mode_t>(
          std::strtoul(text.c_str() + at + 7, nullptr, 8) & 0777);
    }
  }
  // Without /proc: set and set back; the program runs one thread.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// The status of the file `dos_name` names, links followed.
int StatDosName(std::string_view dos_name, std::string& host_path,
                struct stat& st) {
  const int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  return stat(host_path.c_str(), &st) == 0 ? 0 : DosErrorFromErrno(errno);
}

}  // namespace

int GetFileIdentity(std::string_view dos_name, FileIdentity& identity) {
  std::string host_path;
  struct stat st;
  const int error = StatDosName(dos_name, host_path, st);
  if (error != 0) return error;
  identity = IdentityOf(st);
  return 0;
}

int IsReadOnlyFile(std::string_view dos_name, bool& read_only) {
  read_only = false;
  std::string host_path;
  struct stat st;
  const int error = StatDosName(dos_name, host_path, st);
  if (error != 0) return error;
  read_only = WriteRefusal(host_path, st) != 0;
  return 0;
}

int IsSymbolicLink(std::string_view dos_name, bool& is_link) {
  is_link = false;
  std::string host_path;
  const int error = ResolveDosName(dos_name, host_path);
  if (error != 0) return error;
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) {
    return errno == ENOENT ? 0 : DosErrorFromErrno(errno);
  }
  is_link = S_ISLNK(st.st_mode);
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
  if (real_a == real_b) {
    same = true;
    return 0;
  }
  struct stat st_a;
  struct stat st_b;
  // Only a file that is not there is missing; any other failure leaves the
  // question open.
  const bool a_exists = stat(real_a.c_str(), &st_a) == 0;
  if (!a_exists && errno != ENOENT) return DosErrorFromErrno(errno);
  const bool b_exists = stat(real_b.c_str(), &st_b) == 0;
  if (!b_exists && errno != ENOENT) return DosErrorFromErrno(errno);
  if (a_exists && b_exists) {
    same = st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
    return 0;
  }
  if (a_exists || b_exists) return 0;
  // Whichever is created first, the other name then resolves to it.
  std::string folder_a;
  std::string leaf_a;
  std::string folder_b;
  std::string leaf_b;
  SplitHostPath(real_a, folder_a, leaf_a);
  SplitHostPath(real_b, folder_b, leaf_b);
  same = folder_a == folder_b && EqualsIgnoringCase(leaf_a, leaf_b);
  return 0;
}

int CheckReplaceable(std::string_view target_name, std::string& refusal) {
  refusal.clear();
  std::string target_path;
  int error = ResolveReal(target_name, target_path);
  if (error != 0) return error;
  struct stat st;
  if (stat(target_path.c_str(), &st) != 0) {
    // Nothing to keep of a file not there yet.
    return errno == ENOENT ? 0 : DosErrorFromErrno(errno);
  }
  const std::string name(target_name);
  // A rename would give the other names the old contents.
  if (st.st_nlink > 1) {
    refusal = HardLinksRefusal(name, st.st_nlink);
    return 0;
  }
  if (geteuid() == 0) return 0;
  // The copy is this user's; only root may give it away.
  if (st.st_uid != geteuid()) {
    const std::string owner = UserName(st.st_uid);
    refusal = name + " belongs to " + owner + ": run korvante as " + owner;
    if (st.st_uid != 0) refusal += " or as root";
    return 0;
  }
  bool member = false;
  error = IsInGroup(st.st_gid, member);
  if (error != 0) return error;
  if (!member) {
    const std::string group = GroupName(st.st_gid);
    refusal = name + " belongs to the group " + group +
              ": run korvante as a member of " + group + " or as root";
    return 0;
  }
  std::vector<std::string> names;
  error = ReadAttributeNames(target_path, names);
  if (error != 0) return error;
  for (const std::string& attribute : names) {
    if (!OwnerMaySetAttribute(attribute)) {
      refusal = name + " has the attribute " + attribute +
                ", which only root may set: run korvante as root";
      return 0;
    }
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

  UniqueFd temp;
  // The run's own copy, as its lock made it, not whatever is at its name.
  if (const ResolvedName* resolved = FindResolved(temp_name)) {
    error = OpenResolvedFd(*resolved, Access::kRead, {}, temp);
    if (error != 0) return error;
  } else {
    const int raw = RetryOnEintr([&] {
      return open(temp_path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (raw < 0) return DosErrorFromErrno(errno);
    temp = UniqueFd(raw);
  }
  struct stat temp_stat;
  if (fstat(temp.get(), &temp_stat) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(temp_stat.st_mode)) return kAccessDenied;
  struct stat target_stat;
  if (stat(target_path.c_str(), &target_stat) == 0) {
    if (!S_ISREG(target_stat.st_mode)) return kAccessDenied;
    std::vector<Attribute> attributes;
    error = ReadAttributes(target_path, attributes);
    if (error != 0) return error;
    // Owner first: a change of owner clears set-id bits that the mode sets.
    // A file system without Unix owners or modes (vfat, exfat, many FUSE
    // and SMB mounts) refuses each change; there the copy counts as kept
    // when it ends up with the original's owner and mode, checked below.
    int cause = InjectedFault(FaultPoint::kMode);
    if (cause == 0 &&
        fchown(temp.get(), target_stat.st_uid, target_stat.st_gid) != 0) {
      cause = errno;
    }
    if (cause != 0 && cause != EPERM && cause != EOPNOTSUPP) {
      return DosErrorFromErrno(cause);
    }
    error = KeepAttributesAndMode(temp.get(), attributes,
                                  target_stat.st_mode & 07777);
    if (error != 0) return error;
    // The host drops a set-group-id bit it will not set, without an error.
    if (fstat(temp.get(), &temp_stat) != 0) return DosErrorFromErrno(errno);
    if ((temp_stat.st_mode & 07777) != (target_stat.st_mode & 07777) ||
        temp_stat.st_uid != target_stat.st_uid ||
        temp_stat.st_gid != target_stat.st_gid) {
      return kAccessDenied;
    }
  } else if (errno == ENOENT) {
    // The copy was made private; the file it becomes is a new one. A file
    // system without Unix modes gives it the mount's, as any new file.
    int cause = InjectedFault(FaultPoint::kMode);
    if (cause == 0 && fchmod(temp.get(), 0666 & ~CurrentUmask()) != 0) {
      cause = errno;
    }
    if (cause != 0 && cause != EPERM && cause != EOPNOTSUPP) {
      return DosErrorFromErrno(cause);
    }
  } else {
    return DosErrorFromErrno(errno);
  }
  if (const int injected = InjectedFault(FaultPoint::kFileFlush)) {
    return DosErrorFromErrno(injected);
  }
  return fsync(temp.get()) == 0 ? 0 : DosErrorFromErrno(errno);
}

int LinkBackup(std::string_view target_name, std::string_view backup_name) {
  std::string target_path;
  int error = ResolveReal(target_name, target_path);
  if (error != 0) return error;
  std::string backup_path;
  error = ResolveDosName(backup_name, backup_path);
  if (error != 0) return error;
  int cause = InjectedFault(FaultPoint::kLink);
  if (cause == 0) {
    if (link(target_path.c_str(), backup_path.c_str()) == 0) return 0;
    cause = errno;
  }
  return cause == EPERM || cause == EOPNOTSUPP ? kNotSupported
                                               : DosErrorFromErrno(cause);
}

int RenameOver(std::string_view temp_name, std::string_view target_name) {
  std::string temp_path;
  std::string target_path;
  int error =
      ResolveCopyAndTarget(temp_name, target_name, temp_path, target_path);
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kRename)) {
    return DosErrorFromErrno(injected);
  }
  return rename(temp_path.c_str(), target_path.c_str()) == 0
             ? 0
             : DosErrorFromErrno(errno);
}

int SyncFolderOf(std::string_view dos_name) {
  std::string path;
  const int error = ResolveReal(dos_name, path);
  if (error != 0) return error;
  std::string folder;
  std::string leaf;
  SplitHostPath(path, folder, leaf);
  return SyncFolder(folder);
}

}  // namespace dosfile
