// The steps of host_ops that are the same on every host.

#include "dosfile/host_ops.h"

#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/host_ops_host.h"
#include "dosfile/host_ops_testing.h"
#include "dosfile/host_path.h"

namespace dosfile {

std::string HardLinksRefusal(std::string_view target_name,
                             std::uint64_t links) {
  return std::string(target_name) + " has " + std::to_string(links) +
         " hard links: a rename would split them";
}

int ResolveCopyAndTarget(std::string_view temp_name,
                         std::string_view target_name, std::string& temp_path,
                         std::string& target_path) {
  const int error = ResolveDosName(temp_name, temp_path);
  if (error != 0) return error;
  return ResolveHostPath(target_name, target_path);
}

int ReplaceFile(std::string_view temp_name, std::string_view target_name) {
  std::string refusal;
  int error = CheckReplaceable(target_name, refusal);
  if (error == 0 && !refusal.empty()) error = kAccessDenied;
  if (error == 0) error = PrepareReplacement(temp_name, target_name);
  if (error == 0) error = RenameOver(temp_name, target_name);
  if (error != 0) return error;
  // The replacement has happened; a folder that cannot be flushed (some
  // file systems refuse it) does not undo it.
  static_cast<void>(SyncFolderOf(target_name));
  return 0;
}

}  // namespace dosfile
