#ifndef KORVANTE_DOSFILE_HOST_PATH_H_
#define KORVANTE_DOSFILE_HOST_PATH_H_

// The one mapping from DOS-style names to host paths. "\" and "/" separate;
// a leading drive ("C:") is dropped; each component names the one entry of
// its folder that matches it ignoring ASCII case, whatever its spelling, so
// one DOS name is never two files: two or more matches make the name
// ambiguous (kAmbiguousName). A zero byte ends a name. Internal to dosfile.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dosfile {

// A name whose folder components are resolved and whose last component is
// still as spelled. `folder` is "" for the current directory.
struct HostName {
  std::string folder;
  std::string leaf;
  std::vector<std::string> twins;  // after kAmbiguousName: the matches
};

// Resolves the folder part of `dos_name`. Returns 0, 3 for an empty name, a
// missing folder, a control byte or a wildcard outside an allowed leaf,
// kAmbiguousName, or the DOS number of a failed look-up.
[[nodiscard]] int ResolveFolder(std::string_view dos_name, bool allow_wildcards,
                                HostName& name);

// The host path of `dos_name` (no wildcards): ResolveFolder, then the last
// component matched like the others; a missing one keeps its spelling.
// After kAmbiguousName, `twins` (when given) holds the entries that matched.
// `absent` (when given) is true when the folder holds no entry that the
// last component names, so no file is at the path.
[[nodiscard]] int ResolveDosName(std::string_view dos_name,
                                 std::string& host_path,
                                 std::vector<std::string>* twins = nullptr,
                                 bool* absent = nullptr);

// The entry of `folder` that `leaf` names ignoring ASCII case. `found`
// false (and `entry` = leaf) when there is none; kAmbiguousName, with the
// matches sorted byte-wise into `twins` when given, for two or more. In a
// folder that may be searched but not listed only the exact spelling can
// be found.
[[nodiscard]] int MatchEntry(const std::string& folder, std::string_view leaf,
                             std::string& entry, bool& found,
                             std::vector<std::string>* twins = nullptr);

// Calls `visit` with the name of every entry of `folder` ("" for the current
// directory), "." and ".." included. Returns 0, `open_failure(errno)` when
// the folder cannot be opened, or the DOS number of a failed read.
[[nodiscard]] int ListFolder(
    const std::string& folder,
    const std::function<void(std::string_view name)>& visit,
    int (*open_failure)(int host_errno));

// `folder` and `leaf` as one host path; the folder alone for an empty leaf.
std::string JoinHostPath(const std::string& folder, std::string_view leaf);

// Case folding of names: ASCII letters only, as DOS has it.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool HasWildcard(std::string_view text);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_PATH_H_
