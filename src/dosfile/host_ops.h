#ifndef KORVANTE_DOSFILE_HOST_OPS_H_
#define KORVANTE_DOSFILE_HOST_OPS_H_

// What the in-place replacement and the run's safety checks need of the host:
// identities, links, read-only tests and the atomic replacement. Each call
// returns 0 or a DOS number and never throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace dosfile {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  // Nanoseconds since 1970-01-01 00:00 UTC.
  std::int64_t change_ns = 0;  // status change time
  std::int64_t write_ns = 0;   // last-write time
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `dos_name` names, symbolic links followed.
[[nodiscard]] int GetFileIdentity(std::string_view dos_name,
                                  FileIdentity& identity);

// A file this user may not write, or one without any write permission bit
// (root included).
[[nodiscard]] int IsReadOnlyFile(std::string_view dos_name, bool& read_only);

// Whether the last component of `dos_name` is a symbolic link (false for a
// missing one).
[[nodiscard]] int IsSymbolicLink(std::string_view dos_name, bool& is_link);

// The host path `dos_name` resolves to, symbolic links resolved; a missing
// last component keeps its spelling.
[[nodiscard]] int ResolveHostPath(std::string_view dos_name,
                                  std::string& host_path);

// The steps of replacing a file by its updated copy, so that a run can
// check and prepare every file of a chain before it renames any. A target
// that is a symbolic link keeps the link and has its file replaced.

// Why renaming a copy over `target_name` could not keep the file as the board
// knows it, or "" when it could (and for a file not there yet): more than one
// hard link, an owner or group this user cannot give the copy, an attribute
// only root may set. The reason begins with `target_name` as given, e.g.
// "DIR1.DIR belongs to bbs: run korvante as bbs or as root". Returns 0, or
// the DOS number of a failed look-up.
[[nodiscard]] int CheckReplaceable(std::string_view target_name,
                                   std::string& refusal);

// Gives `temp_name` the owner, group, mode bits, ACL and every extended
// attribute of `target_name` (removing attributes the target lacks), or the
// mode of a new file (0666 less the umask) when the target does not exist,
// and flushes it to disk. Anything it cannot give the copy is an error.
[[nodiscard]] int PrepareReplacement(std::string_view temp_name,
                                     std::string_view target_name);

// A second name, `backup_name`, for the file `target_name` resolves to (a
// hard link beside it). kNotSupported where the file system takes none.
[[nodiscard]] int LinkBackup(std::string_view target_name,
                             std::string_view backup_name);

// Renames `temp_name` over the host path `target_name` resolves to.
[[nodiscard]] int RenameOver(std::string_view temp_name,
                             std::string_view target_name);

// Flushes the folder that holds the file `dos_name` resolves to.
[[nodiscard]] int SyncFolderOf(std::string_view dos_name);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_OPS_H_
