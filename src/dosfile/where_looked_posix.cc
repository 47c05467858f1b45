/*
 * Answers the host's part of the name search with getcwd and stat; stat follows links, so a link
 * to a folder counts as one.
 */
#include "dosfile/where_looked.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "dosfile/host_path.h"
#include "dosfile/where_looked_host.h"

namespace dosfile {

std::string CurrentHostFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

bool MakeAbsolute(std::string& host_path) {
  if (!host_path.empty() && host_path[0] == '/') return false;
  const std::string here = CurrentHostFolder();
  // Without a current folder the path stays as spelled, yet still counts as relative.
  if (!here.empty()) host_path = JoinHostPath(here, host_path);
  return true;
}

bool DropsUnmappedDrive() { return true; }

bool IsHostFolder(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace dosfile
