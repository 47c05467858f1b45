/*
 * Judges a directory file's records against the line rules and its count columns against the
 * configured width, and tells the record channel where the columns lie. CheckRecord classes one
 * record at a time and leaves it to its caller to remember, through in_tail, that the end of the
 * file has begun. WidthHolds and HasCountColumn judge a finished CountColumnVote, so they mean
 * something only after the file lines have been counted. The layout functions bind the fields of
 * one DirectoryRecord to a channel, with or without a count column.
 */
#include "update/directory_line.h"

#include <cstdint>
#include <cstring>

#include "textio/number_text.h"
#include "textio/split_path.h"

namespace update {

namespace {

// Whether `text` holds an LF or an end mark, looked for eight bytes at a
// time: a word holds a byte b exactly when the word XOR b in every byte has
// a zero byte.
bool HasLfOrEndMark(std::string_view text) {
  // Subtracting 1 from every byte sets the high bit of a zero byte, and the AND with ~lf drops
  // bytes whose high bit was already set. A borrow can mark a byte above a true zero by mistake
  // but cannot arise without one, so the yes-or-no answer is exact.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kLfs = kOnes * '\n';
  constexpr std::uint64_t kMarks = kOnes * static_cast<unsigned char>(kEndMark);
  auto holds = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t lf = word ^ kLfs;
    const std::uint64_t mark = word ^ kMarks;
    return (((lf - kOnes) & ~lf) | ((mark - kOnes) & ~mark)) & kHighs;
  };
  const std::size_t size = text.size();
  if (size < 8) {
    return text.find_first_of("\n\x1A") != std::string_view::npos;
  }
  // The last eight bytes come first and may overlap the loop's words, so no tail is left over: 20
  // bytes are read at 12, 0 and 8.
  std::uint64_t found = holds(text.data() + size - 8);
  for (std::size_t at = 0; at + 8 < size; at += 8)
    found |= holds(text.data() + at);
  return found != 0;
}

}  // namespace

RecordCheck CheckRecord(std::string_view bytes, int RecordLength,
                        bool in_tail) {
  constexpr std::size_t kNone = std::string_view::npos;
  const auto line_length =
      static_cast<std::size_t>(RecordLength - kLineEndWidth);
  auto only_end_marks = [](std::string_view text) {
    return text.find_first_not_of(kEndMark) == kNone;
  };
  RecordCheck check;
  // Once the tail has begun only end marks may follow; even a well-formed line is broken here.
  if (in_tail) {
    if (only_end_marks(bytes)) {
      check.shape = RecordShape::kEndMarks;
    } else {
      check.shape = RecordShape::kBroken;
      check.after_end_mark = true;
    }
    return check;
  }
  // Nearly every record: a whole line, CR LF last and no LF or end mark
  // before.
  if (bytes.size() == line_length + kLineEndWidth &&
      bytes[line_length] == '\r' && bytes[line_length + 1] == '\n' &&
      !HasLfOrEndMark(bytes.substr(0, line_length))) {
    return check;
  }
  const std::size_t lf = bytes.find('\n');
  const std::size_t mark = bytes.find(kEndMark);
  if (lf != kNone && (mark == kNone || lf < mark)) {
    if (lf == line_length + 1 && bytes[line_length] == '\r') return check;
    const bool cr = lf > 0 && bytes[lf - 1] == '\r';
    check.shape = RecordShape::kBroken;
    check.length = static_cast<int>(lf - (cr ? 1 : 0));
    check.lf_alone = !cr;
    return check;
  }
  // No line end before an end mark: this record ends the file.
  const std::size_t text = mark == kNone ? bytes.size() : mark;
  if (mark != kNone && !only_end_marks(bytes.substr(mark))) {
    check.shape = RecordShape::kBroken;
    check.after_end_mark = true;
  } else if (text == 0) {
    check.shape = RecordShape::kEndMarks;
  } else if (text == line_length) {
    check.shape = RecordShape::kLastLine;
  } else {
    check.shape = RecordShape::kBroken;
    // At RecordLength 83, 83 bytes without LF or end mark give -1, while a file ending after 50
    // such bytes gives 50.
    check.length =
        mark == kNone && bytes.size() == static_cast<std::size_t>(RecordLength)
            ? -1
            : static_cast<int>(text);
  }
  return check;
}

bool TextReadsAsZero(std::string_view CountCol) {
  return textio::TextToNumber(CountCol) == 0;
}

bool IsHeaderLine(std::string_view first_line) {
  return first_line.substr(0, 5) == "\\FMS " ||
         (!first_line.empty() && first_line.front() == ' ');
}

// Blank columns alone pass up to 83 bytes at width 40 (an in-place line of 81, plus 2) and fail
// from 84.
bool WidthHolds(const CountColumnVote& vote, int length, int DescWidth) {
  // A tie passes: 3 texts against 3 counts hold, 4 against 3 do not.
  if (vote.texts > vote.counts) return false;
  // A chain without file lines has nothing to stamp, whatever its width.
  return vote.counts > 0 || vote.blanks == 0 ||
         length <= LongestLineOfBlankColumns(DescWidth);
}

bool HasCountColumn(const CountColumnVote& vote) {
  return vote.counts > vote.blanks + vote.texts;
}

std::string ShownName(std::string_view NameCol) {
  std::string name(NameCol);
  textio::StripTrailing(name, " ");
  return name;
}

void DeclareInPlaceLayout(int channel, int DescWidth, DirectoryRecord& line) {
  textio::DeclareLayout(channel, {{&line.NameCol, kNameWidth},
                                  {&line.Col9, kCol9Width},
                                  {&line.Col11, kCol11Width},
                                  {&line.WideCol, DescWidth},
                                  {&line.CountCol, kCountWidth},
                                  {&line.Col3, kCol3Width},
                                  {&line.LineEnd, kLineEndWidth}});
}

void DeclareCopyInputLayout(int channel, int DescWidth, DirectoryRecord& line) {
  textio::DeclareLayout(channel, {{&line.NameCol, kNameWidth},
                                  {&line.Col9, kCol9Width},
                                  {&line.Col11, kCol11Width},
                                  {&line.WideCol, DescWidth},
                                  {&line.Col3, kCol3Width},
                                  {&line.LineEnd, kLineEndWidth}});
  // This layout reads nothing into it, so text from an earlier layout must not linger.
  line.CountCol = {};
}

void DeclareOutputLayout(int channel, int DescWidth, DirectoryRecord& line) {
  DeclareInPlaceLayout(channel, DescWidth, line);
}

}  // namespace update
