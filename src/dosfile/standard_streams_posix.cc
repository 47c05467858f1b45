#include "dosfile/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_posix.h"

namespace dosfile {

int OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so it lands on `fd` itself: the lower ones
    // are open by now.
    const int opened = RetryOnEintr([&] {
      return open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    });
    if (opened < 0) return DosErrorFromErrno(errno);
    if (opened != fd) {
      const int moved = dup2(opened, fd);
      close(opened);
      if (moved < 0) return DosErrorFromErrno(errno);
    }
  }
  return 0;
}

OutputResult WriteToStandardOutput(std::string_view bytes,
                                   std::string& reason) {
  // A stop may have left the output non-blocking: a terminal that stopped
  // reading gets a second, then the rest is given up.
  constexpr int kBlockedWaitMs = 1000;
  while (!bytes.empty()) {
    const ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, kBlockedWaitMs) > 0 || errno == EINTR) continue;
      reason = "output blocked";
      return OutputResult::kFailed;
    }
    if (errno == EPIPE) return OutputResult::kReaderGone;
    reason = std::strerror(errno);
    return OutputResult::kFailed;
  }
  return OutputResult::kWritten;
}

int StandardStreamFile(int stream, bool& regular, FileIdentity& identity) {
  regular = false;
  struct stat st;
  if (fstat(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, &st) != 0) {
    return DosErrorFromErrno(errno);
  }
  regular = S_ISREG(st.st_mode);
  identity = {.device = st.st_dev, .inode = st.st_ino};
  return 0;
}

}  // namespace dosfile
