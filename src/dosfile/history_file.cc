// The part of the run history that does not touch the host.

#include "dosfile/history_file.h"

#include "dosfile/dos_error.h"
#include "dosfile/history_file_host.h"
#include "dosfile/host_path.h"
#include "dosfile/resolved_name.h"

namespace dosfile {
namespace {

// Where the run resolved the history, that folder is not searched again.
int HistoryPath(std::string_view dos_name, std::string& path) {
  const ResolvedName* resolved = FindResolved(dos_name);
  if (resolved != nullptr && PathThroughFolder(*resolved, path) == 0) return 0;
  return ResolveDosName(dos_name, path);
}

}  // namespace

int ReadHistory(std::string_view dos_name, std::string& bytes) {
  bytes.clear();
  std::string path;
  const int error = HistoryPath(dos_name, path);
  if (error != 0) return error;
  return ReadHistoryAt(path, bytes);
}

int AppendHistory(std::string_view dos_name, std::string_view line) {
  std::string path;
  const int error = HistoryPath(dos_name, path);
  if (error != 0) return error;
  return AppendHistoryAt(path, line);
}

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
