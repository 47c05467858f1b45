#ifndef KORVANTE_DOSFILE_WHERE_LOOKED_HOST_H_
#define KORVANTE_DOSFILE_WHERE_LOOKED_HOST_H_

// What each host (where_looked_posix.cc, where_looked_win.cc) defines for
// where_looked.cc. Internal to dosfile.

#include <string>

namespace dosfile {

// The current folder's host path, "" when it cannot be had.
std::string CurrentHostFolder();

// Makes `host_path` absolute; true when it was relative to the current
// folder.
bool MakeAbsolute(std::string& host_path);

// Whether a drive letter that no folder is mapped to is dropped from a name.
bool DropsUnmappedDrive();

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_WHERE_LOOKED_HOST_H_
