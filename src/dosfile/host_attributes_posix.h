#ifndef KORVANTE_DOSFILE_HOST_ATTRIBUTES_POSIX_H_
#define KORVANTE_DOSFILE_HOST_ATTRIBUTES_POSIX_H_

// Extended attributes (ACLs among them) of host files, read and copied with
// the plain xattr calls. Every int result is 0 or a DOS number. Internal to
// dosfile.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace dosfile {

struct Attribute {
  std::string name;
  std::string value;
};

// The names of the attributes of the file at `host_path` (links followed)
// that this user can see; none on a file system without attributes.
[[nodiscard]] int ReadAttributeNames(const std::string& host_path,
                                     std::vector<std::string>& names);

// Those names with their values.
[[nodiscard]] int ReadAttributes(const std::string& host_path,
                                 std::vector<Attribute>& attributes);

// Whether a user other than root may set the attribute `name` on a file of
// its own.
bool OwnerMaySetAttribute(std::string_view name);

// Gives the open file `fd` exactly the attributes `wanted` and the mode
// bits `mode`, its owner and group already set: attributes it has beyond
// `wanted` are removed.
[[nodiscard]] int KeepAttributesAndMode(int fd,
                                        const std::vector<Attribute>& wanted,
                                        mode_t mode);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_ATTRIBUTES_POSIX_H_
