#ifndef KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
#define KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_

// A real full disk for a test: `body` runs in a forked child whose files may
// not grow past `limit` bytes (SIGXFSZ ignored, so the write that would pass
// it fails), and its results come back through a pipe, which the limit does
// not touch.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <vector>

namespace testing_support {

// The child's results, or nothing when it could not run or report them.
template <typename Body>
std::optional<std::vector<int>> InChildWithFileSizeLimit(rlim_t limit,
                                                         Body body) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(channel[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rlimit_value = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rlimit_value) != 0) _exit(1);
    const std::vector<int> results = body();
    const auto bytes = static_cast<ssize_t>(results.size() * sizeof(int));
    _exit(write(channel[1], results.data(), static_cast<std::size_t>(bytes)) ==
                  bytes
              ? 0
              : 1);
  }
  close(channel[1]);
  std::vector<int> results;
  int value = 0;
  while (read(channel[0], &value, sizeof value) ==
         static_cast<ssize_t>(sizeof value)) {
    results.push_back(value);
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return results;
}

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
