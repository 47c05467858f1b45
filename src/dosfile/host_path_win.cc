// On Windows a DOS name is nearly a host name already: the drive is real,
// "\" separates, and the file system matches letter case itself, so nothing
// is scanned. The names are only normalised and their folders checked.

#include <string>
#include <utility>
#include <vector>

#include "dosfile/cp437.h"
#include "dosfile/dos_error.h"
#include "dosfile/drive_map.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\A\B" for "C:/A//B"; a leading "\\" (a UNC name) is kept.
std::string Normalise(std::string_view folder) {
  std::string out;
  out.reserve(folder.size());
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char c = IsSeparator(folder[i]) ? '\\' : folder[i];
    if (c == '\\' && !out.empty() && out.back() == '\\' && i != 1) continue;
    out += c;
  }
  return out;
}

// True when the current directory is `folder` or lies below it.
bool CurrentDirectoryInside(const std::string& folder) {
  std::wstring root;
  std::wstring here;
  if (WidePath(folder, root) != 0 || WidePath(".", here) != 0) return false;
  auto fold = [](std::wstring& text) {
    for (wchar_t& c : text) {
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    while (text.size() > 1 && text.back() == L'\\') text.pop_back();
  };
  fold(root);
  fold(here);
  return here == root || (here.size() > root.size() &&
                          here.compare(0, root.size(), root) == 0 &&
                          here[root.size()] == L'\\');
}

// 0 when `folder` is a folder ("" and a bare drive are); 3 otherwise.
int CheckFolder(const std::string& folder) {
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return 0;
  std::wstring wide;
  if (WidePath(folder, wide) != 0) return kPathNotFound;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
               ? kPathNotFound
               : DosErrorFromWin32(code);
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : kPathNotFound;
}

}  // namespace

// On Windows `open_failure` gets the Win32 error code.
int ListFolder(const std::string& folder,
               const std::function<void(std::string_view name)>& visit,
               int (*open_failure)(int host_errno)) {
  std::wstring wide;
  const int error = WidePath(folder.empty() ? std::string(".") : folder, wide);
  if (error != 0) return error;
  if (wide.back() != L'\\') wide += L'\\';
  wide += L'*';
  WIN32_FIND_DATAW item;
  const HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &item,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0
                                        : open_failure(static_cast<int>(code));
  }
  std::string name;
  do {
    // A name without code page 437 bytes comes out with '?' in it, which no
    // DOS name can match or open.
    Utf16ToCp437(item.cFileName, name);
    visit(name);
  } while (FindNextFileW(search, &item));
  const DWORD code = GetLastError();
  FindClose(search);
  return code == ERROR_NO_MORE_FILES ? 0 : DosErrorFromWin32(code);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

std::string JoinHostPath(const std::string& folder, std::string_view leaf) {
  if (leaf.empty()) return folder.empty() ? std::string(".") : folder;
  if (folder.empty()) return std::string(leaf);
  std::string path = folder;
  if (path.back() != '\\' && path.back() != ':') path += '\\';
  path += leaf;
  return path;
}

// The file system matches case itself, so a name is never ambiguous here
// and `twins` stays untouched.
int MatchEntry(const std::string& folder, std::string_view leaf,
               std::string& entry, bool& found,
               std::vector<std::string>* /*twins*/) {
  entry = leaf;
  found = false;
  if (leaf.empty()) return 0;
  std::wstring wide;
  // A device name is no entry: it opens as no file, and finds nothing.
  if (WidePath(JoinHostPath(folder, leaf), wide) != 0) return 0;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    found = true;
    return 0;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return 0;
  return code == ERROR_PATH_NOT_FOUND ? kPathNotFound
                                      : DosErrorFromWin32(code);
}

int ResolveFolder(std::string_view dos_name, bool allow_wildcards,
                  HostName& name) {
  const std::size_t zero = dos_name.find('\0');
  if (zero != std::string_view::npos) dos_name = dos_name.substr(0, zero);
  if (dos_name.empty()) return kPathNotFound;
  for (const char c : dos_name) {
    if (static_cast<unsigned char>(c) < 0x20) return kPathNotFound;
  }
  const bool has_drive =
      dos_name.size() >= 2 && dos_name[1] == ':' && IsDriveLetter(dos_name[0]);
  // A drive is real unless --drive or KORVANTE_DRIVES maps its letter to a
  // folder (an emulator's drive kept in a Windows folder).
  const std::string* mapped = has_drive ? DriveFolder(dos_name[0]) : nullptr;
  const std::string_view drive =
      dos_name.substr(0, has_drive && mapped == nullptr ? 2 : 0);
  const std::string_view path = dos_name.substr(has_drive ? 2 : 0);

  std::size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  const std::string_view folder_part = path.substr(0, last);
  const std::string_view leaf = path.substr(last);
  if (HasWildcard(folder_part) || (!allow_wildcards && HasWildcard(leaf))) {
    return kPathNotFound;
  }
  // The other colons would name a stream of a file, or nothing at all.
  if (path.find(':') != std::string_view::npos) return kPathNotFound;

  std::string folder;
  if (mapped == nullptr) {
    folder = std::string(drive) + Normalise(folder_part);
  } else if (!folder_part.empty() && IsSeparator(folder_part[0])) {
    folder = Normalise(*mapped + "\\" + std::string(folder_part));
  } else if (CurrentDirectoryInside(*mapped)) {
    folder = Normalise(folder_part);  // drive-relative: the current folder
  } else {
    folder = Normalise(*mapped + "\\" + std::string(folder_part));
  }
  // "C:\BBS\" names the folder "C:\BBS"; a root keeps its separator.
  const std::size_t root_length =
      folder.size() >= 2 && folder[1] == ':' ? 3 : 1;
  if (folder.size() > root_length && folder.back() == '\\') {
    folder.pop_back();
  }
  const int error = CheckFolder(folder);
  if (error != 0) return error;
  name.folder = std::move(folder);
  name.leaf = std::string(leaf);
  return 0;
}

int ResolveDosName(std::string_view dos_name, std::string& host_path,
                   std::vector<std::string>* /*twins*/) {
  HostName name;
  int error = ResolveFolder(dos_name, false, name);
  if (error != 0) return error;
  std::string entry;
  bool found = false;
  error = MatchEntry(name.folder, name.leaf, entry, found);
  if (error != 0) return error;
  host_path = JoinHostPath(name.folder, entry);
  return 0;
}

}  // namespace dosfile
