/*
 * Answers the host's part of the name search through the wide-character Windows calls, converting
 * between their UTF-16 and the CP437 of the paths used here.
 */
#include "dosfile/where_looked.h"

#include <string>

#include "dosfile/cp437.h"
#include "dosfile/host_io_win.h"
#include "dosfile/where_looked_host.h"

namespace dosfile {

std::string CurrentHostFolder() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring wide(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, wide.data());
  // A call that fits returns the length without the terminator, so less than `needed`; more means
  // that the current folder changed to a longer one between the two calls.
  if (length == 0 || length >= needed) return {};
  wide.resize(length);
  std::string folder;
  Utf16ToCp437(wide, folder);
  return folder;
}

// "C:\..." and "\\server\..." are absolute; "\..." lies on the current
// drive; "C:NAME" and "NAME" start from a current folder.
bool MakeAbsolute(std::string& host_path) {
  const bool rooted = !host_path.empty() && host_path[0] == '\\';
  if ((host_path.size() >= 3 && host_path[1] == ':' && host_path[2] == '\\') ||
      (rooted && host_path.size() >= 2 && host_path[1] == '\\')) {
    return false;
  }
  const std::wstring spelled = Cp437ToUtf16(host_path);
  const DWORD needed = GetFullPathNameW(spelled.c_str(), 0, nullptr, nullptr);
  if (needed != 0) {
    std::wstring full(needed, L'\0');
    const DWORD length =
        GetFullPathNameW(spelled.c_str(), needed, full.data(), nullptr);
    if (length != 0 && length < needed) {
      full.resize(length);
      Utf16ToCp437(full, host_path);
    }
  }
  // A path such as "\BBS" gains its drive above but does not count as relative to the current
  // folder; "NAME" does, even when no full path could be had.
  return !rooted;
}

bool DropsUnmappedDrive() { return false; }

bool IsHostFolder(const std::string& host_path) {
  std::wstring wide;
  if (WidePath(host_path, wide) != 0) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace dosfile
