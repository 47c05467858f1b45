#ifndef KORVANTE_UPDATE_JOURNAL_H_
#define KORVANTE_UPDATE_JOURNAL_H_

// The journal of an in-place replacement, DIR1.$$J beside the first
// directory file: written and flushed once every updated copy is flushed and
// every backup name made, before the first rename, and removed once the
// run is recorded. A run that finds one left by a run that stopped among its
// renames finishes that replacement, or puts it back, before anything else.
//
// A CR LF text file: a first line that names it, the history and the line
// the run records there (both empty for a run that keeps no history), one FILE
// line for each directory file and a last END line with their count and the
// SHA-256 of every byte before it. Fields are
// parted by one blank; names and the history line have "%", blanks and bytes
// outside 0x21..0x7E as %XX. A journal without its END line was cut short while
// it was written, so its renames never began.

#include <string>
#include <string_view>
#include <vector>

#include "dosfile/host_ops.h"
#include "update/run_config.h"

namespace update {

struct JournalFile {
  std::string input;    // the directory file
  std::string temp;     // its updated copy
  std::string backup;   // the second name of the old file
  bool linked = false;  // the backup name was made (the file system has links)
  dosfile::FileIdentity old_file;  // through its backup link
  dosfile::FileIdentity updated;   // the updated copy, flushed
};

struct Journal {
  std::string history_file;  // KORVANTE.HST beside the first directory file
  std::string history;       // the run's history line, without its line end
  std::vector<JournalFile> files;
};

// DIR1.$$J for C:\BBS\DIR1.DIR, as DollarName gives it.
std::string JournalName(std::string_view first_file);

std::string FormatJournal(const Journal& journal);

enum class JournalRead {
  kWhole,
  kCut,  // no END line: written only in part, so no rename began
  kBad,  // not a journal of this program, or damaged: `reason` says how
};

JournalRead ParseJournal(std::string_view bytes, Journal& journal,
                         std::string& reason);

// First thing after the configuration is read: a journal left beside
// config.InputFile is settled. Held by a run still at work: RunError "lock:
// DIR1.$$J: in use by another korvante run". Left by a stopped run: its
// replacement is finished where every file not yet replaced, and the old
// file behind every backup name, is as the journal has it, and its history
// line appended unless the history has it; else the replaced files are put
// back from their backup names. A cut journal is removed (the board is
// as it was; the run's own start clears the leftovers). A journal that
// cannot be read, or names a file that is gone, throws RunError, with
// nothing changed and the journal kept. With config.dry_run nothing is
// touched. Returns what was done (or would be), for standard error, or ""
// when there was no journal.
std::string SettleStoppedRun(const RunConfig& config);

}  // namespace update

#endif  // KORVANTE_UPDATE_JOURNAL_H_
