#include "dosfile/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/host_io.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

constexpr int kAttributeReadOnly = 1;
constexpr int kAttributeSystem = 4;
constexpr int kAttributeDirectory = 16;
// Large blocks: a copy of a large directory file is a few dozen transfers.
constexpr int kCopyBlock = 1024 * 1024;

// Write-protected, drive not ready and general failure reach these services
// as the host's errno of the failing call (EROFS, ENXIO/ENODEV/ENOMEDIUM,
// EIO), mapped once by DosErrorFromErrno; each service stops at its first
// failing call, so nothing else is needed to report them.

struct FoundEntry {
  std::string name;
  int attribute = 0;
  std::int64_t size = 0;
  int time_word = 0;
  int date_word = 0;
};

// The search state lives here, not in the caller's hands, so other file
// work between FindFirst and FindNext leaves it alone.
struct FindArea {
  std::string folder;
  std::vector<std::string> candidates;
  std::size_t next = 0;
  int attributes = 0;
  FoundEntry found;
};

FindArea& Area() {
  static FindArea area;
  return area;
}

bool GlobMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As DOS has it, "NAME.*" also matches a name without any extension.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
  if (GlobMatches(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         GlobMatches(pattern.substr(0, pattern.size() - 2), name);
}

int ListMatches(const std::string& folder, std::string_view pattern,
                std::vector<std::string>& names) {
  const int error = ListFolder(
      folder,
      [&](std::string_view name) {
        if (name == "." || name == "..") return;
        if (WildcardMatches(pattern, name)) names.emplace_back(name);
      },
      DosErrorFromErrno);
  if (error != 0) return error;
  std::sort(names.begin(), names.end());
  return 0;
}

void PackTime(std::time_t seconds, int& time_word, int& date_word) {
  std::tm local{};
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    time_word = 0;
    date_word = (1 << 5) | 1;
    return;
  }
  if (year > 2107) {
    year = 2107;
    local = std::tm{};
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  time_word = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
  date_word = ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
}

// Moves the search to the next candidate that the attribute mask lets
// through; `none_left` when there is none.
int Advance(int none_left) {
  FindArea& area = Area();
  while (area.next < area.candidates.size()) {
    const std::string& name = area.candidates[area.next++];
    const std::string path = JoinHostPath(area.folder, name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // Gone since the listing, or a dangling link: not an entry to report.
      if (errno == ENOENT || errno == ELOOP) continue;
      return DosErrorFromErrno(errno);
    }
    int attribute = 0;
    if (S_ISDIR(st.st_mode)) {
      attribute = kAttributeDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      attribute = kAttributeSystem;
    } else if (WriteRefusal(path, st) != 0) {
      attribute = kAttributeReadOnly;
    }
    const int special = attribute & (kAttributeDirectory | kAttributeSystem);
    if ((special & area.attributes) != special) continue;
    area.found.name = name;
    area.found.attribute = attribute;
    area.found.size = st.st_size;
    PackTime(st.st_mtim.tv_sec, area.found.time_word, area.found.date_word);
    return 0;
  }
  return none_left;
}

}  // namespace

int IsSharingPresent() { return -1; }

void GetSharingPresent(int& present) { present = IsSharingPresent(); }

void FindFirst(std::string_view name, int attributes, int& error) {
  if (name.empty()) {
    error = kPathNotFound;
    return;
  }
  FindArea& area = Area();
  area.candidates.clear();
  area.next = 0;
  area.attributes = attributes & 0xFF;
  HostName host_name;
  error = ResolveFolder(name, true, host_name);
  if (error == 0) {
    area.folder = host_name.folder;
    if (HasWildcard(host_name.leaf)) {
      error = ListMatches(area.folder, host_name.leaf, area.candidates);
    } else {
      std::string entry;
      bool found = false;
      error = MatchEntry(area.folder, host_name.leaf, entry, found);
      if (found) area.candidates.push_back(entry);
    }
  }
  if (error == kAmbiguousName) {
    // Present, so that the caller goes on to the open that names the
    // twins; there is no one entry to report.
    area.found = FoundEntry{};
    error = 0;
    return;
  }
  if (error != 0) return;
  error = Advance(kFileNotFound);
}

