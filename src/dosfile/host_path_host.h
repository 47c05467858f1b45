#ifndef KORVANTE_DOSFILE_HOST_PATH_HOST_H_
#define KORVANTE_DOSFILE_HOST_PATH_HOST_H_

// Between host_path.cc and its hosts: what both take from the host-neutral
// part, and what each host (host_path_posix.cc, host_path_win.cc) defines
// for it. Internal to dosfile.

#include <string>
#include <string_view>
#include <vector>

namespace dosfile {

// `folder` and `leaf` joined by `separator`, which is left out after a
// folder that ends in one of `folder_ends`; the folder alone for an empty
// leaf, "." for neither.
std::string JoinPath(const std::string& folder, std::string_view leaf,
                     char separator, std::string_view folder_ends);

// A DOS name taken apart: cut at a zero byte, its drive ("C:" or ""), the
// folder that --drive or KORVANTE_DRIVES maps that letter to (or nullptr),
// what stands between the drive and the last component (separators kept)
// and the last component.
struct DosNameParts {
  std::string_view name;
  std::string_view drive;
  const std::string* mapped = nullptr;
  std::string_view folder_part;
  std::string_view leaf;
};

// kPathNotFound for a name that is empty or holds a control byte.
[[nodiscard]] int SplitDosName(std::string_view dos_name, DosNameParts& parts);

// Defined per host: the host folder that `folder_part` (what stands between
// a DOS name's drive and its last component, separators kept) names.
// `drive` is the name's "C:" or "", `mapped` that drive's folder or nullptr,
// `leaf` the last component. Returns 0 or a DOS number, kAmbiguousName with
// the matches in `twins`.
[[nodiscard]] int HostFolder(std::string_view drive, const std::string* mapped,
                             std::string_view folder_part,
                             std::string_view leaf, std::string& folder,
                             std::vector<std::string>& twins);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_PATH_HOST_H_
