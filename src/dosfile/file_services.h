#ifndef KORVANTE_DOSFILE_FILE_SERVICES_H_
#define KORVANTE_DOSFILE_FILE_SERVICES_H_

// The DOS file services: existence search, sharing test, whole-file copy and
// delete. They never throw: `error` is written on every path, 0 when done,
// else a DOS number (see dos_error.h); CopyFile gives -1 for any failure
// after its source is open.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dosfile {

// -1: files can be opened in the shared form (always so on this host).
int IsSharingPresent();
void GetSharingPresent(int& present);

// Searches for the first entry matching `name` (wildcards ? and * in the
// last component) under the attribute mask: 0 finds regular files only,
// 16 adds directories, 4 other entries. Empty name: 3. An ambiguous name
// counts as found (0), with an empty found entry.
void FindFirst(std::string_view name, int attributes, int& error);
// The next entry of the last search; 18 when none is left.
void FindNext(int& error);

// The entry of the last successful search.
void FoundAttribute(int& attribute);
void FoundName(std::string& name, int& length);
void FoundSizeWords(int& low, int& high);
void FoundSize(std::int32_t& size);
void FoundTime(int& hours, int& minutes, int& seconds);
void FoundDate(int& month, int& day, int& year);

struct CopyOptions {
  bool no_follow_destination = false;
  // Called after each block with the bytes copied so far, on the thread
  // that copies: a reader of the destination may follow the copy.
  std::function<void(std::int64_t)> progress = nullptr;
};

// Copies `source` to `destination` in blocks of up to 1 MiB, reading until
// a read gives nothing (a short block is not the end); on success the
// destination bears the source's last-write time where this user may set
// it. A failure after the destination was created leaves it as far as
// written.
void CopyFile(std::string_view source, std::string_view destination, int& error,
              CopyOptions options = {});

void DeleteFile(std::string_view name, int& error);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_FILE_SERVICES_H_
