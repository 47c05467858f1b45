// On Windows a DOS name is nearly a host name already: the drive is real,
// "\" separates, and the file system matches letter case itself, so nothing
// is scanned. The names are only normalised and their folders checked.

#include "dosfile/host_path.h"

#include <string>
#include <vector>

#include "dosfile/cp437.h"
#include "dosfile/dos_error.h"
#include "dosfile/dos_name.h"
#include "dosfile/drive_map.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path_host.h"

namespace dosfile {
namespace {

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

std::string JoinHostPath(const std::string& folder, std::string_view leaf) {
  return JoinPath(folder, leaf, '\\', "\\:");
}

// The file system matches case itself, so a name is never ambiguous here
// and `twins` stays empty.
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
  return code == ERROR_PATH_NOT_FOUND ? kPathNotFound : DosErrorFromWin32(code);
}

// A drive is real unless it is mapped to a folder (an emulator's drive kept
// in a Windows folder).
int HostFolder(std::string_view drive, const std::string* mapped,
               std::string_view folder_part, std::string_view leaf,
               std::string& folder, std::vector<std::string>& /*twins*/) {
  // The other colons would name a stream of a file, or nothing at all.
  if (folder_part.find(':') != std::string_view::npos ||
      leaf.find(':') != std::string_view::npos) {
    return kPathNotFound;
  }
  // A name from the root without a drive is on the current drive, as DOS
  // has it: a mapped one when the current folder lies in its folder.
  if (mapped == nullptr && drive.empty() && !folder_part.empty() &&
      IsSeparator(folder_part[0])) {
    for (char letter = 'A'; letter <= 'Z' && mapped == nullptr; ++letter) {
      const std::string* candidate = DriveFolder(letter);
      if (candidate != nullptr && CurrentDirectoryInside(*candidate)) {
        mapped = candidate;
      }
    }
  }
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
  return CheckFolder(folder);
}

}  // namespace dosfile
