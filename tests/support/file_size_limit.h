#ifndef KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
#define KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_

// A real full disk for a test: `body` runs in a forked child whose files may
// not grow past `limit` bytes (SIGXFSZ ignored, so the write that would pass
// it fails), and its results come back through a pipe, which the limit does
// not touch.

#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <vector>

#include "support/child.h"

namespace testing_support {

// The child's results, or nothing when it could not run or report them.
template <typename Body>
std::optional<std::vector<int>> InChildWithFileSizeLimit(rlim_t limit,
                                                         Body body) {
  return InChildNumbers(
      [limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rlimit_value = {limit, limit};
        return setrlimit(RLIMIT_FSIZE, &rlimit_value) == 0;
      },
      body);
}

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
