#ifndef KORVANTE_TESTS_SUPPORT_RUN_KORVANTE_H_
#define KORVANTE_TESTS_SUPPORT_RUN_KORVANTE_H_

// Runs the built korvante binary in a folder, output through pipes, and the
// board helpers and fixture the end-to-end tests share.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/temp_folder.h"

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
  // Runs the build of korvante with the fault seam, failing the call that
  // KORVANTE_FAULT names ("rename:1", "write:7", "link:*:EPERM,rename:2",
  // ...; the syntax is korvante_with_faults.cc's).
  std::string fault;
  // Closes the reading end of standard output at once, as `| head -c 0`.
  bool close_output = false;
  // Runs the build with the fault seam, which stops at the call this names
  // ("write:1", "rename:2", ...; instead of `fault`): it creates kPauseFile
  // in its current folder and goes on once that file is gone.
  std::string pause;
  // Starts the child with this descriptor (0, 1 or 2) closed.
  int closed_descriptor = -1;
  // Enters this relative path after `folder`, one component at a time, so
  // the current folder may lie deeper than PATH_MAX.
  std::string enter;
  // The child drops to this user before it starts (needs root), and runs
  // a copy of the program that this user can reach.
  uid_t run_as = 0;
  // With run_as: the child's group; zero: the number run_as names.
  gid_t run_as_group = 0;
  // Standard output or standard error appended to this file instead of
  // its pipe, as `>> FILE` and `2>> FILE` do (/dev/full: a full disk).
  std::filesystem::path output_file;
  std::filesystem::path error_file;
  // Variables set in the child, each as {name, value}.
  std::vector<std::pair<std::string, std::string>> environment;
};

inline constexpr char kPauseFile[] = "KORVANTE.PAUSED";

RunResult RunKorvante(const std::filesystem::path& folder,
                      const std::vector<std::string>& args,
                      RunOptions options = {});

using testing_support::BoardOf;
using testing_support::ChainOfOneLineFiles;
using testing_support::Config;
using testing_support::CopyLine;
using testing_support::DirName;
using testing_support::Files;
using testing_support::Header;
using testing_support::kCrLf;
using testing_support::Line;
using testing_support::Pad;
using testing_support::ReadFile;
using testing_support::SnapshotOf;
using testing_support::TempFolder;
using testing_support::TwoFileChain;
using testing_support::WriteFile;

inline void Lay(const TempFolder& folder, const Files& files) {
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
}

// A fresh board folder for each test, its files named relative to it.
class BoardTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return (dir_ / name).string();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) const {
    return ReadFile(dir_ / name);
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }

  TempFolder dir_;
};

}  // namespace korvante_test

#endif  // KORVANTE_TESTS_SUPPORT_RUN_KORVANTE_H_
