// The Windows twin of the file services: the same search, copy and delete
// through the wide API.

#include <algorithm>
#include <string>
#include <vector>

#include "dosfile/cp437.h"
#include "dosfile/dos_error.h"
#include "dosfile/file_services.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

constexpr int kAttributeReadOnly = 1;
constexpr int kAttributeSystem = 4;
constexpr int kAttributeDirectory = 16;
constexpr int kCopyBlock = 4096;

// Write-protected, drive not ready and general failure reach these services
// as the Win32 code of the failing call, mapped once by DosErrorFromWin32.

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
      [](int code) { return DosErrorFromWin32(static_cast<DWORD>(code)); });
  if (error != 0) return error;
  std::sort(names.begin(), names.end());
  return 0;
}

// The DOS words of a last-write time, local time as DOS keeps it; before
// 1980 gives 1 Jan 1980, after 2107 its last moment.
void PackTime(const FILETIME& written, int& time_word, int& date_word) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&written, &local) ||
      !FileTimeToSystemTime(&local, &parts) || parts.wYear < 1980) {
    time_word = 0;
    date_word = (1 << 5) | 1;
    return;
  }
  if (parts.wYear > 2107) {
    time_word = (23 << 11) | (59 << 5) | 29;
    date_word = (127 << 9) | (12 << 5) | 31;
    return;
  }
  time_word = (parts.wHour << 11) | (parts.wMinute << 5) | (parts.wSecond / 2);
  date_word =
      ((parts.wYear - 1980) << 9) | (parts.wMonth << 5) | parts.wDay;
}

// Moves the search to the next candidate that the attribute mask lets
// through; `none_left` when there is none.
int Advance(int none_left) {
  FindArea& area = Area();
  while (area.next < area.candidates.size()) {
    const std::string& name = area.candidates[area.next++];
    const std::string path = JoinHostPath(area.folder, name);
    // Through the file itself, so a link reports what it leads to.
    UniqueHandle handle;
    BY_HANDLE_FILE_INFORMATION info;
    int error = OpenForInformation(path, false, handle);
    if (error == 0 && !GetFileInformationByHandle(handle.get(), &info)) {
      error = LastDosError();
    }
    int attribute = 0;
    if (error == kAccessDenied && handle.valid() == false) {
      // A device name or a file no one may look at: not a plain file.
      attribute = kAttributeSystem;
    } else if (error == kFileNotFound || error == kPathNotFound) {
      continue;  // gone since the listing, or a dangling link
    } else if (error != 0) {
      return error;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      attribute = kAttributeDirectory;
    } else if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
      attribute = kAttributeSystem;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      attribute = kAttributeReadOnly;
    }
    const int special = attribute & (kAttributeDirectory | kAttributeSystem);
    if ((special & area.attributes) != special) continue;
    area.found.name = name;
    area.found.attribute = attribute;
    area.found.size = 0;
    area.found.time_word = 0;
    area.found.date_word = (1 << 5) | 1;
    if (attribute != kAttributeSystem) {
      area.found.size = static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
          info.nFileSizeLow);
      PackTime(info.ftLastWriteTime, area.found.time_word,
               area.found.date_word);
    }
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
  if (error != 0) return;
  area.folder = host_name.folder;
  if (HasWildcard(host_name.leaf)) {
    error = ListMatches(area.folder, host_name.leaf, area.candidates);
  } else {
    std::string entry;
    bool found = false;
    error = MatchEntry(area.folder, host_name.leaf, entry, found);
    if (found) area.candidates.push_back(entry);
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
  UniqueHandle from;
  error = OpenRegular(source_path, Access::kRead, {}, from);
  if (error != 0) return;

  error = kCopyFailed;
  BY_HANDLE_FILE_INFORMATION source_info;
  if (!GetFileInformationByHandle(from.get(), &source_info)) return;
  std::string target_path;
  if (ResolveDosName(destination, target_path) != 0) return;
  UniqueHandle to;
  HostOpenOptions create;
  create.create = true;
  create.no_follow = options.no_follow_destination;
  if (OpenRegular(target_path, Access::kWrite, create, to) != 0) return;
  // A copy onto itself must fail before anything is cut, as DOS's
  // deny-write open of the source makes it.
  BY_HANDLE_FILE_INFORMATION target_info;
  if (!GetFileInformationByHandle(to.get(), &target_info) ||
      (target_info.dwVolumeSerialNumber == source_info.dwVolumeSerialNumber &&
       target_info.nFileIndexHigh == source_info.nFileIndexHigh &&
       target_info.nFileIndexLow == source_info.nFileIndexLow)) {
    return;
  }
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(to.get(), FileEndOfFileInfo, &empty,
                                  sizeof empty)) {
    return;
  }

  char block[kCopyBlock];
  std::int64_t offset = 0;
  for (;;) {
    // One read a block: a short block is the last, read no further.
    int got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(from.get(), block, kCopyBlock, &read, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return;
    }
    got = static_cast<int>(read);
    if (got == 0) break;
    if (WriteWhole(to.get(), offset, block, got) != 0) return;
    offset += got;
    if (got < kCopyBlock) break;
  }
  from.Reset();
  // The contents are complete; a time that cannot be set does not make the
  // copy a failure.
  static_cast<void>(
      SetFileTime(to.get(), nullptr, nullptr, &source_info.ftLastWriteTime));
  to.Reset();
  error = 0;
}

void DeleteFile(std::string_view name, int& error) {
  std::string path;
  error = ResolveDosName(name, path);
  if (error != 0) return;
  std::wstring wide;
  error = WidePath(path, wide);
  if (error != 0) return;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = LastDosError();
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = kAccessDenied;
    return;
  }
  // A link goes as a link; a file keeps DOS's read-only rule.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = kAccessDenied;
    return;
  }
  error = DeleteFileW(wide.c_str()) ? 0 : LastDosError();
}

}  // namespace dosfile
