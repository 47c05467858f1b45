#ifndef KORVANTE_TESTS_SUPPORT_CHILD_H_
#define KORVANTE_TESTS_SUPPORT_CHILD_H_

// Code a test runs in a forked child, so that what the child gives up (its
// user, how large its files may grow) stays given up there alone; the
// results come back through a pipe.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// What `body` returned, run in a child once `prepare` has succeeded there;
// nothing when it did not, or the child did not finish or report.
inline std::optional<std::string> InChild(
    const std::function<bool()>& prepare,
    const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(channel[0]);
    if (!prepare()) _exit(1);
    const std::string result = body();
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t put =
          write(channel[1], result.data() + done, result.size() - done);
      if (put <= 0) _exit(1);
      done += static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string result;
  char block[4096];
  for (;;) {
    const ssize_t got = read(channel[0], block, sizeof block);
    if (got <= 0) break;
    result.append(block, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return result;
}

// The same for a body whose results are numbers.
inline std::optional<std::vector<int>> InChildNumbers(
    const std::function<bool()>& prepare,
    const std::function<std::vector<int>()>& body) {
  const std::optional<std::string> bytes = InChild(prepare, [&body] {
    const std::vector<int> numbers = body();
    return std::string(reinterpret_cast<const char*>(numbers.data()),
                       numbers.size() * sizeof(int));
  });
  if (!bytes || bytes->size() % sizeof(int) != 0) return std::nullopt;
  std::vector<int> numbers(bytes->size() / sizeof(int));
  if (!numbers.empty()) {
    std::memcpy(numbers.data(), bytes->data(), bytes->size());
  }
  return numbers;
}

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_CHILD_H_
