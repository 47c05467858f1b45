#include "dosfile/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/drive_map.h"

namespace dosfile {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Not a DOS number: ListFolder's answer for a folder we may not list.
constexpr int kUnlisted = -2;

// What a folder that cannot be listed still tells: whether the exact
// spelling is there.
int ExactEntry(const std::string& folder, std::string_view leaf, bool& found) {
  struct stat st;
  if (lstat(JoinHostPath(folder, leaf).c_str(), &st) == 0) {
    found = true;
    return 0;
  }
  if (errno == ENOENT) return 0;
  return errno == ENOTDIR ? kPathNotFound : DosErrorFromErrno(errno);
}

// The real path of `path`, "" when it cannot be found.
std::string RealPath(const char* path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr),
                                                   &std::free);
  return real ? std::string(real.get()) : std::string();
}

// True when the current directory is `folder` or lies below it.
bool CurrentDirectoryInside(const std::string& folder) {
  const std::string root = RealPath(folder.c_str());
  const std::string here = RealPath(".");
  if (root.empty() || here.empty()) return false;
  if (root == "/" || here == root) return true;
  return here.size() > root.size() && here.compare(0, root.size(), root) == 0 &&
         here[root.size()] == '/';
}

// Takes a leading drive ("C:") off `dos_name` and returns the folder the
// rest starts from: for a mapped drive its folder, or the current directory
// for a drive-relative name when that lies inside it; otherwise "/" for an
// absolute name and "" (the current directory) for a relative one.
std::string StartFolder(std::string_view& dos_name) {
  const bool has_drive =
      dos_name.size() >= 2 && dos_name[1] == ':' && IsDriveLetter(dos_name[0]);
  const std::string* mapped = has_drive ? DriveFolder(dos_name[0]) : nullptr;
  if (has_drive) dos_name.remove_prefix(2);
  const bool absolute = !dos_name.empty() && IsSeparator(dos_name[0]);
  if (mapped == nullptr) return absolute ? "/" : "";
  if (!absolute && CurrentDirectoryInside(*mapped)) return "";
  return *mapped;
}

}  // namespace

int ListFolder(const std::string& folder,
               const std::function<void(std::string_view name)>& visit,
               int (*open_failure)(int host_errno)) {
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  errno = 0;
  std::unique_ptr<DIR, DirCloser> dir(
      opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return open_failure(errno);
  for (;;) {
    errno = 0;
    const dirent* item = readdir(dir.get());
    if (item == nullptr) break;
    visit(item->d_name);
  }
  return errno == 0 ? 0 : DosErrorFromErrno(errno);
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
  if (path.back() != '/') path += '/';
  path += leaf;
  return path;
}

int MatchEntry(const std::string& folder, std::string_view leaf,
               std::string& entry, bool& found,
               std::vector<std::string>* twins) {
  entry = leaf;
  found = false;
  if (leaf.empty()) return 0;
  std::vector<std::string> matches;
  const int error = ListFolder(
      folder,
      [&](std::string_view name) {
        if (EqualsIgnoringCase(name, leaf)) matches.emplace_back(name);
      },
      [](int host_errno) {
        if (host_errno == EACCES) return kUnlisted;
        return host_errno == ENOENT ? kPathNotFound
                                    : DosErrorFromErrno(host_errno);
      });
  if (error == kUnlisted) return ExactEntry(folder, leaf, found);
  if (error != 0) return error;
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    if (twins != nullptr) *twins = std::move(matches);
    return kAmbiguousName;
  }
  if (matches.size() == 1) {
    entry = std::move(matches.front());
    found = true;
  }
  return 0;
}

int ResolveFolder(std::string_view dos_name, bool allow_wildcards,
                  HostName& name) {
  const std::size_t zero = dos_name.find('\0');
  if (zero != std::string_view::npos) dos_name = dos_name.substr(0, zero);
  if (dos_name.empty()) return kPathNotFound;
  for (const char c : dos_name) {
    if (static_cast<unsigned char>(c) < 0x20) return kPathNotFound;
  }
  std::string folder = StartFolder(dos_name);

  std::size_t last = dos_name.size();
  while (last > 0 && !IsSeparator(dos_name[last - 1])) --last;
  const std::string_view folder_part = dos_name.substr(0, last);
  const std::string_view leaf = dos_name.substr(last);
  if (HasWildcard(folder_part) || (!allow_wildcards && HasWildcard(leaf))) {
    return kPathNotFound;
  }

  std::size_t at = 0;
  while (at < folder_part.size()) {
    std::size_t end = at;
    while (end < folder_part.size() && !IsSeparator(folder_part[end])) ++end;
    const std::string_view component = folder_part.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    std::string entry;
    bool found = false;
    const int error = MatchEntry(folder, component, entry, found, &name.twins);
    if (error != 0) return error;
    if (!found) return kPathNotFound;
    folder = JoinHostPath(folder, entry);
  }
  name.folder = std::move(folder);
  name.leaf = std::string(leaf);
  return 0;
}

int ResolveDosName(std::string_view dos_name, std::string& host_path,
                   std::vector<std::string>* twins) {
  HostName name;
  int error = ResolveFolder(dos_name, false, name);
  if (error == 0) {
    std::string entry;
    bool found = false;
    error = MatchEntry(name.folder, name.leaf, entry, found, &name.twins);
    if (error == 0) host_path = JoinHostPath(name.folder, entry);
  }
  if (twins != nullptr) *twins = std::move(name.twins);
  return error;
}

}  // namespace dosfile
