// The path split never raises below the text limit and leaves its pieces in
// the shapes the temporary and work file names rely on.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "textio/split_path.h"
#include "textio/text.h"

// Works out the expected path on its own, then splits the same input in both normalise modes and
// aborts on a broken rule, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size >= static_cast<std::size_t>(textio::kMaxTextLength)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string expected_path = textio::UpperCase(input);
  // Strips a whole run of trailing separators: "c:\bbs\/" must come back as "C:\BBS".
  while (!expected_path.empty() &&
         (expected_path.back() == '\\' || expected_path.back() == '/')) {
    expected_path.pop_back();
  }
  for (const int normalise : {-1, 0}) {
    std::string path = input;
    std::string dir_part, base_name, extension;
    textio::SplitPath(path, dir_part, base_name, extension, normalise);
    if (path != expected_path) std::abort();
    if (base_name.find_first_of(".\\/") != std::string::npos) std::abort();
    if (normalise == 0 && extension.size() > 3) std::abort();
    // With -1 the dot counts as part of the extension, so ".DIR" is 4 characters.
    if (normalise == -1 && !extension.empty() &&
        (extension.front() != '.' || extension.size() > 4)) {
      std::abort();
    }
    // A two-character drive such as "C:" is the one directory part accepted without a closing
    // separator.
    if (normalise == -1 && !dir_part.empty()) {
      const bool ends_in_separator =
          dir_part.back() == '\\' || dir_part.back() == '/';
      const bool is_drive = dir_part.size() == 2 && dir_part[1] == ':';
      if (!ends_in_separator && !is_drive) std::abort();
    }
  }
  return 0;
}
