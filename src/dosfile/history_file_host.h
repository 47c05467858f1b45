#ifndef KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_
#define KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_

// What both hosts' history_file take from its host-neutral part. Internal to
// dosfile.

#include <cstdint>
#include <string>
#include <string_view>

#include "dosfile/host_io.h"

namespace dosfile {

// What an append of `line` writes at the end of a history of `size` bytes
// that `read_at` reads: `line`, after a CR LF where the last line lacks its
// end (a killed run's).
[[nodiscard]] int TextToAppend(const ReadAtCall& read_at, std::int64_t size,
                               std::string_view line, std::string& text);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_
