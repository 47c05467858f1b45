#ifndef KORVANTE_DOSFILE_DOS_ERROR_H_
#define KORVANTE_DOSFILE_DOS_ERROR_H_

// Error numbers of the file services, in DOS numbering.

#include <string>
#include <string_view>

namespace dosfile {

inline constexpr int kCopyFailed = -1;
// A copy that ran out of space: the reason is worth the operator's eye.
inline constexpr int kCopyDiskFull = -2;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;  // also a name DOS would refuse
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotSameDevice = 17;  // a rename across file systems
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kWriteProtected = 19;  // 19 + device condition 0
inline constexpr int kDriveNotReady = 21;   // 19 + 2
inline constexpr int kGeneralFailure = 31;  // 19 + 12
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;  // a lock held by another process
inline constexpr int kDiskFull = 39;
// e.g. a file system without hard links
inline constexpr int kNotSupported = 50;
inline constexpr int kPathTooLong = 206;  // beyond the host's path limit
// Not a DOS number (DOS folds case, so it has no twins): a name that more
// than one entry matches ignoring case.
inline constexpr int kAmbiguousName = 256;
// Not DOS numbers either: a symbolic link that the run does not follow, and
// a name that holds another file than the one the run found there.
inline constexpr int kLinkNotFollowed = 257;
inline constexpr int kFileChanged = 258;
// Nor this: a lock the file system refuses because it takes none (some
// network and FUSE mounts).
inline constexpr int kNoLocks = 259;

// The DOS number for a host errno: what every errno that is reported becomes.
// The POSIX host files still test errno themselves where one code changes
// what they do next (ENOENT for a file not there yet, EINTR retried, EACCES
// for a folder that may be searched but not listed, ...).
int DosErrorFromErrno(int host_errno);

// A short reason for the error line: "file not found", "disk full", ...
const char* DosErrorText(int error);

// The reason for an error line about `dos_name`: DosErrorText's, with the
// entries that make an ambiguous name ambiguous, as they are now
// ("ambiguous name (DIR1.DIR, dir1.dir)").
std::string DosErrorReason(int error, std::string_view dos_name);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_DOS_ERROR_H_
