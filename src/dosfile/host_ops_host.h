#ifndef KORVANTE_DOSFILE_HOST_OPS_HOST_H_
#define KORVANTE_DOSFILE_HOST_OPS_HOST_H_

// What each host of host_ops (host_ops_posix.cc, host_ops_win.cc) takes from
// the host-neutral host_ops.cc. Internal to dosfile.

#include <cstdint>
#include <string>
#include <string_view>

namespace dosfile {

// CheckReplaceable's refusal of a target with more than one hard link: a
// rename would give the other names the old contents.
std::string HardLinksRefusal(std::string_view target_name, std::uint64_t links);

// The host path of `temp_name` and the resolved one of `target_name` (as
// ResolveHostPath has it), for the steps that put a copy in a file's place.
[[nodiscard]] int ResolveCopyAndTarget(std::string_view temp_name,
                                       std::string_view target_name,
                                       std::string& temp_path,
                                       std::string& target_path);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_OPS_HOST_H_
