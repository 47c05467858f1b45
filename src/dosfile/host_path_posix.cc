#include "dosfile/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/dos_name.h"
#include "dosfile/drive_map.h"
#include "dosfile/folder_listing_posix.h"
#include "dosfile/host_path_host.h"

namespace dosfile {
namespace {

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

// The folder of the mapped drive that holds the current directory (the
// deepest, should mapped folders nest), or nullptr.
const std::string* CurrentMappedDrive() {
  const std::string* found = nullptr;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string* folder = DriveFolder(letter);
    if (folder != nullptr && CurrentDirectoryInside(*folder) &&
        (found == nullptr ||
         RealPath(folder->c_str()).size() > RealPath(found->c_str()).size())) {
      found = folder;
    }
  }
  return found;
}

// The folder a name starts from: for a mapped drive its folder, or the
// current directory for a drive-relative name when that lies inside it;
// otherwise "/" for an absolute name and "" (the current directory) for a
// relative one. A name from the root without a drive is on the current
// drive, as DOS has it: the mapped one the current directory lies in.
std::string StartFolder(std::string_view drive, const std::string* mapped,
                        bool absolute) {
  if (mapped == nullptr && drive.empty() && absolute) {
    mapped = CurrentMappedDrive();
    if (mapped != nullptr) return *mapped;
  }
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

std::string JoinHostPath(const std::string& folder, std::string_view leaf) {
  return JoinPath(folder, leaf, '/', "/");
}

int MatchEntry(const std::string& folder, std::string_view leaf,
               std::string& entry, bool& found,
               std::vector<std::string>* twins) {
  entry = leaf;
  found = false;
  if (leaf.empty()) return 0;
  std::vector<std::string> matches;
  bool unlisted = false;
  const int failure = MatchInFolder(
      AT_FDCWD, folder.empty() ? "." : folder.c_str(), leaf, matches, unlisted);
  if (failure != 0) {
    return failure == ENOENT ? kPathNotFound : DosErrorFromErrno(failure);
  }
  if (unlisted) return ExactEntry(folder, leaf, found);
  if (matches.size() > 1) {
    if (twins != nullptr) *twins = std::move(matches);
    return kAmbiguousName;
  }
  if (matches.size() == 1) {
    entry = std::move(matches.front());
    found = true;
  }
  return 0;
}

// A drive without a folder is dropped, as on a host with one drive.
int HostFolder(std::string_view drive, const std::string* mapped,
               std::string_view folder_part, std::string_view /*leaf*/,
               std::string& folder, std::vector<std::string>& twins) {
  folder = StartFolder(drive, mapped,
                       !folder_part.empty() && IsSeparator(folder_part[0]));
  std::size_t at = 0;
  while (at < folder_part.size()) {
    std::size_t end = at;
    while (end < folder_part.size() && !IsSeparator(folder_part[end])) ++end;
    const std::string_view component = folder_part.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    std::string entry;
    bool found = false;
    const int error = MatchEntry(folder, component, entry, found, &twins);
    if (error != 0) return error;
    if (!found) return kPathNotFound;
    folder = JoinHostPath(folder, entry);
  }
  return 0;
}

}  // namespace dosfile
