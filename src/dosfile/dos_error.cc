#include "dosfile/dos_error.h"

#include <cerrno>

namespace dosfile {

int DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENAMETOOLONG:
      return kPathTooLong;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBUSY:
    case ETXTBSY:
      return kSharingViolation;
    case EXDEV:
      return kNotSameDevice;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EIO:
      return kGeneralFailure;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      // EACCES, EPERM, EISDIR, a link refused by O_NOFOLLOW (ELOOP), a file
      // not open for that access (EBADF): the host refused the operation.
      return kAccessDenied;
  }
}

}  // namespace dosfile
