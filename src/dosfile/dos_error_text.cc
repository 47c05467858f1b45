/*
 * Gives a DOS error number its short reason through a single switch that keeps no state. The
 * result is a string literal, so it is never null and must not be freed; numbers without a case,
 * such as 1 or 40, share "unknown error".
 */
#include "dosfile/dos_error.h"

namespace dosfile {

const char* DosErrorText(int error) {
  switch (error) {
    case 0: return "no error";
    case kCopyFailed: return "copy failed";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kNotSameDevice: return "not same device";
    case kNoMoreFiles: return "no more files";
    case kWriteProtected: return "write-protected";
    // From 19 to 31 the number is 19 plus a device condition: 19 + 1 is 20, 19 + 12 is 31.
    case 20: return "unknown unit";
    case kDriveNotReady: return "drive not ready";
    case 22: return "unknown command";
    case 23: return "data error";
    case 24: return "bad request length";
    case 25: return "seek error";
    case 26: return "unknown media type";
    case 27: return "sector not found";
    case 28: return "printer out of paper";
    case 29: return "write fault";
    case 30: return "read fault";
    case kGeneralFailure: return "general failure";
    case kSharingViolation: return "sharing violation";
    case kLockViolation: return "lock violation";
    case 34: return "invalid disk change";
    case kDiskFull: return "disk full";
    case kNotSupported: return "not supported";
    default: return "unknown error";
  }
}

}  // namespace dosfile
