// The part of the journal that does not touch the host.

#include "dosfile/journal_file.h"

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_path.h"
#include "dosfile/journal_file_host.h"
#include "dosfile/resolved_name.h"

namespace dosfile {

int RemoveJournal(std::string_view dos_name) {
  const ResolvedName* own = FindResolved(dos_name);
  if (own == nullptr) return kFileNotFound;
  if (const int injected = InjectedFault(FaultPoint::kJournal)) {
    return DosErrorFromErrno(injected);
  }
  return RemoveAt(*own);
}

int TakeStoppedJournal(std::string_view dos_name, bool& found,
                       std::string& bytes) {
  found = false;
  bytes.clear();
  DropStoppedJournal();
  // A name that cannot be looked up holds no journal; the run says why
  // when it looks up its first file.
  std::string path;
  if (ResolveDosName(dos_name, path) != 0) return 0;
  return TakeJournalAt(path, found, bytes);
}

}  // namespace dosfile
