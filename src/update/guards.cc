/*
 * Turns settings and lines that would misplace the count column into a RunError whose text tells
 * the operator what to change. The width checks ask the predicates of directory_line.h first and
 * build a message only on refusal, solving the line length for the widths that would have fitted.
 * CheckWidthHolds and CheckNoCountColumn need votes already counted over the file lines, whereas
 * CheckLineFits needs just a length. FailLine and CheckOtherListedCount pick a cause for a single
 * bad line or listed count.
 */
#include "update/guards.h"

#include <string>

#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text_reader.h"
#include "update/directory_line.h"

namespace update {

namespace {

// "width 40 in place, 45 in copy mode": what fits lines of `length` bytes.
std::string WidthsThatFit(int length) {
  // Lines of 81 bytes give 81 - 41 = 40 in place and 81 - 36 = 45 in copy mode. The copy width is
  // the greater by the count column's 5, so a negative one rules out both, and lengths 36 to 40
  // fit copy mode alone.
  const int in_place = InPlaceWidthOf(length);
  const int copy = CopyWidthOf(length);
  if (copy < 0) {
    return "no width: a directory line is " +
           std::to_string(CopyLineLength(0)) + " bytes or more";
  }
  if (in_place < 0) {
    return "width " + std::to_string(copy) + " in copy mode, none in place";
  }
  return "width " + std::to_string(in_place) + " in place, " +
         std::to_string(copy) + " in copy mode";
}

[[noreturn]] void FailWidth(const update::RunConfig& config,
                            std::string_view file, const std::string& reason) {
  textio::Fail(
      "columns", file,
      textio::WithCause(reason, "the width is line 2 of " + config.ConfigFile));
}

}  // namespace

void CheckLineFits(const update::RunConfig& config) {
  CheckLineFits(config, config.InputFile, config.RecordLength - kLineEndWidth);
}

void CheckLineFits(const update::RunConfig& config, std::string_view file,
                   int length) {
  const int width = config.DescWidth;
  // At width 40 a line is 76 bytes in copy mode and 81 or more in place; one of 78 is refused,
  // with widths 37 and 42 offered.
  if (LineFits(length, width)) return;
  std::string reason = "lines of " + std::to_string(length) +
                       " bytes do not fit width " + std::to_string(width);
  if (width < 0) reason += ": a width is 0 or more";
  FailWidth(config, file, reason + "; they fit " + WidthsThatFit(length));
}

void CheckWidthHolds(const update::RunConfig& config,
                     std::string_view first_file, const CountColumnVote& vote) {
  const int length = config.RecordLength - kLineEndWidth;
  if (WidthHolds(vote, length, config.DescWidth)) return;
  const std::string at_width = "at width " + std::to_string(config.DescWidth);
  const std::string fits = "lines of " + std::to_string(length) +
                           " bytes fit " + WidthsThatFit(length);
  // Adding to what a shifted column holds would overwrite descriptions.
  if (vote.texts > vote.counts) {
    FailWidth(config, vote.text_file,
              at_width + " the count column holds text on " +
                  std::to_string(vote.texts) +
                  (vote.texts == 1 ? " file line" : " file lines") +
                  " and a count on " + std::to_string(vote.counts) + " (" +
                  vote.text_name + ": \"" + vote.text + "\"): " + fits);
  }
  // Text does not outnumber counts here, so WidthHolds failed on its other rule: no count, at
  // least one blank, and lines too long for the column's place to be certain.
  FailWidth(config, first_file,
            at_width + " no file line holds a count, and lines of " +
                std::to_string(length) +
                " bytes put the count column inside the descriptions: " + fits);
}

void CheckNoCountColumn(const update::RunConfig& config,
                        const CountColumnVote& vote) {
  if (!HasCountColumn(vote)) return;
  // At width 45 the wide column ends in column 33 + 45 = 78, so the count column found is 74-78
  // and the width to set is 40.
  const int last = WideColumnEnd(config.DescWidth);
  throw textio::RunError(
      config.InputFile + " already has a count column (columns " +
      std::to_string(last - kCountWidth + 1) + "-" + std::to_string(last) +
      "): in place its width is " +
      std::to_string(config.DescWidth - kCountWidth) + " (line 2 of " +
      config.ConfigFile + " is the board's description width less " +
      std::to_string(kCountWidth) + ")");
}

void CheckHeaderPadded(std::string_view InputFile, std::size_t first_length,
                       std::size_t second_length) {
  if (first_length >= second_length) return;
  textio::Fail("first line", InputFile,
               std::to_string(first_length) +
                   " bytes long, shorter than line 2 (" +
                   std::to_string(second_length) +
                   " bytes): a header is padded with blanks to the length of "
                   "the other lines");
}

void CheckFirstLineEnd(std::string_view InputFile,
                       std::string_view first_line) {
  if (first_line.find('\n') == std::string_view::npos) return;
  throw textio::RunError("line 1 of " + std::string(InputFile) +
                         " ends in LF alone: " + textio::kLfLineEndsCause);
}

// `length` comes from the caller because check.length is -1 for a line that runs on into the next
// record. It is used only in the last message: CheckRecord leaves check.length at 0 for bytes
// after an end mark, so that cause must be told before any length.
void FailLine(const update::RunConfig& config, std::int32_t line,
              const RecordCheck& check, std::int64_t length) {
  const std::string where =
      "line " + std::to_string(line) + " of " + config.InputFile;
  if (check.lf_alone) {
    throw textio::RunError(where +
                           " ends in LF alone: " + textio::kLfLineEndsCause);
  }
  if (check.after_end_mark) {
    throw textio::RunError(where +
                           " holds bytes after a Ctrl-Z, the DOS end mark, "
                           "which only ends a file");
  }
  throw textio::RunError(
      where + " is " + std::to_string(length) + " bytes long, not " +
      std::to_string(config.RecordLength - kLineEndWidth) +
      ": a line of another length shifts every line after it");
}

void CheckOtherListedCount(const update::RunConfig& config, int list_channel,
                           std::string_view name, std::string_view count) {
  // Blanks around a count are forgiven: " 12 " passes, while an empty count or "123456" goes on to
  // the refusal.
  std::string trimmed(count);
  textio::TrimBlanks(trimmed);
  const bool count_text = IsCountText(trimmed);
  if (count_text && trimmed.size() <= kCountWidth) return;

  // A cause found in the list's line ends is named ahead of the two guesses below, which are made
  // only when it is empty.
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
