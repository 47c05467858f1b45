/*
 * Keeps temporary bytes in a POSIX file that no folder entry names, so closing its one descriptor
 * frees it. Open must succeed before the other calls; Write then fills the file, Rewind goes back
 * to the start and Read takes the bytes out. All three work on the descriptor's single file
 * offset, and failures come back as DOS numbers made from errno.
 */
#include "dosfile/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_posix.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

// A named file, unlinked at once, where the file system makes no unnamed
// ones.
int OpenNamedThenUnlinked(const std::string& folder) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = JoinHostPath(
        folder, "KORVANTE.$$R" + std::to_string(random() % 1000000));
    const int fd = RetryOnEintr([&] {
      return open(path.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd >= 0) {
      // The open descriptor keeps the file alive without its name, so the space is given back at
      // the last close, even if the process is killed.
      unlink(path.c_str());
      return fd;
    }
    // Only a name already taken is worth another number; any other errno is left for Open to
    // translate.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (handle_ != kClosed) close(static_cast<int>(handle_));
}

int ScratchFile::Open(std::string_view beside) {
  HostName name;
  const int error = ResolveFolder(beside, false, name);
  if (error != 0) return error;
  const std::string folder = name.folder.empty() ? "." : name.folder;
  int fd = -1;
#ifdef O_TMPFILE
  fd = RetryOnEintr([&] {
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  });
#endif
  // Any failure of the unnamed open leads here, so the errno translated below is the one from this
  // second try.
  if (fd < 0) fd = OpenNamedThenUnlinked(folder);
  if (fd < 0) return DosErrorFromErrno(errno);
  handle_ = fd;
  return 0;
}

int ScratchFile::Write(const char* data, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  // One write may take only part: if 4 of 10 bytes go out, the next round starts at data + 4 with
  // 6 left.
  while (size > 0) {
    const ssize_t done = RetryOnEintr([&] { return write(fd, data, size); });
    if (done < 0) return DosErrorFromErrno(errno);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return 0;
}

int ScratchFile::Rewind() {
  if (lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) {
    return DosErrorFromErrno(errno);
  }
  return 0;
}

int ScratchFile::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  const ssize_t done =
      RetryOnEintr([&] { return read(static_cast<int>(handle_), data, size); });
  if (done < 0) return DosErrorFromErrno(errno);
  got = static_cast<std::size_t>(done);
  return 0;
}

}  // namespace dosfile
