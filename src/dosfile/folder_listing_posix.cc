#include "dosfile/folder_listing_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "dosfile/host_io_posix.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

// One folder's entries: every spelling in one block, and an open-addressed
// table of them by the hash of their folded spelling, so that a folder of
// 100,000 entries costs a few allocations, not one an entry.
class Listing {
 public:
  struct stat seen {};  // the folder as listed, or as the run last left it

  // A name the run made, which may have been there already.
  void Add(std::string_view name) {
    if (Find(name) == nullptr) Append(name);
  }

  // A name read from the folder, not looked for first: a reading gives each
  // name once, but for one of a folder changed meanwhile, whose listing
  // answers once and is not kept (Match gives each spelling once).
  void Append(std::string_view name) {
    entries_.push_back({FoldedHash(name),
                        static_cast<std::uint32_t>(names_.size()),
                        static_cast<std::uint32_t>(name.size()), false});
    names_.append(name);
    if (entries_.size() * 2 > slots_.size()) {
      Rehash(std::max<std::size_t>(64, slots_.size() * 2));
    } else {
      Place(entries_.size() - 1);
    }
  }

  void Remove(std::string_view name) {
    if (Entry* entry = Find(name)) entry->gone = true;
  }

  // Every present entry equal to `part` ignoring case, in byte order.
  void Match(std::string_view part, std::vector<std::string>& matches) const {
    matches.clear();
    if (slots_.empty()) return;
    const std::uint64_t hash = FoldedHash(part);
    for (std::size_t at = hash & (slots_.size() - 1); slots_[at] != 0;
         at = (at + 1) & (slots_.size() - 1)) {
      const Entry& entry = entries_[slots_[at] - 1];
      if (entry.gone || entry.hash != hash) continue;
      const std::string_view name = Spelling(entry);
      if (EqualsIgnoringCase(name, part)) matches.emplace_back(name);
    }
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  }

 private:
  struct Entry {
    std::uint64_t hash;
    std::uint32_t at;
    std::uint32_t size;
    bool gone;
  };

  static std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
      hash ^= static_cast<unsigned char>(LowerAscii(c));
      hash *= 1099511628211ULL;
    }
    return hash ^ (hash >> 29);
  }

  std::string_view Spelling(const Entry& entry) const {
    return std::string_view(names_).substr(entry.at, entry.size);
  }

  // The present entry spelt exactly `name`, or nullptr.
  Entry* Find(std::string_view name) {
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = FoldedHash(name);
    for (std::size_t at = hash & (slots_.size() - 1); slots_[at] != 0;
         at = (at + 1) & (slots_.size() - 1)) {
      Entry& entry = entries_[slots_[at] - 1];
      if (!entry.gone && entry.hash == hash && Spelling(entry) == name) {
        return &entry;
      }
    }
    return nullptr;
  }

  void Place(std::size_t index) {
    std::size_t at = entries_[index].hash & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(index + 1);
  }

  void Rehash(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) Place(i);
  }

  std::string names_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 for a free slot
};

using FolderKey = std::pair<dev_t, ino_t>;

std::map<FolderKey, Listing>& Listings() {
  static std::map<FolderKey, Listing> listings;
  return listings;
}

FolderKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the folder is as it was: any entry made, renamed or removed
// changes its change and write times (and, on many file systems, its size).
bool Unchanged(const struct stat& before, const struct stat& now) {
  return before.st_dev == now.st_dev && before.st_ino == now.st_ino &&
         SameTime(before.st_ctim, now.st_ctim) &&
         SameTime(before.st_mtim, now.st_mtim) &&
         before.st_size == now.st_size && before.st_nlink == now.st_nlink;
}

// Whether the kernel stamps a change that follows a look at a change time
// later than the stamp looked at, within one tick of the coarse clock too:
// the multigrain time stamps of Linux 6.13 on.
bool KernelStampsAfterLooks() {
  static const bool stamps = [] {
    struct utsname host;
    int major = 0;
    int minor = 0;
    return uname(&host) == 0 &&
           std::sscanf(host.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 13));
  }();
  return stamps;
}

