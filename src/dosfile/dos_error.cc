/*
 * Translates host errno values into DOS numbers, and DOS numbers into the words of an error line.
 * Both tables are plain switches with a catch-all, so every input gets an answer: an errno without
 * its own case becomes access denied, a number without a text becomes "unknown error".
 * DosErrorReason builds on the text and goes back to the file system for one number only, the
 * ambiguous name.
 */
#include "dosfile/dos_error.h"

#include <cerrno>
#include <string>
#include <vector>

#include "dosfile/host_path.h"

namespace dosfile {

// The one errno table for both hosts. The codes under #ifdef are POSIX
// ones that MinGW's <cerrno> lacks; on Windows only the fault seam hands
// errno values in.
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
      return kSharingViolation;
    case EXDEV:
      return kNotSameDevice;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
      return kDriveNotReady;
    case EIO:
      return kGeneralFailure;
    // A file at its size limit can grow no further, just as on a full disk. The POSIX copy turns
    // either one into kCopyDiskFull, so moving a case out of this group also changes what a failed
    // copy reports.
    case ENOSPC:
    case EFBIG:
      return kDiskFull;
#ifdef ETXTBSY
    case ETXTBSY:
      return kSharingViolation;
#endif
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return kDriveNotReady;
#endif
#ifdef EDQUOT
    case EDQUOT:
      return kDiskFull;
#endif
    default:
      // EACCES, EPERM, EISDIR, a link refused by O_NOFOLLOW (ELOOP), a file
      // not open for that access (EBADF): the host refused the operation.
      return kAccessDenied;
  }
}

// The result is a string literal: never null, valid for the whole run and not to be freed.
const char* DosErrorText(int error) {
  switch (error) {
    case 0:
      return "no error";
    case kCopyFailed:
      return "copy failed";
    case kCopyDiskFull:
      return "copy failed: no space left on device";
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kNotSameDevice:
      return "not same device";
    case kNoMoreFiles:
      return "no more files";
    case kWriteProtected:
      return "write-protected";
    // The bare numbers are device conditions counted from 19, so condition 1 is 20 and condition 8
    // is 27. The errno table yields none of them, but the Windows mapping passes codes 2 to 39
    // through unchanged.
    case 20:
      return "unknown unit";
    case kDriveNotReady:
      return "drive not ready";
    case 22:
      return "unknown command";
    case 23:
      return "data error";
    case 24:
      return "bad request length";
    case 25:
      return "seek error";
    case 26:
      return "unknown media type";
    case 27:
      return "sector not found";
    case 28:
      return "printer out of paper";
    case 29:
      return "write fault";
    case 30:
      return "read fault";
    case kGeneralFailure:
      return "general failure";
    case kSharingViolation:
      return "sharing violation";
    case kLockViolation:
      return "lock violation";
    case 34:
      return "invalid disk change";
    case kDiskFull:
      return "disk full";
    case kNotSupported:
      return "not supported";
    case kPathTooLong:
      return "path too long for this system";
    case kAmbiguousName:
      return "ambiguous name";
    case kLinkNotFollowed:
      return "a symbolic link that is not followed";
    case kFileChanged:
      return "replaced by another file since the run found it";
    case kNoLocks:
      return "the file system takes no locks";
    default:
      return "unknown error";
  }
}

std::string DosErrorReason(int error, std::string_view dos_name) {
  std::string reason = DosErrorText(error);
  if (error != kAmbiguousName) return reason;
  std::string host_path;
  std::vector<std::string> twins;
  // The number does not carry the matching names, so the name is resolved again. The folder may
  // have changed since the error arose; if the name is no longer ambiguous, the plain reason
  // stands without a list.
  if (ResolveDosName(dos_name, host_path, &twins) != kAmbiguousName) {
    return reason;
  }
  for (std::size_t i = 0; i < twins.size(); ++i) {
    reason += i == 0 ? " (" : ", ";
    reason += twins[i];
  }
  return reason + ")";
}

}  // namespace dosfile
