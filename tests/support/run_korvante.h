#ifndef KORVANTE_TESTS_RUN_RUN_KORVANTE_H_
#define KORVANTE_TESTS_RUN_RUN_KORVANTE_H_

// Runs the built korvante binary in a folder, output through pipes, and the
// small-file helpers the end-to-end tests share.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvante_test {

struct RunResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};

// Set the fields by name: RunOptions options; options.kill_after = ...;
struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE in the child
  // SIGKILL the child this long after the start (zero: never).
  std::chrono::microseconds kill_after{0};
  // Called repeatedly while the child runs, until it returns true.
  std::function<bool()> while_running;
};

RunResult RunKorvante(const std::filesystem::path& folder,
                      const std::vector<std::string>& args,
                      RunOptions options = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }
  // Every regular file in the folder, by name, with its bytes.
  std::vector<std::pair<std::string, std::string>> Snapshot() const;

 private:
  std::filesystem::path path_;
};

}  // namespace korvante_test

#endif  // KORVANTE_TESTS_RUN_RUN_KORVANTE_H_
