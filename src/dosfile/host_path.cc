/*
 * Turns a DOS name into a host path without calling the host directly. The name is first cut into
 * views, then HostFolder looks up the folder part, MatchEntry the last component, and JoinHostPath
 * puts the two together. The first step that fails ends the work, and its DOS number is passed up
 * unchanged.
 */
#include "dosfile/host_path.h"

#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/dos_name.h"
#include "dosfile/drive_map.h"
#include "dosfile/host_path_host.h"

namespace dosfile {

// The empty cases return early, so path.back() below has a character to read. With folder_ends
// "\:", "C:" and "A.TXT" give "C:A.TXT", which stays relative to the drive's current folder; an
// added separator would move it to the root.
std::string JoinPath(const std::string& folder, std::string_view leaf,
                     char separator, std::string_view folder_ends) {
  if (leaf.empty()) return folder.empty() ? std::string(".") : folder;
  if (folder.empty()) return std::string(leaf);
  std::string path = folder;
  if (folder_ends.find(path.back()) == std::string_view::npos) {
    path += separator;
  }
  path += leaf;
  return path;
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

// The parts are views into the caller's text, which must outlive them. "C:\BBS\A.TXT" gives drive
// "C:", folder_part "\BBS\" and leaf "A.TXT"; "C:A.TXT" has an empty folder_part, and "C:\BBS\" an
// empty leaf.
int SplitDosName(std::string_view dos_name, DosNameParts& parts) {
  const std::size_t zero = dos_name.find('\0');
  if (zero != std::string_view::npos) dos_name = dos_name.substr(0, zero);
  if (dos_name.empty()) return kPathNotFound;
  for (const char c : dos_name) {
    if (static_cast<unsigned char>(c) < 0x20) return kPathNotFound;
  }
  const bool has_drive =
      dos_name.size() >= 2 && dos_name[1] == ':' && IsDriveLetter(dos_name[0]);
  parts.name = dos_name;
  parts.mapped = has_drive ? DriveFolder(dos_name[0]) : nullptr;
  parts.drive = dos_name.substr(0, has_drive ? 2 : 0);
  const std::string_view path = dos_name.substr(parts.drive.size());
  std::size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  parts.folder_part = path.substr(0, last);
  parts.leaf = path.substr(last);
  return 0;
}

int ResolveFolder(std::string_view dos_name, bool allow_wildcards,
                  HostName& name) {
  DosNameParts parts;
  int error = SplitDosName(dos_name, parts);
  if (error != 0) return error;
  // Checked before the host is asked, so a refused pattern costs no folder scan.
  if (HasWildcard(parts.folder_part) ||
      (!allow_wildcards && HasWildcard(parts.leaf))) {
    return kPathNotFound;
  }
  std::string folder;
  error = HostFolder(parts.drive, parts.mapped, parts.folder_part, parts.leaf,
                     folder, name.twins);
  if (error != 0) return error;
  name.folder = std::move(folder);
  name.leaf = std::string(parts.leaf);
  return 0;
}

int ResolveDosName(std::string_view dos_name, std::string& host_path,
                   std::vector<std::string>* twins, bool* absent) {
  HostName name;
  int error = ResolveFolder(dos_name, false, name);
  if (error == 0) {
    std::string entry;
    bool found = false;
    error = MatchEntry(name.folder, name.leaf, entry, found, &name.twins);
    if (error == 0) host_path = JoinHostPath(name.folder, entry);
    // An empty leaf, as in "C:\BBS\", names the folder itself, so nothing counts as absent. After
    // an error the flag keeps the caller's value.
    if (error == 0 && absent != nullptr) {
      *absent = !found && !name.leaf.empty();
    }
  }
  // Handed over on failure too, since an ambiguous folder or leaf reports its matches this way.
  if (twins != nullptr) *twins = std::move(name.twins);
  return error;
}

}  // namespace dosfile