void FindNext(int& error) { error = Advance(kNoMoreFiles); }

void FoundAttribute(int& attribute) {
  attribute = static_cast<signed char>(Area().found.attribute);
}

void FoundName(std::string& name, int& length) {
  if (name.size() < 12) return;
  const std::string& found = Area().found.name;
  const std::size_t count = std::min<std::size_t>(12, found.size());
  name.replace(0, count, found, 0, count);
  length = static_cast<int>(count);
}

void FoundSizeWords(int& low, int& high) {
  const auto size = static_cast<std::uint32_t>(Area().found.size);
  low = static_cast<std::int16_t>(size & 0xFFFF);
  high = static_cast<std::int16_t>(size >> 16);
}

void FoundSize(std::int32_t& size) {
  size =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Area().found.size));
}

void FoundTime(int& hours, int& minutes, int& seconds) {
  const int word = Area().found.time_word;
  hours = (word >> 11) & 0x1F;
  minutes = (word >> 5) & 0x3F;
  seconds = (word & 0x1F) * 2;
}

void FoundDate(int& month, int& day, int& year) {
  const int word = Area().found.date_word;
  month = (word >> 5) & 0x0F;
  day = word & 0x1F;
  year = ((word >> 9) & 0x7F) + 1980;
}

void CopyFile(std::string_view source, std::string_view destination,
              int& error, CopyOptions options) {
  if (source.empty() || destination.empty()) {
    error = kCopyFailed;
    return;
  }
  std::string source_path;
  error = ResolveDosName(source, source_path);
  if (error != 0) return;
  UniqueFd from;
  error = OpenRegular(source_path, Access::kRead, {}, from);
  if (error != 0) return;

  error = kCopyFailed;
  struct stat source_stat;
  if (fstat(from.get(), &source_stat) != 0) return;
  std::string target_path;
  if (ResolveDosName(destination, target_path) != 0) return;
  UniqueFd to;
  HostOpenOptions create;
  create.create = true;
  create.no_follow = options.no_follow_destination;
  if (OpenRegular(target_path, Access::kWrite, create, to) != 0) return;
  // DOS's deny-write open of the source makes a copy onto itself fail
  // before anything is cut; so must it here.
  struct stat target_stat;
  if (fstat(to.get(), &target_stat) != 0 ||
      (target_stat.st_dev == source_stat.st_dev &&
       target_stat.st_ino == source_stat.st_ino)) {
    return;
  }
  if (RetryOnEintr([&] { return ftruncate(to.get(), 0); }) != 0) return;

  const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  std::int64_t offset = 0;
  for (;;) {
    // One read a block: a short block is the last, read no further.
    const ssize_t got = RetryOnEintr([&] {
      return pread(from.get(), block.get(), kCopyBlock,
                   static_cast<off_t>(offset));
    });
    if (got < 0) return;
    if (got == 0) break;
    if (WriteWhole(to.get(), offset, block.get(), static_cast<int>(got)) !=
        0) {
      return;
    }
    offset += got;
    if (got < kCopyBlock) break;
  }
  from.Reset();
  const struct timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
  // The contents are complete; a time this user may not set (a file it may
  // write but does not own) does not make the copy a failure.
  static_cast<void>(futimens(to.get(), times));
  to.Reset();
  error = 0;
}

void DeleteFile(std::string_view name, int& error) {
  std::string path;
  error = ResolveDosName(name, path);
  if (error != 0) return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    error = DosErrorFromErrno(errno);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    error = kAccessDenied;
    return;
  }
  // A link goes as a link; a file keeps DOS's read-only rule.
  if (!S_ISLNK(st.st_mode)) {
    error = WriteRefusal(path, st);
    if (error != 0) return;
  }
  error = unlink(path.c_str()) == 0 ? 0 : DosErrorFromErrno(errno);
}

}  // namespace dosfile
