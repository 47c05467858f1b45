#ifndef KORVANTE_DOSFILE_RESOLVED_NAME_H_
#define KORVANTE_DOSFILE_RESOLVED_NAME_H_

// The names of a run, each resolved once: to the folder that holds its final
// entry, held open until the end of the run, and that entry's name. Every
// later open, link, rename and removal of the name goes through that folder
// and that entry, never through the path again, so what the checks saw is
// what is replaced. Symbolic links (reparse points on Windows) met on the
// way are followed only under the link rule below. Every call returns 0 or a
// DOS number and never throws.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dosfile/host_ops.h"

namespace dosfile {

// What the link rule decides from, for one link met on the way.
struct LinkFacts {
  bool owner_privileged = false;   // root; on Windows Administrators, SYSTEM
  bool owner_is_run_user = false;  // the run's effective user
  bool owner_owns_folder = false;  // the folder the link sits in
  // A user but the link's owner and the privileged ones may write that
  // folder, so may have planted the link.
  bool others_may_write_folder = true;
};

// Whether a link with these facts is followed.
bool MayFollowLink(const LinkFacts& facts);

// The folder that holds a resolved name's final entry, held open: a
// descriptor on POSIX, a handle without delete sharing on Windows.
struct HeldFolder {
  explicit HeldFolder(std::intptr_t handle) : native(handle) {}
  ~HeldFolder();  // defined per host
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  std::intptr_t native;
};

// What a link at the last part of a name does.
enum class LastLink {
  kFollow,  // followed under the link rule, like a folder part
  kKeep,    // the link itself is the entry (the run's own files)
};

struct ResolvedName {
  std::shared_ptr<const HeldFolder> folder;
  std::string leaf;       // the final entry's name in `folder`
  std::string host_path;  // where it was found, for the host calls by path
  bool exists = false;
  bool is_link = false;  // kKeep: the entry is a link
  // What the entry was when resolved, or, for a run file once locked, the
  // locked file.
  FileIdentity identity;
};

// Resolves `dos_name` once for this run (a second call gives the first
// result). kLinkNotFollowed, with the link's owner in `link_owner`, for a
// link the rule refuses; kAmbiguousName, or the DOS number of a failed
// look-up.
[[nodiscard]] int ResolveRunName(std::string_view dos_name, LastLink last,
                                 const ResolvedName*& name,
                                 std::string& link_owner);

// The resolution of `dos_name` in this run, or nullptr.
ResolvedName* FindResolved(std::string_view dos_name);

// A resolved name whose file (found, or made by the run's lock) is the one
// on `device` and `inode`, or nullptr.
const ResolvedName* ResolvedFileOf(std::uint64_t device, std::uint64_t inode);

// Closes every held folder: the run is over.
void ForgetResolvedNames();

// What is at the name now, links not followed. `exists` false when nothing.
[[nodiscard]] int IdentityNow(const ResolvedName& name, FileIdentity& identity,
                              bool& exists, bool& is_link);

// A second name `backup` for the file at `target`: kNotSupported where the
// file system takes no hard links.
[[nodiscard]] int LinkBackupAt(const ResolvedName& target,
                               const ResolvedName& backup);

// What RenameIfUnchanged found changed.
enum class Changed { kNothing, kTarget, kTemp };

// Renames the run's file `temp` over `target`, once both still are what the
// run knows: `temp` its own locked file, `target` the file of `expected`
// (nullptr: nothing there). Otherwise kFileChanged, with `changed` telling
// which and `what` how ("removed", "replaced by a symbolic link", ...).
[[nodiscard]] int RenameIfUnchanged(const ResolvedName& temp,
                                    const ResolvedName& target,
                                    const FileIdentity* expected,
                                    Changed& changed, std::string& what);

// The look at an old file after the rename over its name: how the file at
// `backup` (its second name) differs from `before` in what a writer
// changes (its size and write time; a rename changes its status time),
// into `what`: "" for the same file unchanged.
[[nodiscard]] int LookBack(const ResolvedName& backup,
                           const FileIdentity& before, std::string& what);

// Renames `from` over `to` as it stands: the put-back of a backup name.
[[nodiscard]] int RenameAt(const ResolvedName& from, const ResolvedName& to);

// Removes the entry (a link as a link).
[[nodiscard]] int RemoveAt(const ResolvedName& name);

// A host path that reaches `name` through its held folder, so that a call by
// path does not search the folder again (Windows: the path it was found at).
// Not 0 where the host offers no such path.
[[nodiscard]] int PathThroughFolder(const ResolvedName& name,
                                    std::string& path);

// Flushes the held folder of `name`: 0 also where the file system has no
// flush of a folder (EINVAL, ENOTSUP, ENOSYS; Windows has none). On a
// failure `folder` is the host folder and `reason` the host's own text of
// the error ("Input/output error").
[[nodiscard]] int FlushFolderAt(const ResolvedName& name, std::string& folder,
                                std::string& reason);

// How a name's present entry differs from `before`: "" for the same file
// unchanged, else "removed", "replaced by a symbolic link", "replaced by
// another file" or "changed". `compare_times` false compares the device,
// inode, size and write time only.
std::string HowChanged(const FileIdentity& before, bool exists, bool is_link,
                       const FileIdentity& now, bool compare_times = true);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_RESOLVED_NAME_H_
