#include "dosfile/dos_error.h"

#include "dosfile/host_io_win.h"

namespace dosfile {

int DosErrorFromWin32(DWORD code) {
  if (code == 0 || (code >= 2 && code <= 39)) return static_cast<int>(code);
  switch (code) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_FILENAME_EXCED_RANGE:
      return kPathTooLong;
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW does not name
      return kDiskFull;
    case ERROR_DEV_NOT_EXIST:
      return kDriveNotReady;
    case ERROR_IO_DEVICE:
      return kGeneralFailure;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return kNotSupported;
    // ReplaceFileW could not move the old file aside: another program holds
    // it open without letting it be deleted.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return kSharingViolation;
    default:
      // ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS, the replacement that could
      // not take the name, a link that cannot be followed: refused.
      return kAccessDenied;
  }
}

}  // namespace dosfile
