#ifndef KORVANTE_DOSFILE_WHERE_LOOKED_H_
#define KORVANTE_DOSFILE_WHERE_LOOKED_H_

// Where a DOS name that was not found was looked for, in host terms, so that
// the operator learns which folder and which drive mapping were meant. Read
// only: nothing is opened but folders to list them. Never throws.

#include <string>
#include <string_view>

namespace dosfile {

struct WhereLooked {
  // The whole host path the name maps to: its folders resolved as far as
  // they exist, the rest as spelled; absolute, from the current folder for
  // a relative name.
  std::string host_path;
  bool relative = false;       // the name starts from the current folder
  std::string current_folder;  // the current folder's host path
  char drive = '\0';           // the upper-case letter of a leading "C:"
  // Whether a drive letter without a mapping is dropped (on Windows drives
  // are real).
  bool drive_dropped = false;
  bool drive_mapped = false;
  std::string drive_folder;           // the mapping's folder
  bool drive_folder_missing = false;  // that folder is no folder
  std::string missing_folder;  // the first folder on the way that is not there
  bool not_a_file = false;     // the entry is there, but no regular file
};

WhereLooked LookFor(std::string_view dos_name);

// True when `host_path` names a folder (links followed).
bool IsHostFolder(const std::string& host_path);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_WHERE_LOOKED_H_
