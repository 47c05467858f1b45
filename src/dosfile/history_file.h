#ifndef KORVANTE_DOSFILE_HISTORY_FILE_H_
#define KORVANTE_DOSFILE_HISTORY_FILE_H_

// The run history: a text file of the program's own that every run which
// replaced files appends one line to. It is never emptied, replaced or
// removed, and never reached through a symbolic link. Every call returns 0
// or a DOS number and never throws.

#include <string>
#include <string_view>

namespace dosfile {

// The whole file `dos_name` names, or "" when there is none. Anything but a
// regular file there (a symbolic link included) is refused.
[[nodiscard]] int ReadHistory(std::string_view dos_name, std::string& bytes);

// Appends `line`, its line end included, to the file `dos_name` names
// (created when missing), under an exclusive lock that waits for another
// run's append, and flushes it to disk. A last line that a killed run left
// without its CR LF gets one first, so that `line` starts a line.
[[nodiscard]] int AppendHistory(std::string_view dos_name,
                                std::string_view line);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HISTORY_FILE_H_
