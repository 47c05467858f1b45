/*
 * Writes the run's own journal, and takes, holds and removes one that a stopped run left behind,
 * using flock to tell the two apart. A journal that is taken moves into one process-wide holder,
 * whose open descriptor carries the lock until the journal is removed or dropped. The holder has
 * no lock of its own against use from several threads.
 */
#include "dosfile/journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/journal_file_host.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// The flock lives with the open descriptor, so fd must stay open for as long as the journal is to
// stay locked; path is kept because unlink works by name.
struct Stopped {
  std::string path;
  UniqueFd fd;
};

Stopped& Held() {
  static Stopped held;
  return held;
}

// Device and inode together identify a file, so one removed and made anew under the same name does
// not match. lstat keeps a link at the name from passing for its target.
bool StillNamed(int fd, const std::string& path) {
  struct stat by_fd;
  struct stat by_name;
  return fstat(fd, &by_fd) == 0 && lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

}  // namespace

int WriteJournal(std::string_view dos_name, std::string_view bytes) {
  const ResolvedName* own = FindResolved(dos_name);
  if (own == nullptr) return kFileNotFound;
  UniqueFd fd;
  int error = OpenResolvedFd(*own, Access::kWrite, {.truncate = true}, fd);
  if (error != 0) return error;
  // The two fault points differ in what they leave: here an emptied file, after the write a full
  // one not yet flushed.
  if (const int injected = InjectedFault(FaultPoint::kJournal)) {
    return DosErrorFromErrno(injected);
  }
  error = WriteWhole(fd.get(), 0, bytes.data(), static_cast<int>(bytes.size()));
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kJournal)) {
    return DosErrorFromErrno(injected);
  }
  return RetryOnEintr([&] { return fsync(fd.get()); }) == 0
             ? 0
             : DosErrorFromErrno(errno);
}

int TakeJournalAt(const std::string& path, bool& found, std::string& bytes) {
  // O_NOFOLLOW makes a link fail with ELOOP, turned into EACCES below; O_NONBLOCK keeps the open
  // from hanging on a FIFO before the file type is checked.
  const int raw = RetryOnEintr([&] {
    return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (raw < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return DosErrorFromErrno(errno == ELOOP ? EACCES : errno);
  }
  UniqueFd fd(raw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (RetryOnEintr([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return kLockViolation;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      return kNoLocks;
    }
    return DosErrorFromErrno(errno);
  }
  // Its run removed it while this one waited for nothing: gone.
  if (!StillNamed(fd.get(), path)) return 0;
  // Read only under the lock, when the writer has let go. If reading fails, fd closes on return
  // and the lock goes with it.
  const int error = ReadToEnd(ReadAtOf(fd.get()), bytes);
  if (error != 0) return error;
  found = true;
  Held() = {path, std::move(fd)};
  return 0;
}

// Unlinks before dropping, so no other run can lock the file in between. A name that is gone or
// now means another file is left alone and gives 0; the hold ends even when the unlink fails.
int RemoveStoppedJournal() {
  Stopped& held = Held();
  int error = 0;
  if (held.fd.get() >= 0 && StillNamed(held.fd.get(), held.path)) {
    if (const int injected = InjectedFault(FaultPoint::kJournal)) {
      error = DosErrorFromErrno(injected);
    } else if (unlink(held.path.c_str()) != 0) {
      error = DosErrorFromErrno(errno);
    }
  }
  DropStoppedJournal();
  return error;
}

void DropStoppedJournal() {
  Held().fd.Reset();
  Held().path.clear();
}

}  // namespace dosfile
