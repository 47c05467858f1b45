// The POSIX twin of resolved_name: every part of a name is looked up on the
// descriptor of the folder before it (O_PATH), links are read and followed
// by hand under the link rule, and the steps that come later work with
// openat, linkat, renameat and unlinkat on the folder held from here.

#include "dosfile/resolved_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/dos_name.h"
#include "dosfile/fault_seam.h"
#include "dosfile/folder_listing_posix.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_path.h"
#include "dosfile/host_path_host.h"
#include "dosfile/resolved_name_host.h"

namespace dosfile {
namespace {

// As the kernel has it for one path.
constexpr int kMaxLinks = 40;

int FolderFd(const ResolvedName& name) {
  return static_cast<int>(name.folder->native);
}

// A folder on the way, open for look-ups only.
struct Folder {
  std::shared_ptr<const HeldFolder> held;
  struct stat st {};
  int fd() const { return static_cast<int>(held->native); }
};

int LookupFault() {
  const int injected = InjectedFault(FaultPoint::kResolve);
  return injected == 0 ? 0 : DosErrorFromErrno(injected);
}

int OpenFolderAsIs(int at, const char* name, Folder& folder) {
  const int raw = RetryOnEintr([&] {
    return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (raw < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP
               ? kPathNotFound
               : DosErrorFromErrno(errno);
  }
  folder.held = std::make_shared<const HeldFolder>(raw);
  return fstat(folder.fd(), &folder.st) == 0 ? 0 : DosErrorFromErrno(errno);
}

int OpenFolder(int at, const char* name, Folder& folder) {
  if (const int error = LookupFault()) return error;
  return OpenFolderAsIs(at, name, folder);
}

// The current folder, opened once and shared while a name of the run is
// held in it, as long as a look at "." finds it still the current one.
int OpenCurrentFolder(Folder& folder) {
  static std::weak_ptr<const HeldFolder> current;
  static struct stat current_st {};
  if (const int error = LookupFault()) return error;
  if (std::shared_ptr<const HeldFolder> held = current.lock()) {
    struct stat st;
    if (stat(".", &st) == 0 && st.st_dev == current_st.st_dev &&
        st.st_ino == current_st.st_ino) {
      folder.held = std::move(held);
      folder.st = st;
      return 0;
    }
  }
  const int error = OpenFolderAsIs(AT_FDCWD, ".", folder);
  if (error != 0) return error;
  current = folder.held;
  current_st = folder.st;
  return 0;
}

// Where the walk ended: the folder and the entry in it.
struct Final {
  Folder folder;
  std::string leaf;
  bool exists = false;
  bool is_link = false;
  struct stat st {};
};

// Whether a user but the link's owner and root may write `folder`. An ACL
// shows its mask in the group bits, so the mode bits tell it all; a group
// that only the link's owner belongs to still counts as others.
bool OthersMayWrite(const struct stat& folder, uid_t link_owner) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return (folder.st_mode & S_IWUSR) != 0 && folder.st_uid != link_owner &&
         folder.st_uid != 0;
}

class Walk {
 public:
  Walk(LastLink last, std::string& link_owner)
      : last_(last), link_owner_(link_owner) {}

  // Steps from `folder` into its entry `entry`. A folder part leaves
  // `folder` on the folder it names; the last part fills `final`.
  int Step(Folder& folder, const std::string& entry, bool last, Final& final) {
    if (!last && entry == ".") return 0;
    if (!last && entry == "..") {
      Folder parent;
      const int error = OpenFolder(folder.fd(), "..", parent);
      if (error == 0) folder = std::move(parent);
      return error;
    }
    if (const int error = LookupFault()) return error;
    struct stat st;
    if (fstatat(folder.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {
        final.folder = std::move(folder);
        final.leaf = entry;
        return 0;
      }
      return errno == ENOENT || errno == ENOTDIR ? kPathNotFound
                                                 : DosErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode) && !(last && last_ == LastLink::kKeep)) {
      return Follow(folder, entry, st, last, final);
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return kPathNotFound;
      Folder next;
      const int error = OpenFolder(folder.fd(), entry.c_str(), next);
      if (error == 0) folder = std::move(next);
      return error;
    }
    final.folder = std::move(folder);
    final.leaf = entry;
    final.exists = true;
    final.is_link = S_ISLNK(st.st_mode);
    final.st = st;
    return 0;
  }

  // Walks the host path `path` (exact spelling) from `folder`, or from the
  // root when it is absolute.
  int Path(Folder& folder, const std::string& path, bool last, Final& final) {
    if (!path.empty() && path.front() == '/') {
      Folder root;
      const int error = OpenFolder(AT_FDCWD, "/", root);
      if (error != 0) return error;
      folder = std::move(root);
    }
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
      std::size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      if (end > at) parts.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    if (parts.empty()) parts.emplace_back(".");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool part_is_last = last && i + 1 == parts.size();
      const int error = Step(folder, parts[i], part_is_last, final);
      if (error != 0) return error;
    }
    return 0;
  }

 private:
  int Follow(Folder& folder, const std::string& entry, const struct stat& st,
             bool last, Final& final) {
    const LinkFacts facts{
        .owner_privileged = st.st_uid == 0,
        .owner_is_run_user = st.st_uid == geteuid(),
        .owner_owns_folder = st.st_uid == folder.st.st_uid,
        .others_may_write_folder = OthersMayWrite(folder.st, st.st_uid)};
    if (!MayFollowLink(facts)) {
      link_owner_ = UserName(st.st_uid);
      return kLinkNotFollowed;
    }
    if (++links_ > kMaxLinks) return DosErrorFromErrno(ELOOP);
    char target[PATH_MAX];
    const ssize_t length =
        readlinkat(folder.fd(), entry.c_str(), target, sizeof target);
    if (length < 0) return DosErrorFromErrno(errno);
    if (static_cast<std::size_t>(length) >= sizeof target) {
      return kPathTooLong;
    }
    return Path(folder, std::string(target, static_cast<std::size_t>(length)),
                last, final);
  }

  LastLink last_;
  std::string& link_owner_;
  int links_ = 0;
};

// The entry of `folder` (as it was just opened) that `part` names ignoring
// case, as MatchEntry finds it by path; in a folder that may not be listed only
// the exact spelling.
int MatchIn(const Folder& folder, std::string_view part, std::string& entry) {
  entry = part;
  std::vector<std::string> matches;
  bool unlisted = false;
  const int failure =
      MatchInFolder(folder.fd(), ".", part, matches, unlisted, &folder.st);
  if (failure != 0) return DosErrorFromErrno(failure);
  if (matches.size() > 1) return kAmbiguousName;
  if (matches.size() == 1) entry = std::move(matches.front());
  return 0;
}

}  // namespace

// The folders' listings are kept in step with the rename.
int RenameOver(const ResolvedName& from, const ResolvedName& to) {
  OwnFolderChange from_change(FolderFd(from));
  std::optional<OwnFolderChange> to_change;
  if (FolderFd(to) != FolderFd(from)) to_change.emplace(FolderFd(to));
  if (renameat(FolderFd(from), from.leaf.c_str(), FolderFd(to),
               to.leaf.c_str()) != 0) {
    return DosErrorFromErrno(errno);
  }
  if (to_change) {
    from_change.Done({}, from.leaf);
    to_change->Done(to.leaf);
  } else {
    from_change.Done(to.leaf, from.leaf);
  }
  return 0;
}

HeldFolder::~HeldFolder() {
  if (native >= 0) close(static_cast<int>(native));
}

int ResolveOnce(std::string_view dos_name, LastLink last, ResolvedName& name,
                std::string& link_owner) {
  DosNameParts parts;
  int error = SplitDosName(dos_name, parts);
  if (error != 0) return error;
  const std::string_view folder_part = parts.folder_part;
  const std::string_view leaf = parts.leaf;
  if (HasWildcard(folder_part) || HasWildcard(leaf)) return kPathNotFound;

  // Where the name starts, as the mapping by path has it: a mapped drive's
  // folder (its own links under the rule too), "/" or the current one.
  const bool absolute = !folder_part.empty() && IsSeparator(folder_part[0]);
  std::string start;
  std::vector<std::string> twins;
  error = HostFolder(parts.drive, parts.mapped, absolute ? "\\" : "", leaf,
                     start, twins);
  if (error != 0) return error;

  Walk walk(last, link_owner);
  Folder folder;
  error = OpenCurrentFolder(folder);
  Final final;
  if (error == 0 && !start.empty())
    error = walk.Path(folder, start, false, final);
  for (std::size_t at = 0; error == 0 && at < folder_part.size();) {
    std::size_t end = at;
    while (end < folder_part.size() && !IsSeparator(folder_part[end])) {
      ++end;
    }
    const std::string_view part = folder_part.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    std::string entry;
    error = MatchIn(folder, part, entry);
    if (error == 0) error = walk.Step(folder, entry, false, final);
  }
  if (error != 0) return error;
  std::string entry;
  if (leaf.empty()) {
    entry = ".";
  } else {
    error = MatchIn(folder, leaf, entry);
    if (error != 0) return error;
  }
  error = walk.Step(folder, entry, true, final);
  if (error != 0) return error;
  name.folder = std::move(final.folder.held);
  name.leaf = std::move(final.leaf);
  name.exists = final.exists;
  name.is_link = final.is_link;
  name.identity = final.exists ? IdentityOf(final.st) : FileIdentity{};
  name.host_path = std::string(parts.name);
  return 0;
}

int OpenResolvedFd(const ResolvedName& name, Access access,
                   HostOpenOptions options, UniqueFd& fd) {
  // A file the run needs is opened where it was found, never made anew.
  if (!name.exists) return kFileNotFound;
  if (name.is_link) return kAccessDenied;
  const bool writing = access != Access::kRead;
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  flags |= access == Access::kRead    ? O_RDONLY
           : access == Access::kWrite ? O_WRONLY
                                      : O_RDWR;
  const int raw = RetryOnEintr(
      [&] { return openat(FolderFd(name), name.leaf.c_str(), flags); });
  if (raw < 0) {
    return errno == ELOOP ? kFileChanged : DosErrorFromErrno(errno);
  }
  UniqueFd owned(raw);
  struct stat st;
  if (fstat(owned.get(), &st) != 0) return DosErrorFromErrno(errno);
  if (st.st_dev != name.identity.device || st.st_ino != name.identity.inode) {
    return kFileChanged;
  }
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (writing && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return kAccessDenied;
  }
  // The status flags are the ones it was opened with.
  if (fcntl(owned.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return DosErrorFromErrno(errno);
  }
  if (options.truncate && writing && st.st_size != 0 &&
      RetryOnEintr([&] { return ftruncate(owned.get(), 0); }) != 0) {
    return DosErrorFromErrno(errno);
  }
  fd = std::move(owned);
  return 0;
}

int IdentityNow(const ResolvedName& name, FileIdentity& identity, bool& exists,
                bool& is_link) {
  exists = false;
  is_link = false;
  if (const int injected = InjectedFault(FaultPoint::kCheck)) {
    return DosErrorFromErrno(injected);
  }
  struct stat st;
  if (fstatat(FolderFd(name), name.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return errno == ENOENT ? 0 : DosErrorFromErrno(errno);
  }
  exists = true;
  is_link = S_ISLNK(st.st_mode);
  identity = IdentityOf(st);
  return 0;
}

int LinkBackupAt(const ResolvedName& target, const ResolvedName& backup) {
  int cause = InjectedFault(FaultPoint::kLink);
  if (cause == 0) {
    OwnFolderChange change(FolderFd(backup));
    if (linkat(FolderFd(target), target.leaf.c_str(), FolderFd(backup),
               backup.leaf.c_str(), 0) == 0) {
      change.Done(backup.leaf);
      return 0;
    }
    cause = errno;
  }
  return cause == EPERM || cause == EOPNOTSUPP ? kNotSupported
                                               : DosErrorFromErrno(cause);
}

int PathThroughFolder(const ResolvedName& name, std::string& path) {
  // The descriptor's own entry in /proc leads into the folder it holds.
  const std::string folder = "/proc/self/fd/" + std::to_string(FolderFd(name));
  if (access(folder.c_str(), F_OK) != 0) return DosErrorFromErrno(errno);
  path = folder + "/" + name.leaf;
  return 0;
}

int RemoveAt(const ResolvedName& name) {
  if (const int injected = InjectedFault(FaultPoint::kRemove)) {
    return DosErrorFromErrno(injected);
  }
  OwnFolderChange change(FolderFd(name));
  if (unlinkat(FolderFd(name), name.leaf.c_str(), 0) != 0) {
    return DosErrorFromErrno(errno);
  }
  change.Done({}, name.leaf);
  return 0;
}

namespace {

// The held folder's path as the kernel knows it now, for a message; where
// /proc is not mounted, the folder part of the name as it was found.
std::string HeldFolderPath(const ResolvedName& name) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(FolderFd(name));
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    return std::string(path, static_cast<std::size_t>(length));
  }
  const std::size_t slash = name.host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.host_path.substr(0, slash);
}

}  // namespace

int FlushFolderAt(const ResolvedName& name, std::string& folder,
                  std::string& reason) {
  // An O_PATH descriptor cannot be flushed: a readable one of the same
  // folder is opened from it.
  const int raw = RetryOnEintr([&] {
    return openat(FolderFd(name), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  int failure = raw < 0 ? errno : 0;
  if (raw >= 0) {
    UniqueFd fd(raw);
    failure = InjectedFault(FaultPoint::kFolderFlush);
    if (failure == 0 && fsync(fd.get()) != 0) failure = errno;
  }
  if (failure == 0 || failure == EINVAL || failure == ENOTSUP ||
      failure == EOPNOTSUPP || failure == ENOSYS) {
    return 0;
  }
  folder = HeldFolderPath(name);
  reason = std::strerror(failure);
  return DosErrorFromErrno(failure);
}

}  // namespace dosfile
