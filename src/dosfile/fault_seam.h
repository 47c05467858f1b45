#ifndef KORVANTE_DOSFILE_FAULT_SEAM_H_
#define KORVANTE_DOSFILE_FAULT_SEAM_H_

// A seam for fault tests: the points of the file work that a full disk
// cannot reach (a record rewritten in place, the flushes, the rename, the
// backup link) can be made to fail. kWrite is every positioned write:
// records and copy blocks; kOpen every opening of a file for a channel;
// kResolve every look-up of a name's parts; kCheck every look at a name
// after the backups, before the renames. kRead is every read of a copy or
// a record file: there the hook's answer is not an errno but the most bytes
// the read returns (negative: none, as at the end of the file), as a file
// system may give. kLock every lock of a run file, kMode every change of a
// run file's mode or owner; kGap lies between a file's last check and its
// rename, kLookBack before the look at the old file after its rename.
// kJournal is every step of the replacement's journal (its write, its flush,
// its removal), kRemove every removal of a name by a resolved entry.
// Nothing in the program sets a hook.

namespace dosfile {

enum class FaultPoint {
  kWrite,
  kFileFlush,
  kRename,
  kFolderFlush,
  kLink,
  kOpen,
  kResolve,
  kCheck,
  kRead,
  kLock,
  kMode,
  kGap,
  kLookBack,
  kJournal,
  kRemove
};

// Returns the errno that the call at `point` fails with, or 0.
using FaultHook = int (*)(FaultPoint point);

void SetFaultHook(FaultHook hook);

// The hook's answer for `point`; 0 without a hook.
int InjectedFault(FaultPoint point);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_FAULT_SEAM_H_
