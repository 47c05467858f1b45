#ifndef KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_
#define KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_

// Between history_file.cc and its hosts: what both take from the
// host-neutral part, and what each host defines for it. Internal to dosfile.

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

// Defined per host: ReadHistory and AppendHistory on the history at the
// host path `path`.
[[nodiscard]] int ReadHistoryAt(const std::string& path, std::string& bytes);
[[nodiscard]] int AppendHistoryAt(const std::string& path,
                                  std::string_view line);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HISTORY_FILE_HOST_H_
