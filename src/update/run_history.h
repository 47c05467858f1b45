#ifndef KORVANTE_UPDATE_RUN_HISTORY_H_
#define KORVANTE_UPDATE_RUN_HISTORY_H_

// The run history, KORVANTE.HST beside the first directory file: one CR LF
// line for every run that replaced directory files in place, so that a
// download list is applied once. A run whose list (its size, last-write
// time and digest) is recorded for the same first directory file is refused
// unless RunConfig::again is set.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/run_error.h"
#include "update/run_config.h"
#include "update/work_list.h"

namespace update {

inline constexpr char kHistoryFileName[] = "KORVANTE.HST";
// A list of many names that matched nothing keeps its line short: the
// count, and the first of them in name order.
inline constexpr std::size_t kUnmatchedKept = 20;

// One run as its history line records it.
struct HistoryEntry {
  std::string when;    // local time, "2026-12-25 03:00:12"
  std::string config;  // the configuration file
  std::string first;   // the first directory file
  std::string list;    // the download list
  ListFacts facts;
  std::vector<std::string> replaced;   // the directory files, in chain order
  std::int64_t stamped = 0;            // lines stamped, in all files
  std::int64_t unmatched_count = 0;    // list names that matched no line
  std::vector<std::string> unmatched;  // the first kUnmatchedKept of them
};

// A list that the history records as applied: the run is refused.
class ListAlreadyApplied : public textio::RunError {
 public:
  using RunError::RunError;
};

// The history of the chain that starts at `InputFile`: KORVANTE.HST in its
// folder (C:\BBS\DIR1.DIR gives C:\BBS\KORVANTE.HST).
std::string HistoryName(std::string_view InputFile);

// "2026-12-25 03:00:12" in the host's local time.
std::string LocalTimeText(std::time_t time);
// "2026-12-24T22:00:01.123456789Z": nanoseconds since 1970, in UTC.
std::string UtcTimeText(std::int64_t ns);

// The line of `entry`, CR LF included. Names are kept as they are, but for
// "%", ",", blanks and bytes outside 0x21..0x7E, which become %XX.
std::string FormatHistoryLine(const HistoryEntry& entry);

// `line` (without its line end) read back; nothing for a line that is not
// whole (a kill cut it short) or no history line at all.
std::optional<HistoryEntry> ParseHistoryLine(std::string_view line);

// The last entry of `history` (the file's bytes) that applied a list of
// `facts` to a first directory file named as `first` is (its file name,
// ignoring letter case: the history lies in its folder).
std::optional<HistoryEntry> FindApplied(std::string_view history,
                                        std::string_view first,
                                        const ListFacts& facts);

// Reads the history `history_name` and throws ListAlreadyApplied when it
// records the run's list for `first` (the text names the list, the file,
// the time and --again); RunError when the history cannot be read.
void CheckNotApplied(const std::string& history_name, std::string_view first,
                     const update::RunConfig& config, const ListFacts& facts);

// Appends `line` to the history. After the replacement, when a failure can
// only be reported: returns what failed, or "" when the line is on disk.
std::string AppendToHistory(const std::string& history_name,
                            const std::string& line) noexcept;

}  // namespace update

#endif  // KORVANTE_UPDATE_RUN_HISTORY_H_
