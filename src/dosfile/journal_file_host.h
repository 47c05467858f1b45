#ifndef KORVANTE_DOSFILE_JOURNAL_FILE_HOST_H_
#define KORVANTE_DOSFILE_JOURNAL_FILE_HOST_H_

// What each host's journal_file defines for the host-neutral part. Internal
// to dosfile.

#include <string>

namespace dosfile {

// TakeStoppedJournal on the journal at the host path `path`, `found` false
// and `bytes` empty on the way in, no journal held.
[[nodiscard]] int TakeJournalAt(const std::string& path, bool& found,
                                std::string& bytes);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_JOURNAL_FILE_HOST_H_
