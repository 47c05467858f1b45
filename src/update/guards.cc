#include "update/guards.h"

#include <string>

#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text_reader.h"
#include "update/directory_line.h"

namespace update {

void CheckLineFits(const update::RunConfig& config) {
  const int length = config.RecordLength - 2;
  const int width = config.DescWidth;
  if (LineFits(length, width)) return;
  const int copy_length = CopyLineLength(width);
  const int in_place_length = InPlaceLineLength(width);
  std::string reason = "lines of " + std::to_string(length) +
                       " bytes do not fit width " + std::to_string(width);
  reason += width < 0 ? ": a width is 0 or more"
                      : ": copy mode needs " + std::to_string(copy_length) +
                            ", in place " + std::to_string(in_place_length) +
                            " or more";
  textio::Fail(
      "columns", config.InputFile,
      textio::WithCause(reason, "the width is line 2 of " + config.ConfigFile));
}

void CheckCountColumn(const update::RunConfig& config, std::string_view NameCol,
                      std::string_view CountCol) {
  if (IsCountColumn(CountCol)) return;
  // A width that is off moves this window into the description or its
  // padding; adding to what it holds would overwrite description bytes.
  throw textio::RunError("count column of " + ShownName(NameCol) + " in " +
                         config.InputFile + " holds \"" +
                         std::string(CountCol) +
                         "\", not a count: is the width (line 2 of " +
                         config.ConfigFile + ") right?");
}

void CheckListedCount(const update::RunConfig& config, int list_channel,
                      std::string_view name, std::string_view count) {
  std::string trimmed(count);
  textio::TrimBlanks(trimmed);
  const bool count_text = IsCountText(trimmed);
  if (count_text && trimmed.size() <= kCountWidth) return;

  std::string cause = textio::LineEndCause(list_channel);
  std::string name_trimmed(name);
  textio::TrimBlanks(name_trimmed);
  if (cause.empty() && count_text) {
    cause = "the count column holds 5 characters";
  } else if (cause.empty() && IsCountText(name_trimmed)) {
    cause = "a count where the name belongs: each pair is name,count";
  }
  textio::Fail(
      "count", config.DLList,
      textio::WithCause("\"" + std::string(count) +
                            "\" is not a count of downloads, in the pair " +
                            std::string(name) + "," + std::string(count),
                        cause));
}

}  // namespace update
