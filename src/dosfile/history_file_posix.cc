#include "dosfile/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/folder_listing_posix.h"
#include "dosfile/history_file_host.h"
#include "dosfile/host_io_posix.h"

namespace dosfile {
namespace {

// Opens the history at `path` without following a link at its name and
// without blocking on anything that is no regular file.
int OpenHistory(const std::string& path, int flags, UniqueFd& fd) {
  const int raw = RetryOnEintr([&] {
    return open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0666);
  });
  if (raw < 0) return DosErrorFromErrno(errno);
  fd = UniqueFd(raw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return DosErrorFromErrno(errno);
  return S_ISREG(st.st_mode) ? 0 : kAccessDenied;
}

}  // namespace

int ReadHistoryAt(const std::string& path, std::string& bytes) {
  UniqueFd fd;
  const int error = OpenHistory(path, O_RDONLY, fd);
  if (error == kFileNotFound) return 0;
  if (error != 0) return error;
  return ReadToEnd(ReadAtOf(fd.get()), bytes);
}

int AppendHistoryAt(const std::string& path, std::string_view line) {
  // The history may be new: its folder's listing learns of it, and the
  // folder is not listed again for the run's own file.
  std::string folder;
  std::string leaf;
  SplitHostPath(path, folder, leaf);
  const char* const place = folder.empty() ? "." : folder.c_str();
  const UniqueFd folder_fd(RetryOnEintr(
      [&] { return open(place, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  std::optional<OwnFolderChange> change;
  if (folder_fd.get() >= 0) change.emplace(folder_fd.get());
  UniqueFd fd;
  int error = OpenHistory(path, O_RDWR | O_CREAT | O_APPEND, fd);
  if (error != 0) return error;
  if (change) change->Done(leaf);
  // Two runs of one folder may append at once; each line stays whole.
  if (RetryOnEintr([&] { return flock(fd.get(), LOCK_EX); }) != 0) {
    return DosErrorFromErrno(errno);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return DosErrorFromErrno(errno);
  std::string text;
  error = TextToAppend(ReadAtOf(fd.get()), st.st_size, line, text);
  if (error != 0) return error;
  error = WriteWhole(fd.get(), -1, text.data(), static_cast<int>(text.size()));
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kFileFlush)) {
    return DosErrorFromErrno(injected);
  }
  return RetryOnEintr([&] { return fsync(fd.get()); }) == 0
             ? 0
             : DosErrorFromErrno(errno);
}

}  // namespace dosfile
