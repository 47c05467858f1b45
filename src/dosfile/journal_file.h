#ifndef KORVANTE_DOSFILE_JOURNAL_FILE_H_
#define KORVANTE_DOSFILE_JOURNAL_FILE_H_

// The journal of a chain's replacement (DIR1.$$J): one of the run's own
// files (run_files.h), locked by its writer from its creation to its
// removal, written whole and flushed before the first rename. A later run
// that finds one left behind takes its lock without waiting: held, its run
// is still at work; free, that run stopped among its renames. Every call
// returns 0 or a DOS number and never throws.

#include <string>
#include <string_view>

namespace dosfile {

// Writes `bytes` as the whole of the run's own locked file `dos_name` (made
// by LockRunFile) and flushes it to disk.
[[nodiscard]] int WriteJournal(std::string_view dos_name,
                               std::string_view bytes);

// Removes the run's own file `dos_name` under its lock, before the run's
// end.
[[nodiscard]] int RemoveJournal(std::string_view dos_name);

// Looks for a journal left at `dos_name`, links not followed: `found` false
// when there is none. One there is locked without waiting (kLockViolation
// while its run holds it), read whole into `bytes` and held, locked, until
// DropStoppedJournal or RemoveStoppedJournal. Anything but a regular file
// there is refused.
[[nodiscard]] int TakeStoppedJournal(std::string_view dos_name, bool& found,
                                     std::string& bytes);

// Removes the held journal under its lock, then drops it.
[[nodiscard]] int RemoveStoppedJournal();

// Lets go of the held journal, leaving it where it is.
void DropStoppedJournal();

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_JOURNAL_FILE_H_
