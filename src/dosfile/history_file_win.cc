// The Windows twin of the run history: LockFileEx in place of flock, on one
// byte far beyond any data, as for the run's own files.

#include "dosfile/history_file.h"

#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/fault_seam.h"
#include "dosfile/history_file_host.h"
#include "dosfile/host_io_win.h"

namespace dosfile {
namespace {

// Opens the history at `path` without following a reparse point at its
// name; anything but a disk file there is refused.
int OpenHistory(const std::string& path, bool append, UniqueHandle& handle) {
  std::wstring wide;
  const int error = WidePath(path, wide);
  if (error != 0) return error;
  handle = UniqueHandle(CreateFileW(
      wide.c_str(), append ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
      kShareAll, nullptr, append ? OPEN_ALWAYS : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return LastDosError();
  return PlainDiskFile(handle.get());
}

}  // namespace

int ReadHistoryAt(const std::string& path, std::string& bytes) {
  UniqueHandle handle;
  const int error = OpenHistory(path, false, handle);
  if (error == kFileNotFound) return 0;
  if (error != 0) return error;
  return ReadToEnd(ReadAtOf(handle.get()), bytes);
}

int AppendHistoryAt(const std::string& path, std::string_view line) {
  UniqueHandle handle;
  int error = OpenHistory(path, true, handle);
  if (error != 0) return error;
  // Waits for another run's append; each line stays whole.
  OVERLAPPED far_byte{};
  far_byte.Offset = MAXDWORD - 1;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte)) {
    return LastDosError();
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle.get(), &size)) return LastDosError();
  std::string text;
  error = TextToAppend(ReadAtOf(handle.get()), size.QuadPart, line, text);
  if (error != 0) return error;
  error = WriteWhole(handle.get(), size.QuadPart, text.data(),
                     static_cast<int>(text.size()));
  if (error != 0) return error;
  if (const int injected = InjectedFault(FaultPoint::kFileFlush)) {
    return DosErrorFromErrno(injected);
  }
  return FlushFileBuffers(handle.get()) ? 0 : LastDosError();
}

}  // namespace dosfile
