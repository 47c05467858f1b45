/*
 * Keeps temporary bytes in a hidden Windows file whose removal is tied to its one open handle.
 * Open tries random names until one is new; Write, Rewind and Read then share that handle's file
 * pointer, so written bytes can be read back only after a Rewind. Failures come back as DOS
 * numbers.
 */
#include "dosfile/scratch_file.h"

#include <random>
#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/host_io_win.h"
#include "dosfile/host_path.h"

namespace dosfile {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
}

// Windows removes a file made for deletion on close when its last handle
// closes, also when the process is killed.
int ScratchFile::Open(std::string_view beside) {
  HostName name;
  int error = ResolveFolder(beside, false, name);
  if (error != 0) return error;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring wide;
    error = WidePath(
        JoinHostPath(name.folder,
                     "KORVANTE.$$R" + std::to_string(random() % 1000000)),
        wide);
    if (error != 0) return error;
    // CREATE_NEW never opens an existing file, and sharing only deletion keeps others from opening
    // this one to read or write while the handle is open.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(handle);
      return 0;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return LastDosError();
  }
  return kAccessDenied;
}

int ScratchFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile counts in a 32-bit DWORD, so a larger size is cut to 1 GiB a round: 2.5 GiB takes
    // at least three rounds.
    const DWORD chunk = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(AsHandle(handle_), data, chunk, &done, nullptr)) {
      return LastDosError();
    }
    data += done;
    size -= done;
  }
  return 0;
}

int ScratchFile::Rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
    return LastDosError();
  }
  return 0;
}

int ScratchFile::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  // The same cap, but without a loop: a larger request gets at most 1 GiB, so the caller goes by
  // `got` and reads on until it is 0.
  const DWORD chunk = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
  DWORD done = 0;
  if (!ReadFile(AsHandle(handle_), data, chunk, &done, nullptr)) {
    return LastDosError();
  }
  got = done;
  return 0;
}

}  // namespace dosfile
