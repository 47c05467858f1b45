#ifndef KORVANTE_DOSFILE_RESOLVED_NAME_HOST_H_
#define KORVANTE_DOSFILE_RESOLVED_NAME_HOST_H_

// What each host's resolved_name defines for the shared part. Internal to
// dosfile.

#include <string>
#include <string_view>

#include "dosfile/resolved_name.h"

namespace dosfile {

// Resolves `dos_name` into `name` (see ResolveRunName).
[[nodiscard]] int ResolveOnce(std::string_view dos_name, LastLink last,
                              ResolvedName& name, std::string& link_owner);

// Renames `from` over `to` as they stand, with no checks and no fault seam:
// the host's own step of RenameIfUnchanged and RenameAt.
[[nodiscard]] int RenameOver(const ResolvedName& from, const ResolvedName& to);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_RESOLVED_NAME_HOST_H_
