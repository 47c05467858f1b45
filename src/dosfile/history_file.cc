// The part of the run history that does not touch the host.

#include "dosfile/history_file.h"

#include "dosfile/history_file_host.h"

namespace dosfile {

int TextToAppend(const ReadAtCall& read_at, std::int64_t size,
                 std::string_view line, std::string& text) {
  text.clear();
  if (size > 0) {
    char last = '\0';
    int got = 0;
    const int error = read_at(size - 1, &last, 1, got);
    if (error != 0) return error;
    if (got == 1 && last != '\n') text = "\r\n";
  }
  text += line;
  return 0;
}

}  // namespace dosfile
