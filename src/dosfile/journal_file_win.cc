// The Windows twin of the journal: LockFileEx on one byte far beyond any
// data, as for the run's own files, in place of flock.

#include "dosfile/journal_file.h"

#include <string>
#include <utility>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"
#include "dosfile/journal_file_host.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// The handle carries the lock, so it stays open while the journal is held; the wide path is kept
// for StillNamed and DeleteFileW.
struct Stopped {
  std::wstring wide;
  UniqueHandle handle;
};

Stopped& Held() {
  static Stopped held;
  return held;
}

}  // namespace

// Only a name this run has already resolved is accepted; any other gives kFileNotFound before a
// file is opened.
int WriteJournal(std::string_view dos_name, std::string_view bytes) {
  const ResolvedName* own = FindResolved(dos_name);
  if (own == nullptr) return kFileNotFound;
  std::string path;
  int error = ResolveDosName(dos_name, path);
  if (error != 0) return error;
  UniqueHandle handle;
  error = OpenRegular(path, Access::kWrite, {.truncate = true}, handle);
  if (error != 0) return error;
  // The run's own locked file, not one put at its name since.
  FileIdentity now;
  error = GetFileIdentity(dos_name, now);
  if (error != 0) return error;
  if (now.device != own->identity.device || now.inode != own->identity.inode) {
    return kFileChanged;
  }
  if (const int injected = InjectedFault(FaultPoint::kJournal)) {
    return DosErrorFromErrno(injected);
  }
  error =
      WriteWhole(handle.get(), 0, bytes.data(), static_cast<int>(bytes.size()));
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kJournal)) {
    return DosErrorFromErrno(injected);
  }
  // A finished write may still sit in the system's cache, so 0 is returned only once the flush has
  // succeeded.
  return FlushFileBuffers(handle.get()) ? 0 : LastDosError();
}

int TakeJournalAt(const std::string& path, bool& found, std::string& bytes) {
  std::wstring wide;
  int error = WidePath(path, wide);
  if (error != 0) return error;
  // OPEN_EXISTING keeps the look-up from creating a journal, and the reparse flag opens a link
  // itself instead of its target.
  UniqueHandle handle(CreateFileW(
      wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
    return DosErrorFromWin32(code);
  }
  // The file type is settled before locking, so nothing but a plain disk file is ever locked or
  // read.
  error = PlainDiskFile(handle.get());
  if (error != 0) return error;
  error = LockExclusive(handle.get());
  if (error != 0) return error;
  // The file may have been deleted or replaced between the open and the lock; then the result is 0
  // with found still false, as if no journal had been there.
  if (!StillNamed(handle.get(), wide)) return 0;
  error = ReadToEnd(ReadAtOf(handle.get()), bytes);
  if (error != 0) return error;
  found = true;
  // Moving the handle keeps the lock alive past this call. Every earlier return closes the handle
  // instead, which gives the lock up.
  Held().wide = std::move(wide);
  Held().handle = std::move(handle);
  return 0;
}

// DeleteFileW runs while the journal's own handle is still open, which Windows permits only if
// that handle shares deletion, so the share mode in TakeJournalAt matters here. A name that no
// longer means the held file is left alone and gives 0.
int RemoveStoppedJournal() {
  Stopped& held = Held();
  int error = 0;
  if (held.handle.valid() && StillNamed(held.handle.get(), held.wide)) {
    if (const int injected = InjectedFault(FaultPoint::kJournal)) {
      error = DosErrorFromErrno(injected);
    } else if (!DeleteFileW(held.wide.c_str())) {
      error = LastDosError();
    }
  }
  DropStoppedJournal();
  return error;
}

// Closing the handle releases the lock and leaves the file on disk, so a later run can take it
// again.
void DropStoppedJournal() {
  Held().handle.Reset();
  Held().wide.clear();
}

}  // namespace dosfile
