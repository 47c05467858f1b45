/*
 * Turns host paths and open handles into checked Win32 file work. WidePath refuses device names
 * and produces the prefixed wide path from which OpenForInformation and OpenRegular start.
 * OpenRegular examines the attributes by path, opens the file, and examines it again through the
 * handle before passing that on. Reads and writes at an offset carry it in an OVERLAPPED built by
 * At. The remaining helpers lock, compare, name or identify a file that the caller already holds
 * open.
 */
#include "dosfile/host_io_win.h"

#include <string_view>
#include <utility>
#include <vector>

#include "dosfile/cp437.h"
#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"

namespace dosfile {
namespace {

// Only `text` is folded, and only a to z, so `upper` must already be in capitals and the locale
// plays no part.
bool EqualsAsciiUpper(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// CON, NUL, COM1, LPT1.TXT, "aux  ": names Windows opens as a device in any
// folder. Refused before the API sees them.
bool IsDeviceName(std::wstring_view leaf) {
  // The stem ends at the first dot, so "nul.tar.gz" is tested as "nul"; without a dot, find gives
  // npos and the whole leaf is taken.
  std::wstring_view stem = leaf.substr(0, leaf.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  for (const wchar_t* device :
       {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
    if (EqualsAsciiUpper(stem, device)) return true;
  }
  // Exactly four characters, the last from 1 to 9: "com3" is caught, "COM10" is not. The size test
  // also guards the access to stem[3].
  if (stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9') {
    return EqualsAsciiUpper(stem.substr(0, 3), L"COM") ||
           EqualsAsciiUpper(stem.substr(0, 3), L"LPT");
  }
  return false;
}

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::kRead:
      return GENERIC_READ;
    case Access::kWrite:
      return GENERIC_WRITE;
    case Access::kReadWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// Splits the offset into the two halves that Win32 wants: 0x100000005 gives Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    Reset();
    handle_ = other.Release();
  }
  return *this;
}

HANDLE UniqueHandle::Release() {
  return std::exchange(handle_, INVALID_HANDLE_VALUE);
}

void UniqueHandle::Reset() {
  if (valid()) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

int WidePath(const std::string& host_path, std::wstring& wide) {
  wide.clear();
  if (host_path.empty()) return kPathNotFound;
  const std::wstring spelled = Cp437ToUtf16(host_path);
  std::wstring_view leaf = spelled;
  // The colon separates as well, so the leaf of "C:nul" is "nul" and is refused below.
  const std::size_t separator = leaf.find_last_of(L"\\/:");
  if (separator != std::wstring_view::npos) leaf.remove_prefix(separator + 1);
  if (IsDeviceName(leaf)) return kAccessDenied;
  if (spelled.rfind(L"\\\\.\\", 0) == 0) return kAccessDenied;
  // Windows takes a path with this prefix literally, so it is kept as spelled and not expanded.
  if (spelled.rfind(L"\\\\?\\", 0) == 0) {
    wide = spelled;
    return 0;
  }
  // The first call gives the size with the closing null, the second the length without it: 5 and
  // then 4 for "C:\A".
  const DWORD needed = GetFullPathNameW(spelled.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return LastDosError();
  std::wstring full(needed, L'\0');
  const DWORD length =
      GetFullPathNameW(spelled.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return LastDosError();
  full.resize(length);
  // Tested again because the expansion can itself produce a device path, as it does from "//./x"
  // with forward slashes.
  if (full.rfind(L"\\\\.\\", 0) == 0) return kAccessDenied;
  // "\\server\share\f" becomes "\\?\UNC\server\share\f", and "C:\f" becomes "\\?\C:\f". The prefix
  // lifts the MAX_PATH limit and stops Windows from rewriting the name any further.
  if (full.rfind(L"\\\\", 0) == 0) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = L"\\\\?\\" + full;
  }
  return 0;
}

int OpenForInformation(const std::string& host_path, bool no_follow,
                       UniqueHandle& handle) {
  std::wstring wide;
  const int error = WidePath(host_path, wide);
  if (error != 0) return error;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder too. With `no_follow` the
  // handle is on the link itself, not on its target.
  handle = UniqueHandle(CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS |
          (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
      nullptr));
  return handle.valid() ? 0 : LastDosError();
}

int OpenRegular(const std::string& host_path, Access access,
                HostOpenOptions options, UniqueHandle& handle) {
  const bool writing = access != Access::kRead;
  std::wstring wide;
  int error = WidePath(host_path, wide);
  if (error != 0) return error;
  // Look before opening, as on POSIX; the handle's own information below
  // closes the gap of a swap in between.
  bool made_anew = false;
  // For a link these are the attributes of the link itself, so the reparse bit can be tested
  // without opening anything.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kAccessDenied;
    if (options.no_follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return kAccessDenied;
    }
    if (writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return kAccessDenied;
    }
    // A hard link planted under one of the program's own names is removed
    // and the file made anew, never written through.
    if (writing && options.no_follow && options.create) {
      UniqueHandle look;
      BY_HANDLE_FILE_INFORMATION info;
      if (OpenForInformation(host_path, true, look) == 0 &&
          GetFileInformationByHandle(look.get(), &info) &&
          info.nNumberOfLinks > 1) {
        // A deleted file may keep its name until its last handle is closed, and CREATE_NEW would
        // then fail on it.
        look.Reset();
        if (!DeleteFileW(wide.c_str())) return LastDosError();
        made_anew = true;
      }
    }
  } else {
    const DWORD code = GetLastError();
    // A missing folder gives ERROR_PATH_NOT_FOUND instead, which is refused even with `create`.
    if (code != ERROR_FILE_NOT_FOUND || !options.create) {
      return DosErrorFromWin32(code);
    }
  }

  // CREATE_NEW fails if the name has been taken again since the delete. OPEN_ALWAYS leaves the
  // contents of an existing file alone, so emptying it is left to the truncate step.
  const DWORD disposition = made_anew        ? CREATE_NEW
                            : options.create ? OPEN_ALWAYS
                                             : OPEN_EXISTING;
  UniqueHandle owned(CreateFileW(
      wide.c_str(), DesiredAccess(access), kShareAll, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL |
          (options.no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
      nullptr));
  if (!owned.valid()) return LastDosError();
  if (GetFileType(owned.get()) != FILE_TYPE_DISK) return kAccessDenied;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(owned.get(), &info)) return LastDosError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kAccessDenied;
  }
  if (options.no_follow &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return kAccessDenied;
  }
  if (writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return kAccessDenied;
  }
  if (options.truncate && writing) {
    // The zeroed structure puts the end of the file at 0. This comes after the checks on the
    // handle, so a file they refuse keeps its contents.
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(owned.get(), FileEndOfFileInfo, &end,
                                    sizeof end)) {
      return LastDosError();
    }
  }
  handle = std::move(owned);
  return 0;
}

int ReadFullAt(HANDLE handle, std::int64_t offset, char* buffer, int length,
               int& transferred) {
  transferred = 0;
  while (transferred < length) {
    OVERLAPPED at = At(offset + transferred);
    DWORD got = 0;
    if (!ReadFile(handle, buffer + transferred,
                  static_cast<DWORD>(length - transferred), &got, &at)) {
      // A read that starts at or past the end can fail with this code instead of giving 0 bytes;
      // both count as the end. With 60 of 100 wanted bytes left, the result is 0 and `transferred`
      // is 60.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastDosError();
    }
    if (got == 0) break;
    transferred += static_cast<int>(got);
  }
  return 0;
}

int PlainDiskFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastDosError();
  // The reparse bit shows up only on a handle opened with FILE_FLAG_OPEN_REPARSE_POINT; otherwise
  // the handle is on the link's target.
  if ((info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return kAccessDenied;
  }
  return 0;
}

int LockExclusive(HANDLE handle) {
  // Windows enforces byte-range locks against reads and writes, so the single locked byte lies far
  // beyond any real data. Locking past the end of the file is allowed and does not extend it.
  OVERLAPPED far_byte{};
  far_byte.Offset = MAXDWORD - 1;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 1, 0, &far_byte)) {
    return 0;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    return kLockViolation;
  }
  // Some network redirectors and file system drivers take no locks.
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
    return kNoLocks;
  }
  return DosErrorFromWin32(code);
}