// Whether the file system of the folder open on `fd` takes part: those
// that came with the multigrain stamps.
bool StampsAfterLooks(int fd) {
  if (!KernelStampsAfterLooks()) return false;
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC ||
         type == BTRFS_SUPER_MAGIC || type == TMPFS_MAGIC;
}

// Whether any later change of the folder open on `fd`, whose status `st`
// was just taken, gives it another change time. Where time stamps come from
// the coarse clock, every change within one tick gets that tick's time: a
// folder changed in the present tick may change again unseen. A
// fine-grained stamp lies past the coarse clock, and where the file system
// stamps after looks, the look that took `st` makes the next change's stamp
// a later one.
bool LaterChangeShows(int fd, const struct stat& st) {
  if (StampsAfterLooks(fd)) return true;
  struct timespec coarse;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &coarse) != 0) return false;
  return !SameTime(st.st_ctim, coarse) && !SameTime(st.st_mtim, coarse);
}

std::size_t listings_made = 0;

Listing Build(DIR* dir, int& error) {
  ++listings_made;
  Listing listing;
  error = 0;
  for (;;) {
    errno = 0;
    const dirent* item = readdir(dir);
    if (item == nullptr) break;
    listing.Append(item->d_name);
  }
  if (errno != 0) error = errno;
  return listing;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int MatchInFolder(int at, const char* path, std::string_view part,
                  std::vector<std::string>& matches, bool& unlisted,
                  const struct stat* now) {
  matches.clear();
  unlisted = false;
  struct stat looked;
  if (now == nullptr && fstatat(at, path, &looked, 0) == 0) now = &looked;
  if (now != nullptr && S_ISDIR(now->st_mode)) {
    const auto found = Listings().find(KeyOf(*now));
    if (found != Listings().end() && Unchanged(found->second.seen, *now)) {
      found->second.Match(part, matches);
      return 0;
    }
  }
  const int raw = RetryOnEintr(
      [&] { return openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (raw < 0) {
    if (errno != EACCES) return errno;
    unlisted = true;
    return 0;
  }
  struct stat before;
  if (fstat(raw, &before) != 0) {
    const int failure = errno;
    close(raw);
    return failure;
  }
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(raw));
  if (!dir) {
    const int failure = errno;
    close(raw);
    return failure;
  }
  int error = 0;
  Listing listing = Build(dir.get(), error);
  if (error != 0) return error;
  listing.Match(part, matches);
  // A folder that changed while it was read may have been read half old,
  // half new, and one changed in the present tick may change unseen: it
  // answers this once and is listed again next time.
  struct stat after;
  if (fstat(dirfd(dir.get()), &after) == 0 && Unchanged(before, after) &&
      LaterChangeShows(dirfd(dir.get()), after)) {
    listing.seen = after;
    Listings().insert_or_assign(KeyOf(after), std::move(listing));
  } else {
    Listings().erase(KeyOf(before));
  }
  return 0;
}

OwnFolderChange::OwnFolderChange(int folder_fd) : fd_(folder_fd) {
  if (fstat(fd_, &before_) != 0) return;
  const auto found = Listings().find(KeyOf(before_));
  if (found == Listings().end()) return;
  current_ = Unchanged(found->second.seen, before_);
  if (!current_) Listings().erase(found);
}

void OwnFolderChange::Done(std::string_view added, std::string_view removed) {
  if (!current_) return;
  current_ = false;
  const auto found = Listings().find(KeyOf(before_));
  if (found == Listings().end()) return;
  struct stat after;
  if (fstat(fd_, &after) != 0 || KeyOf(after) != KeyOf(before_) ||
      !LaterChangeShows(fd_, after)) {
    Listings().erase(found);
    return;
  }
  if (!removed.empty()) found->second.Remove(removed);
  if (!added.empty()) found->second.Add(added);
  found->second.seen = after;
}

void ForgetFolderListings() { Listings().clear(); }

std::size_t FolderListingsMade() { return listings_made; }

bool ChangeAfterLookShows(int folder_fd) { return StampsAfterLooks(folder_fd); }

}  // namespace dosfile
