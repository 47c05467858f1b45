#include "update/guards.h"

#include <string>

#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text_reader.h"
#include "update/work_list.h"

namespace update {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one "." among them; `digits` counts them.
bool IsCountText(std::string_view text, int& digits) {
  digits = 0;
  int points = 0;
  for (const char c : text) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return points <= 1;
}

}  // namespace

void CheckLineFits(const update::RunConfig& config) {
  const int length = config.RecordLength - 2;
  const int width = config.DescWidth;
  const int copy_length = width + 36;
  const int in_place_length = width + 41;
  if (width >= 0 && (length == copy_length || length >= in_place_length)) {
    return;
  }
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
  int digits = 0;
  if (CountCol == kNoCount || (CountCol.size() == kCountWidth &&
                               IsCountText(CountCol, digits) && digits > 0)) {
    return;
  }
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
  int digits = 0;
  const bool count_text = IsCountText(trimmed, digits) && digits > 0;
  if (count_text && trimmed.size() <= kCountWidth) return;

  std::string cause = textio::LineEndCause(list_channel);
  std::string name_trimmed(name);
  textio::TrimBlanks(name_trimmed);
  if (cause.empty() && count_text) {
    cause = "the count column holds 5 characters";
  } else if (cause.empty() && IsCountText(name_trimmed, digits) && digits > 0) {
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
