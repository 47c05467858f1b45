/*
 * Retraces how a DOS name maps to a host path and records how far the way was there. The drive
 * letter comes first, then the folders are resolved one deeper at a time, then the components left
 * over are joined as spelled. The first of these is noted as the missing folder or, when it is the
 * leaf, looked up as an entry that is there but no file.
 */
#include "dosfile/where_looked.h"

#include <vector>

#include "dosfile/dos_name.h"
#include "dosfile/drive_map.h"
#include "dosfile/host_path.h"
#include "dosfile/where_looked_host.h"

namespace dosfile {

WhereLooked LookFor(std::string_view dos_name) {
  WhereLooked where;
  const std::size_t zero = dos_name.find('\0');
  if (zero != std::string_view::npos) dos_name = dos_name.substr(0, zero);
  const bool has_drive =
      dos_name.size() >= 2 && dos_name[1] == ':' && IsDriveLetter(dos_name[0]);
  // Clearing bit 0x20 below makes the letter upper-case: 'c' (0x63) becomes 'C' (0x43).
  if (has_drive) {
    where.drive = static_cast<char>(dos_name[0] & ~0x20);
    const std::string* folder = DriveFolder(where.drive);
    where.drive_mapped = folder != nullptr;
    where.drive_dropped = folder == nullptr && DropsUnmappedDrive();
    if (folder != nullptr) {
      where.drive_folder = *folder;
      where.drive_folder_missing = !IsHostFolder(*folder);
    }
  }
  const std::size_t start = has_drive ? 2 : 0;

  // The deepest folder of the name that resolves; the components after it
  // are joined as spelled.
  std::vector<std::size_t> ends;  // after each separator of the path
  for (std::size_t i = start; i < dos_name.size(); ++i) {
    if (IsSeparator(dos_name[i])) ends.push_back(i + 1);
  }
  std::string folder;
  std::size_t resolved_to = start;
  bool resolved_any = false;
  // For "C:\A\B\F.TXT" the ends are 3, 5 and 7, so the prefixes tried are "C:", "C:\", "C:\A\" and
  // "C:\A\B\". The "x" stands in for the leaf, and the first failure leaves the folder before it
  // as the deepest.
  for (std::size_t i = 0; i <= ends.size(); ++i) {
    const std::size_t end = i == 0 ? start : ends[i - 1];
    HostName name;
    if (ResolveFolder(std::string(dos_name.substr(0, end)) + "x", false,
                      name) != 0) {
      break;
    }
    folder = name.folder;
    resolved_to = end;
    resolved_any = true;
  }
  std::string path = folder;
  std::string_view rest = dos_name.substr(resolved_to);
  bool first_rest = true;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty()) continue;
    const bool last = rest.empty();
    if (last && first_rest && resolved_any) {
      // The leaf of a folder that is there: its entry as found, if any.
      std::string entry;
      bool found = false;
      if (MatchEntry(folder, component, entry, found) == 0 && found) {
        where.not_a_file = true;
        path = JoinHostPath(path, entry);
        continue;
      }
    } else if (first_rest && where.missing_folder.empty()) {
      where.missing_folder = JoinHostPath(path, component);
    }
    path = JoinHostPath(path, component);
    first_rest = false;
  }
  where.current_folder = CurrentHostFolder();
  where.relative = MakeAbsolute(path);
  // Empty means that no folder was found missing, and must not be turned into a path.
  if (!where.missing_folder.empty()) MakeAbsolute(where.missing_folder);
  where.host_path = path;
  return where;
}

}  // namespace dosfile
