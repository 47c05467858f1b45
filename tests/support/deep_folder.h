#ifndef KORVANTE_TESTS_SUPPORT_DEEP_FOLDER_H_
#define KORVANTE_TESTS_SUPPORT_DEEP_FOLDER_H_

// A current folder deeper than the system's path limit, made and removed one
// level at a time, since no absolute path can name it.

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class DeepCurrentFolder {
 public:
  // Makes the folder under `base` and makes it the current folder.
  explicit DeepCurrentFolder(const std::string& base) {
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) throw std::runtime_error("getcwd failed");
    old_cwd_ = here;
    std::free(here);
    if (chdir(base.c_str()) != 0) throw std::runtime_error("chdir failed");
    const std::string level(200, 'd');
    while (depth_ * (level.size() + 1) <= 2 * PATH_MAX) {
      if (mkdir(level.c_str(), 0755) != 0 || chdir(level.c_str()) != 0) {
        throw std::runtime_error("cannot go deeper");
      }
      ++depth_;
    }
  }

  // Empties each level on the way up, then returns to the old folder.
  ~DeepCurrentFolder() {
    for (int i = 0; i < depth_; ++i) {
      RemoveFilesHere();
      if (chdir("..") != 0) break;
      rmdir(std::string(200, 'd').c_str());
    }
    if (chdir(old_cwd_.c_str()) != 0) std::abort();
  }

  DeepCurrentFolder(const DeepCurrentFolder&) = delete;
  DeepCurrentFolder& operator=(const DeepCurrentFolder&) = delete;

 private:
  static void RemoveFilesHere() {
    DIR* dir = opendir(".");
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
      struct stat st;
      if (lstat(item->d_name, &st) == 0 && !S_ISDIR(st.st_mode)) {
        names.emplace_back(item->d_name);
      }
    }
    closedir(dir);
    for (const std::string& name : names) unlink(name.c_str());
  }

  std::string old_cwd_;
  int depth_ = 0;
};

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_DEEP_FOLDER_H_
