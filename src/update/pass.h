#ifndef KORVANTE_UPDATE_PASS_H_
#define KORVANTE_UPDATE_PASS_H_

// One pass over the lines of a directory file: every file line is looked up
// by its 13-byte name and has its count column set (copy mode) or increased
// (in place).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/record_file.h"
#include "update/directory_line.h"
#include "update/run_config.h"
#include "update/work_list.h"

namespace update {

inline constexpr int kDirectoryChannel = 1;
inline constexpr int kOutputChannel = 2;

// The count column's text for a line named `NameCol` that the list names
// with `WorkCount`: the listed count, plus the line's `old_count` in place,
// right-aligned in five zero-filled characters. Throws RunError for a count
// that is empty or does not fit, naming the directory file `InputFile`.
std::string NewCount(std::string_view WorkCount, std::string_view old_count,
                     bool in_place, std::string_view NameCol,
                     std::string_view InputFile = {});

// What the passes of one run find, for the checks and notices after the
// last pass (nothing is replaced before them).
struct PassFindings {
  CountColumnVote vote;
  // Lines for standard error that do not end the run.
  std::vector<std::string> notices;
  // Lines the passes wrote; in copy mode each gained a count column.
  std::int64_t lines = 0;
};

// Runs over records 1 to `record_count` of the directory channel: in place
// each line is written back; in copy mode each goes to the output channel.
// Every record must be a whole line (CheckRecord); a last line without its
// CR LF is stamped like any other, end marks after it are kept as they are.
// The file's bytes are never padded. Every whole file line's count column goes
// into `findings`' vote. In place a listed line whose column holds text
// that reads as a number other than 0 is left as it is, with a notice.
// Throws RunError for a count that does not fit its column.
// Ends the run: `done` ("copied", "the pass read") `got` of `wanted` bytes
// of the directory file `name`.
[[noreturn]] void FailShort(std::string_view name, std::string_view done,
                            std::int64_t got, std::int64_t wanted);

void RunPass(const update::RunConfig& config, std::int32_t record_count,
             const WorkIndex& index, const DirectoryRecord& input,
             const DirectoryRecord& output, PassFindings& findings);

// What RunPass checks and votes on, for a file that is only read: every
// record a whole line, every whole file line's count column into
// `findings`' vote. Writes nothing.
void JudgeLines(const update::RunConfig& config, std::int32_t record_count,
                const DirectoryRecord& input, PassFindings& findings);

}  // namespace update

#endif  // KORVANTE_UPDATE_PASS_H_
