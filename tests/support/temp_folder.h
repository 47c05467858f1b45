#ifndef KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_
#define KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_

// A fixture with a fresh folder per test and small helpers for real files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// The whole file at `host_path`, "" when it cannot be read.
inline std::string ReadHostFile(const std::string& host_path) {
  std::string bytes;
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") +
                          "/korvante.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(nullptr, here);
    old_cwd_ = here;
    std::free(here);
  }

  void TearDown() override {
    if (!old_cwd_.empty()) {
      EXPECT_EQ(0, chdir(old_cwd_.c_str()));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << name;
  }

  std::string Read(const std::string& name) const {
    return ReadHostFile(Path(name));
  }

  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }

  std::string dir_;
  std::string old_cwd_;
};

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_