namespace {

// A failed query on either handle counts as a different file.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION info_a;
  BY_HANDLE_FILE_INFORMATION info_b;
  return GetFileInformationByHandle(a, &info_a) &&
         GetFileInformationByHandle(b, &info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}

}  // namespace

bool StillNamed(HANDLE handle, const std::wstring& wide) {
  // Opens the name afresh, without following a link, and compares what it finds with `handle`.
  // False therefore covers a file renamed, deleted or replaced, and also a name that cannot be
  // opened.
  UniqueHandle by_name(CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return by_name.valid() && SameFile(handle, by_name.get());
}

int FinalPath(HANDLE handle, std::string& path) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastDosError();
    // On success `length` leaves out the closing null; when the buffer is too small it is the size
    // needed. A result of 700 against 512 grows the buffer to 701 and asks again.
    if (length < buffer.size()) {
      std::wstring wide(buffer.data(), length);
      // The longer prefix goes first because the shorter one matches it too.
      // "\\?\UNC\server\share" becomes "\\server\share", and "\\?\C:\f" becomes "C:\f".
      if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        wide = L"\\\\" + wide.substr(8);
      } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
        wide = wide.substr(4);
      }
      Utf16ToCp437(wide, path);
      return 0;
    }
    buffer.resize(length + 1);
  }
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info,
                          const FILE_BASIC_INFO& basic) {
  // A file index is unique only within its volume, so `device` and `inode` have to be compared
  // together.
  return {.device = info.dwVolumeSerialNumber,
          .inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                   info.nFileIndexLow,
          .size = static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
              info.nFileSizeLow),
          .change_ns = NanosecondsFrom100ns(basic.ChangeTime.QuadPart),
          .write_ns = NanosecondsFrom100ns(basic.LastWriteTime.QuadPart)};
}

ReadAtCall ReadAtOf(HANDLE handle) {
  // The lambda copies the handle value without owning it, so the caller must keep the file open
  // while the callback is used.
  return [handle](std::int64_t offset, char* buffer, int length,
                  int& transferred) {
    return ReadFullAt(handle, offset, buffer, length, transferred);
  };
}

int WriteWhole(HANDLE handle, std::int64_t offset, const char* data,
               int length) {
  if (offset >= 0) {
    if (const int injected = InjectedFault(FaultPoint::kWrite)) {
      return DosErrorFromErrno(injected);
    }
  }
  // For a negative offset this value goes unused: WriteFile gets a null pointer and writes at the
  // handle's file pointer.
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (!WriteFile(handle, data, static_cast<DWORD>(length), &put,
                 offset < 0 ? nullptr : &at)) {
    return LastDosError();
  }
  return put == static_cast<DWORD>(length) ? 0 : kDiskFull;
}

}  // namespace dosfile
