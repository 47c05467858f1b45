#include "dosfile/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "dosfile/dos_error.h"
#include "dosfile/file_services_host.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {

// Write-protected, drive not ready and general failure reach these services
// as the host's errno of the failing call (EROFS, ENXIO/ENODEV/ENOMEDIUM,
// EIO), mapped once by DosErrorFromErrno; each service stops at its first
// failing call, so nothing else is needed to report them.

int FolderOpenFailure(int host_code) { return DosErrorFromErrno(host_code); }

int ExamineEntry(const std::string& path, FoundEntry& entry, bool& skip) {
  skip = false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Gone since the listing, or a dangling link: not an entry to report.
    skip = errno == ENOENT || errno == ELOOP;
    return skip ? 0 : DosErrorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    entry.attribute = kAttributeDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    entry.attribute = kAttributeSystem;
  } else if (WriteRefusal(path, st) != 0) {
    entry.attribute = kAttributeReadOnly;
  }
  entry.size = st.st_size;
  std::tm local{};
  localtime_r(&st.st_mtim.tv_sec, &local);
  PackDosTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec, entry.time_word,
              entry.date_word);
  return 0;
}

namespace {

// CopyInside's answer for a pair of files the system cannot copy so.
constexpr int kNotInside = 1;

// The copy's failure: kCopyDiskFull when the destination could grow no
// further, else kCopyFailed.
int CopyFailure(int dos_error) {
  return dos_error == kDiskFull ? kCopyDiskFull : kCopyFailed;
}

// Copies `from` into `to` inside the system until a copy gives nothing,
// `offset` counting the bytes: 0, a copy failure, or kNotInside before the
// first byte where the files cannot be copied so.
int CopyInside(int from, int to, std::int64_t& offset,
               const CopyOptions& options) {
  for (;;) {
    const long got = CopyOnce(from, to, kCopyBlock, offset);
    if (got == 0) return 0;
    if (got < 0) {
      if (offset == 0 && (errno == EXDEV || errno == EINVAL ||
                          errno == ENOSYS || errno == EOPNOTSUPP)) {
        return kNotInside;
      }
      return CopyFailure(DosErrorFromErrno(errno));
    }
    offset += got;
    if (options.progress) options.progress(offset);
  }
}

// Copies `from` into `to` through a block of this process: 0 or a copy
// failure.
int CopyThroughBlock(int from, int to, const CopyOptions& options) {
  const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  for (std::int64_t offset = 0;;) {
    // A short block is not the end: some file systems (FUSE under
    // direct_io, network mounts) give less than asked well before it. Only
    // a read that gives nothing is.
    const long got = ReadOnce(from, block.get(), kCopyBlock, offset);
    if (got < 0) return kCopyFailed;
    if (got == 0) return 0;
    const int written =
        WriteWhole(to, offset, block.get(), static_cast<int>(got));
    if (written != 0) return CopyFailure(written);
    offset += got;
    if (options.progress) options.progress(offset);
  }
}

}  // namespace

void CopyFile(std::string_view source, std::string_view destination, int& error,
              CopyOptions options) {
  if (source.empty() || destination.empty()) {
    error = kCopyFailed;
    return;
  }
  // A name the run resolved is opened where it was found; its run file
  // (the destination) is the locked one, never made anew.
  const ResolvedName* resolved_source = FindResolved(source);
  const ResolvedName* resolved_target = FindResolved(destination);
  UniqueFd from;
  if (resolved_source != nullptr) {
    error = OpenResolvedFd(*resolved_source, Access::kRead, {}, from);
  } else {
    std::string source_path;
    error = ResolveDosName(source, source_path);
    if (error == 0) error = OpenRegular(source_path, Access::kRead, {}, from);
  }
  if (error != 0) return;

  error = kCopyFailed;
  struct stat source_stat;
  if (fstat(from.get(), &source_stat) != 0) return;
  UniqueFd to;
  if (resolved_target != nullptr) {
    if (OpenResolvedFd(*resolved_target, Access::kWrite, {}, to) != 0) return;
  } else {
    std::string target_path;
    if (ResolveDosName(destination, target_path) != 0) return;
    HostOpenOptions create;
    create.create = true;
    create.no_follow = options.no_follow_destination;
    if (OpenRegular(target_path, Access::kWrite, create, to) != 0) return;
  }
  // DOS's deny-write open of the source makes a copy onto itself fail
  // before anything is cut; so must it here.
  struct stat target_stat;
  if (fstat(to.get(), &target_stat) != 0 ||
      (target_stat.st_dev == source_stat.st_dev &&
       target_stat.st_ino == source_stat.st_ino)) {
    return;
  }
  if (target_stat.st_size != 0 &&
      RetryOnEintr([&] { return ftruncate(to.get(), 0); }) != 0) {
    return;
  }

  // Inside the system first: no byte passes through this process, and a
  // file system that shares blocks copies none at all.
  std::int64_t offset = 0;
  int copied = CopyInside(from.get(), to.get(), offset, options);
  if (copied == kNotInside) {
    copied = CopyThroughBlock(from.get(), to.get(), options);
  }
  if (copied != 0) {
    error = copied;
    return;
  }
  from.Reset();
  const struct timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
  // The contents are complete; a time this user may not set (a file it may
  // write but does not own) does not make the copy a failure.
  static_cast<void>(futimens(to.get(), times));
  to.Reset();
  error = 0;
}

void DeleteFile(std::string_view name, int& error) {
  std::string path;
  error = ResolveDosName(name, path);
  if (error != 0) return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    error = DosErrorFromErrno(errno);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    error = kAccessDenied;
    return;
  }
  // A link goes as a link; a file keeps DOS's read-only rule.
  if (!S_ISLNK(st.st_mode)) {
    error = WriteRefusal(path, st);
    if (error != 0) return;
  }
  error = unlink(path.c_str()) == 0 ? 0 : DosErrorFromErrno(errno);
}

}  // namespace dosfile
