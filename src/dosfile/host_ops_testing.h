#ifndef KORVANTE_DOSFILE_HOST_OPS_TESTING_H_
#define KORVANTE_DOSFILE_HOST_OPS_TESTING_H_

// For tests only: two host_ops calls that the program itself never makes.
// The run compares names by HostFileKeys (run_files.h) and replaces a chain
// step by step (host_ops.h); the tests hold the host to the same rules one
// pair of names, or one file, at a time. Each returns 0 or a DOS number and
// never throws.

#include <string_view>

namespace dosfile {

// Whether two names are the same host file: the same resolved path, or the
// same device and inode where both exist; two missing names in one folder
// that differ only in the letter case of their last component.
[[nodiscard]] int SameHostFile(std::string_view a, std::string_view b,
                               bool& same);

// CheckReplaceable (a refusal gives kAccessDenied), PrepareReplacement,
// RenameOver and SyncFolderOf in one step. On failure the target is as it
// was and the temporary file is still there. Not for a target that already
// has its LinkBackup name: that link is a refused second link.
[[nodiscard]] int ReplaceFile(std::string_view temp_name,
                              std::string_view target_name);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_OPS_TESTING_H_
