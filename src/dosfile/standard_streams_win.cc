#include "dosfile/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_win.h"

namespace dosfile {

// A scheduled task or a detached start may have no standard handle at all;
// NUL in its place keeps the run's writes going somewhere harmless.
int OpenClosedStandardStreams() {
  for (const DWORD which :
       {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE present = GetStdHandle(which);
    if (present != nullptr && present != INVALID_HANDLE_VALUE) continue;
    const HANDLE nul = CreateFileW(
        L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
        kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return LastDosError();
    if (!SetStdHandle(which, nul)) {
      CloseHandle(nul);
      return LastDosError();
    }
  }
  // The report and the error line end as on every host, not in the C
  // runtime's text-mode CR LF.
  if (_setmode(_fileno(stdout), _O_BINARY) == -1 ||
      _setmode(_fileno(stderr), _O_BINARY) == -1) {
    return kAccessDenied;
  }
  return 0;
}

OutputResult WriteToStandardOutput(std::string_view bytes,
                                   std::string& reason) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                   nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) {
        return OutputResult::kReaderGone;
      }
      reason = DosErrorText(DosErrorFromWin32(code));
      return OutputResult::kFailed;
    }
    if (put == 0) {
      reason = DosErrorText(kDiskFull);
      return OutputResult::kFailed;
    }
    bytes.remove_prefix(put);
  }
  return OutputResult::kWritten;
}

int StandardStreamFile(int stream, bool& regular, FileIdentity& identity) {
  regular = false;
  const HANDLE handle =
      GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastDosError();
  regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity = {.device = info.dwVolumeSerialNumber,
              .inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                       info.nFileIndexLow};
  return 0;
}

}  // namespace dosfile
