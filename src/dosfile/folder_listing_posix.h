#ifndef KORVANTE_DOSFILE_FOLDER_LISTING_POSIX_H_
#define KORVANTE_DOSFILE_FOLDER_LISTING_POSIX_H_

// The run's listings of folders, for the case-blind match of a name part:
// each folder is listed once, its entries kept in a map by their folded
// spelling. Before a listing answers, the folder's identity, change and
// write times, size and link count are compared with what they were when
// it was listed (or when the run last changed it itself); any difference
// is another program's doing, and the folder is listed again. The run's own
// creates, links, renames and removals are applied to the map between two
// looks at the folder, so they cost no new listing. A folder whose change
// time a later change might repeat (changed within the present tick of a
// coarse clock) is not kept. Internal to dosfile.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dosfile {

// Every entry of the folder `path` opened at `at` (AT_FDCWD for a path;
// a descriptor of the folder itself, O_PATH too, with path ".") that
// equals `part` ignoring ASCII case, in byte order. `unlisted` true when
// the folder may be searched but not listed. `now`, when given, is the
// folder's status taken just before. Returns 0 or the errno of the failed
// opening or reading.
[[nodiscard]] int MatchInFolder(int at, const char* path, std::string_view part,
                                std::vector<std::string>& matches,
                                bool& unlisted,
                                const struct stat* now = nullptr);

// A change the run makes itself to the folder open on `folder_fd`: made
// between the construction (a look at the folder) and Done (the look after
// it). A listing that was current before it stays current, with the
// change applied; one another program had changed meanwhile is dropped.
class OwnFolderChange {
 public:
  explicit OwnFolderChange(int folder_fd);
  // After the change succeeded: `removed` is gone, `added` is there.
  void Done(std::string_view added, std::string_view removed = {});

 private:
  int fd_;
  bool current_ = false;
  struct stat before_ {};
};

// Drops every listing: the run is over.
void ForgetFolderListings();

// For tests: how many folders were listed so far, and whether the folder
// open on `folder_fd` is on a file system where a change after a look at
// its change time always shows (so a listing survives the run's own change
// in the present tick of the clock).
[[nodiscard]] std::size_t FolderListingsMade();
[[nodiscard]] bool ChangeAfterLookShows(int folder_fd);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_FOLDER_LISTING_POSIX_H_
