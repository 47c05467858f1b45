// The Windows twin of the file services' host calls: the entry look-up of
// the search, the copy and the delete through the wide API.

#include "dosfile/file_services.h"

#include <algorithm>
#include <memory>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/file_services_host.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"

namespace dosfile {

// Write-protected, drive not ready and general failure reach these services
// as the Win32 code of the failing call, mapped once by DosErrorFromWin32.

int FolderOpenFailure(int host_code) {
  return DosErrorFromWin32(static_cast<DWORD>(host_code));
}

int ExamineEntry(const std::string& path, FoundEntry& entry, bool& skip) {
  skip = false;
  // Through the file itself, so a link reports what it leads to.
  UniqueHandle handle;
  BY_HANDLE_FILE_INFORMATION info;
  int error = OpenForInformation(path, false, handle);
  if (error == 0 && !GetFileInformationByHandle(handle.get(), &info)) {
    error = LastDosError();
  }
  entry.date_word = (1 << 5) | 1;
  if (error == kAccessDenied && handle.valid() == false) {
    // A device name or a file no one may look at: not a plain file.
    entry.attribute = kAttributeSystem;
    return 0;
  }
  if (error == kFileNotFound || error == kPathNotFound) {
    skip = true;  // gone since the listing, or a dangling link
    return 0;
  }
  if (error != 0) return error;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    entry.attribute = kAttributeDirectory;
  } else if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    entry.attribute = kAttributeSystem;
    return 0;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    entry.attribute = kAttributeReadOnly;
  }
  entry.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
      info.nFileSizeLow);
  // Local time, as DOS keeps it.
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&info.ftLastWriteTime, &local) ||
      !FileTimeToSystemTime(&local, &parts)) {
    return 0;
  }
  PackDosTime(parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute,
              parts.wSecond, entry.time_word, entry.date_word);
  return 0;
}

void CopyFile(std::string_view source, std::string_view destination, int& error,
              CopyOptions options) {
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

  const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  std::int64_t offset = 0;
  for (;;) {
    // A short block is not the end (a network share may give less than
    // asked well before it); only a read that gives nothing is.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    DWORD wanted = kCopyBlock;
    const int limit = InjectedFault(FaultPoint::kRead);
    if (limit < 0) break;
    if (limit > 0) wanted = std::min<DWORD>(wanted, static_cast<DWORD>(limit));
    if (!ReadFile(from.get(), block.get(), wanted, &read, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return;
    }
    const int got = static_cast<int>(read);
    if (got == 0) break;
    const int written = WriteWhole(to.get(), offset, block.get(), got);
    if (written != 0) {
      if (written == kDiskFull) error = kCopyDiskFull;
      return;
    }
    offset += got;
    if (options.progress) options.progress(offset);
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
