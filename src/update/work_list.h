#ifndef KORVANTE_UPDATE_WORK_LIST_H_
#define KORVANTE_UPDATE_WORK_LIST_H_

// The download list's work file: 20-byte records of a name and a count,
// written beside the list, and the index a pass looks names up in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/record_file.h"
#include "update/run_config.h"

namespace update {

inline constexpr int kWorkChannel = 3;
inline constexpr int kListChannel = 4;
inline constexpr int kWorkRecordLength = 20;
inline constexpr int kNameWidth = 13;
inline constexpr int kCountWidth = 5;

struct WorkRecord {
  textio::Field WorkName;
  textio::Field WorkCount;
  textio::Field WorkEol;
};

// True unless DLList is "NONE" in any letter case.
bool HasDownloadList(const update::RunConfig& config);

// The name of a file's own temporary file: its folder and base name with
// ".$$$" (C:\BBS\DIR1.DIR gives C:\BBS\DIR1.$$$), split from a copy of
// `name`. The work file is DollarName(DLList).
std::string DollarName(std::string_view name);

// Shows the trace lines, writes every name and count item of the download
// list into `WorkDLList` (emptied first, never through a symbolic link),
// and leaves it reopened on the work channel with `work` declared and the
// list's channel closed. Returns WorkRecCount. Throws RunError for an odd
// number of items or a file that can't be read or written.
std::int32_t BuildWorkList(const update::RunConfig& config,
                           const std::string& WorkDLList, WorkRecord& work);

// The work list read once, in order, keyed by its 13-byte names; the first
// record of a name wins.
class WorkIndex {
 public:
  // Reads records 1 to `count` of the work channel through `work`.
  void Load(const WorkRecord& work, std::int32_t count);

  // The 5-byte WorkCount of the first record named `name`, or an empty view.
  std::string_view Find(std::string_view name) const;

  bool empty() const { return names_.empty(); }
  // The WorkName of the list's last record.
  std::string_view LastName() const { return last_name_; }

 private:
  std::string_view NameAt(std::uint32_t slot) const;

  std::string names_;   // kNameWidth bytes a distinct name, in list order
  std::string counts_;  // kCountWidth bytes a distinct name
  std::string last_name_;
  std::vector<std::uint32_t> table_;  // open addressing: entry + 1, 0 empty
};

}  // namespace update

#endif  // KORVANTE_UPDATE_WORK_LIST_H_
