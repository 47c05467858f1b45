#ifndef KORVANTE_DOSFILE_RUN_FILES_H_
#define KORVANTE_DOSFILE_RUN_FILES_H_

// The files a run writes that are its own: the temporary copies, the work
// file and the copy-mode output's temporary file. Each is held under an
// exclusive kernel lock (flock) from before the run writes anything of it
// until the run ends, so a second run that wants one of them stops before it
// writes anything. The kernel drops the locks of a run that dies; there are
// no lock files. Every call returns 0 or a DOS number and never throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace dosfile {

// Why a leftover at a run file's name could not be taken over.
enum class Leftover {
  kNone,
  kNotReplaceable,  // the folder does not let this user replace it
  kUnreadable,      // another user's, and this user may not even read it
};

// Makes `dos_name` a file of this run, empty or not, mode 0600, locked and
// held until RemoveRunFiles. A leftover of any owner, or one with a second
// hard link, is replaced by a new file under the lock, so the file it
// shares with is never written. kLockViolation while another run holds it;
// on other failures `leftover` tells whether a leftover was the cause.
[[nodiscard]] int LockRunFile(std::string_view dos_name, Leftover& leftover);

// Lets go of the held file `dos_name` without removing it: it is of use to
// the next run.
void KeepRunFile(std::string_view dos_name);

// Removes every held file whose name still names it, then drops the locks.
// At the end of a run: whatever of its files is left is of no use.
void RemoveRunFiles();

// The keys of one name, from one resolution of it: `file_key` two names
// share exactly when they are one host file (the rule of SameHostFile,
// host_ops_testing.h), so that many names can be compared at once;
// `path_key` that of the resolved path instead, whatever file is there: for
// a name whose present file the run will remove anyway.
[[nodiscard]] int HostFileKeys(std::string_view dos_name, std::string& path_key,
                               std::string& file_key);

// The device of the file system that holds the file `dos_name` resolves to,
// or the folder it would be created in.
[[nodiscard]] int FileSystemOf(std::string_view dos_name,
                               std::uint64_t& device);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_RUN_FILES_H_
