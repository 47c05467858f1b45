#ifndef KORVANTE_UPDATE_GUARDS_H_
#define KORVANTE_UPDATE_GUARDS_H_

// The checks that keep a wrong setting from damaging a board: each throws
// RunError before a byte of a directory file is changed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/directory_line.h"
#include "update/run_config.h"

namespace update {

// Refuses a line length that fits neither copy mode nor in place, and any
// negative width: the first directory file's, or `file`'s lines of
// `length` bytes (no CR LF).
void CheckLineFits(const update::RunConfig& config);
void CheckLineFits(const update::RunConfig& config, std::string_view file,
                   int length);

// Refuses an in-place width that the chain's count columns show to be
// wrong (WidthHolds); `first_file` is the chain's first directory file,
// whose lines set the length.
void CheckWidthHolds(const update::RunConfig& config,
                     std::string_view first_file, const CountColumnVote& vote);

// Copy mode: refuses an input whose wide column already ends in a count
// column (HasCountColumn): its lines would carry two.
void CheckNoCountColumn(const update::RunConfig& config,
                        const CountColumnVote& vote);

// Refuses a first line shorter than the second: a header not padded to the
// line length would give every line its length.
void CheckHeaderPadded(std::string_view InputFile, std::size_t first_length,
                       std::size_t second_length);

// Refuses a first line (read as text) that holds an LF: the file's lines
// end in LF alone.
void CheckFirstLineEnd(std::string_view InputFile, std::string_view first_line);

// Ends the run for record `line` of the directory file that `check` found
// broken; `length` is the broken line's length without its line end.
[[noreturn]] void FailLine(const update::RunConfig& config, std::int32_t line,
                           const RecordCheck& check, std::int64_t length);

// Refuses a listed count that is not a number of downloads fitting the
// column: 1 to 5 characters after trimming blanks, digits and at most one
// ".", at least one digit. `list_channel` is the open list, for the cause.
// Inline for nearly every listed count: 1 to 5 count characters, no
// blanks to trim; the others are looked at by CheckOtherListedCount.
void CheckOtherListedCount(const update::RunConfig& config, int list_channel,
                           std::string_view name, std::string_view count);
inline void CheckListedCount(const update::RunConfig& config, int list_channel,
                             std::string_view name, std::string_view count) {
  if (count.size() > static_cast<std::size_t>(kCountWidth) ||
      !IsCountText(count)) {
    CheckOtherListedCount(config, list_channel, name, count);
  }
}

}  // namespace update

#endif  // KORVANTE_UPDATE_GUARDS_H_
