#ifndef KORVANTE_DOSFILE_DRIVE_MAP_H_
#define KORVANTE_DOSFILE_DRIVE_MAP_H_

// The host folders that DOS drive letters stand for, as when a board is
// kept for a DOS emulator. A letter without a folder is dropped from a
// name, as on a host with one drive.

#include <string>
#include <string_view>

namespace dosfile {

// `letter` (either case) stands for `folder` from now on.
void SetDriveFolder(char letter, std::string_view folder);
void ClearDriveFolders();

// The folder of `letter` (either case), or nullptr.
const std::string* DriveFolder(char letter);

// True for A-Z and a-z.
bool IsDriveLetter(char c);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_DRIVE_MAP_H_
