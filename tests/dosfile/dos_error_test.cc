/*
 * Checks the mapping from host errno values to DOS error numbers and from those to their message
 * texts, chaining the two so that each row covers both.
 */
#include "dosfile/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace dosfile {
namespace {

TEST(DosErrorFromErrnoTest, MapsHostErrors) {
  struct Row {
    int host_errno;
    int dos_error;
    const char* text;
  };
  // Several host errors share one DOS error, as EACCES, EPERM and EISDIR all become access denied,
  // so the mapping cannot be reversed. An errno of 0 stays 0.
  const Row kRows[] = {
      {0, 0, "no error"},
      {ENOENT, kFileNotFound, "file not found"},
      {ENOTDIR, kPathNotFound, "path not found"},
      {EMFILE, kTooManyOpenFiles, "too many open files"},
      {ENFILE, kTooManyOpenFiles, "too many open files"},
      {EACCES, kAccessDenied, "access denied"},
      {EPERM, kAccessDenied, "access denied"},
      {EISDIR, kAccessDenied, "access denied"},
      {EBUSY, kSharingViolation, "sharing violation"},
      {ETXTBSY, kSharingViolation, "sharing violation"},
      {EROFS, kWriteProtected, "write-protected"},
      {ENXIO, kDriveNotReady, "drive not ready"},
      {ENODEV, kDriveNotReady, "drive not ready"},
      {ENOMEDIUM, kDriveNotReady, "drive not ready"},
      {EIO, kGeneralFailure, "general failure"},
      {ENOSPC, kDiskFull, "disk full"},
      {EDQUOT, kDiskFull, "disk full"},
      {EFBIG, kDiskFull, "disk full"},
      {EXDEV, kNotSameDevice, "not same device"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.host_errno);
    EXPECT_EQ(row.dos_error, DosErrorFromErrno(row.host_errno));
    EXPECT_EQ(std::string(row.text), DosErrorText(row.dos_error));
  }
  // No errno in the table leads to these two, so just their texts are checked.
  EXPECT_EQ(std::string("copy failed"), DosErrorText(kCopyFailed));
  EXPECT_EQ(std::string("no more files"), DosErrorText(kNoMoreFiles));
}

}  // namespace
}  // namespace dosfile
