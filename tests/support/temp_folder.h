#ifndef KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_
#define KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_

// Fresh folders for tests, a fixture with one per test, and small helpers
// for real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The whole file; throws when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path,
                      const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A fresh folder under the system's temporary folder (or `parent`), removed
// on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& parent =
                          std::filesystem::temp_directory_path()) {
    // Only the standard library, so the Windows build shares it.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          parent / ("korvante-" + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no fresh temporary folder");
  }
  ~TempFolder() {
    std::error_code ignored;
    // Restore write bits a test took away, so the folder can go.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (!entry.is_symlink()) {
        std::filesystem::permissions(
            entry.path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

  // Every regular file in the folder, by name, with its bytes.
  std::vector<std::pair<std::string, std::string>> Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (entry.is_regular_file()) {
        files.emplace_back(entry.path().filename().string(),
                           ReadFile(entry.path()));
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Snapshot() without the run history, whose line holds the moment of its
  // run and of its list.
  std::vector<std::pair<std::string, std::string>> BoardSnapshot() const {
    std::vector<std::pair<std::string, std::string>> files = Snapshot();
    std::erase_if(
        files, [](const auto& file) { return file.first == "KORVANTE.HST"; });
    return files;
  }

 private:
  std::filesystem::path path_;
};

// The whole file at `host_path`, "" when it cannot be read.
inline std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return in ? bytes : std::string();
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path().string();
    old_cwd_ = std::filesystem::current_path().string();
  }

  void TearDown() override {
    if (!old_cwd_.empty()) {
      std::error_code error;
      std::filesystem::current_path(old_cwd_, error);
      EXPECT_FALSE(error) << error.message();
    }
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
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::symlink_status(Path(name), ignored));
  }

  TempFolder folder_;
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_TEMP_FOLDER_H_
