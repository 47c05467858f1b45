#ifndef KORVANTE_DOSFILE_FILE_SERVICES_HOST_H_
#define KORVANTE_DOSFILE_FILE_SERVICES_HOST_H_

// Between file_services.cc (the search, its wildcard match and Found* words,
// the copy's block) and its hosts: what they share, and the two calls each
// host (file_services_posix.cc, file_services_win.cc) defines. Internal to
// dosfile.

#include <cstdint>
#include <string>

namespace dosfile {

inline constexpr int kAttributeReadOnly = 1;
inline constexpr int kAttributeSystem = 4;
inline constexpr int kAttributeDirectory = 16;

// Large blocks: a copy of a large directory file is a few dozen transfers.
inline constexpr int kCopyBlock = 1024 * 1024;

// What a search reports of one entry.
struct FoundEntry {
  std::string name;
  int attribute = 0;
  std::int64_t size = 0;
  int time_word = 0;
  int date_word = 0;
};

// The DOS words of a local time (month 1-12); before 1980 gives 1 Jan 1980,
// after 2107 its last moment.
void PackDosTime(int year, int month, int day, int hour, int minute, int second,
                 int& time_word, int& date_word);

// Defined per host. The attribute, size and time words of the entry at
// `path` into `entry`; `skip` for one gone since the listing or a dangling
// link. Returns 0 or the DOS number of a failed look-up.
[[nodiscard]] int ExamineEntry(const std::string& path, FoundEntry& entry,
                               bool& skip);

// Defined per host: the DOS number for the host's code of a folder that
// could not be opened to be listed.
int FolderOpenFailure(int host_code);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_FILE_SERVICES_HOST_H_
