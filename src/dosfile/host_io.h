#ifndef KORVANTE_DOSFILE_HOST_IO_H_
#define KORVANTE_DOSFILE_HOST_IO_H_

// What the hosts' descriptor- and handle-level helpers (host_io_posix.h,
// host_io_win.h) share. Every int result is 0 or a DOS number. Internal to
// dosfile.

#include <cstdint>
#include <functional>
#include <string>

namespace dosfile {

// One host's ReadFullAt on a file it holds open.
using ReadAtCall = std::function<int(std::int64_t offset, char* buffer,
                                     int length, int& transferred)>;

// Appends the file from its start to its end, as `read_at` reads it, to
// `bytes`; after a failed read `bytes` keeps what came before it.
[[nodiscard]] int ReadToEnd(const ReadAtCall& read_at, std::string& bytes);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_IO_H_
