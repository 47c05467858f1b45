// Uploads written while the chain is replaced: the run pauses at every step
// of the replacement, and an upload line is appended to each directory file
// then, once through a descriptor its writer opened before the run and once
// by name. None whose write completes before the look at its file after
// its rename may be lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 3;

std::string BackupName(int file) {
  return "DIR" + std::to_string(file) + ".$$B";
}

void Append(int fd, const std::string& line) {
  ASSERT_EQ(static_cast<ssize_t>(line.size()),
            write(fd, line.data(), line.size()));
}

std::string ReadIfThere(const fs::path& path) {
  return fs::exists(path) ? ReadFile(path) : std::string();
}

TEST(ReplaceWindowTest, NoUploadWrittenBeforeTheLookIsLost) {
  const Files board = ChainOfOneLineFiles(kFiles);
  Files updated;
  {
    TempFolder clean;
    Lay(clean, board);
    ASSERT_EQ(0, RunKorvante(clean.path(), {"KORVANTE.CFG"}).exit_status);
    for (int f = 1; f <= kFiles; ++f) {
      updated[DirName(f)] = ReadFile(clean / DirName(f));
    }
  }
  std::vector<std::string> points;
  for (const char* point : {"link", "rename", "gap", "lookback", "folder"}) {
    for (int call = 1; call <= kFiles; ++call) {
      points.push_back(std::string(point) + ":" + std::to_string(call));
    }
  }
  for (int call = 1; call <= 16; ++call) {
    points.push_back("check:" + std::to_string(call));
  }
  int paused_runs = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    TempFolder folder;
    Lay(folder, board);
    // The writers that opened their files before the run.
    std::vector<int> early(kFiles + 1, -1);
    for (int f = 1; f <= kFiles; ++f) {
      early[f] = open((folder / DirName(f)).c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(early[f], 0);
    }
    // Per file: whether the early writer's line must survive.
    std::vector<bool> early_must_survive(kFiles + 1, false);
    bool paused = false;
    RunOptions options;
    options.pause = point;
    options.while_running = [&] {
      if (!fs::exists(folder / kPauseFile)) return false;
      for (int f = 1; f <= kFiles; ++f) {
        struct stat by_fd {};
        struct stat by_name {};
        EXPECT_EQ(0, fstat(early[f], &by_fd));
        EXPECT_EQ(0, stat((folder / DirName(f)).c_str(), &by_name));
        // Its old file is still at the name (not yet renamed over), or the
        // run is about to look at it.
        early_must_survive[f] = by_fd.st_ino == by_name.st_ino ||
                                point == "lookback:" + std::to_string(f);
        Append(early[f], "EARLY" + std::to_string(f) + "\r\n");
        const int late =
            open((folder / DirName(f)).c_str(), O_WRONLY | O_APPEND);
        EXPECT_GE(late, 0);
        Append(late, "LATE" + std::to_string(f) + "\r\n");
        close(late);
      }
      paused = true;
      fs::remove(folder / kPauseFile);
      return true;
    };
    const RunResult result =
        RunKorvante(folder.path(), {"KORVANTE.CFG"}, options);
    for (int f = 1; f <= kFiles; ++f) close(early[f]);
    if (!paused) continue;
    ++paused_runs;
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1)
        << result.err;
    if (result.exit_status == 1) {
      EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
    }
    for (int f = 1; f <= kFiles; ++f) {
      SCOPED_TRACE(DirName(f));
      const std::string now = ReadFile(folder / DirName(f));
      const std::string kept = ReadIfThere(folder / BackupName(f));
      const std::string old_bytes = board.at(DirName(f));
      const std::string new_bytes = updated.at(DirName(f));
      EXPECT_TRUE(now.rfind(old_bytes, 0) == 0 || now.rfind(new_bytes, 0) == 0)
          << now;
      const std::string late = "LATE" + std::to_string(f) + "\r\n";
      const std::string early_line = "EARLY" + std::to_string(f) + "\r\n";
      EXPECT_TRUE(now.find(late) != std::string::npos ||
                  kept.find(late) != std::string::npos)
          << "the upload written by name is lost: " << result.err;
      if (early_must_survive[f]) {
        EXPECT_TRUE(now.find(early_line) != std::string::npos ||
                    kept.find(early_line) != std::string::npos)
            << "the upload of the early writer is lost: " << result.err;
      }
      // A backup name is left only where the error line says so.
      if (!kept.empty()) {
        EXPECT_NE(std::string::npos, result.err.find(BackupName(f)))
            << result.err;
      }
    }
    EXPECT_FALSE(fs::exists(folder / "DIR1.$$$"));
  }
  // Every step of the replacement was reached, the gap and look included.
  EXPECT_GE(paused_runs, 5 * kFiles);
}

}  // namespace
}  // namespace korvante_test
