#ifndef KORVANTE_UPDATE_DIRECTORY_LINE_H_
#define KORVANTE_UPDATE_DIRECTORY_LINE_H_

// The columns of a directory line, in one place: every length, mode and
// count-column rule is derived from these widths.

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/record_file.h"

namespace update {

inline constexpr int kNameWidth = 13;
inline constexpr int kCol9Width = 9;
inline constexpr int kCol11Width = 11;
inline constexpr int kCountWidth = 5;
inline constexpr int kCol3Width = 3;
inline constexpr int kLineEndWidth = 2;
// What copy mode writes into the count column of a line that is not a file.
inline constexpr std::string_view kNoCount = "    .";

// A line's length without its CR LF: copy mode's input has no count column,
// in place the count column follows the wide column of width `DescWidth`
// (bytes after the category code are kept, so in place a line may be
// longer).
constexpr int CopyLineLength(int DescWidth) {
  return kNameWidth + kCol9Width + kCol11Width + DescWidth + kCol3Width;
}
constexpr int InPlaceLineLength(int DescWidth) {
  return CopyLineLength(DescWidth) + kCountWidth;
}
// A copy-mode output record: the input's record with the count column.
constexpr int OutputRecordLength(int RecordLength) {
  return RecordLength + kCountWidth;
}

// The mode as the first line's record length gives it: a line two or more
// bytes longer than copy mode's is taken for in place. Lengths that fit
// neither mode are refused later, by the width guard.
constexpr bool IsInPlaceLength(int RecordLength, int DescWidth) {
  return RecordLength - kLineEndWidth > CopyLineLength(DescWidth) + 1;
}
// True when a line of `length` bytes (no CR LF) has its columns where
// `DescWidth` puts them in copy mode or in place.
constexpr bool LineFits(int length, int DescWidth) {
  return DescWidth >= 0 && (length == CopyLineLength(DescWidth) ||
                            length >= InPlaceLineLength(DescWidth));
}

// The last column (1-based) of the wide column.
constexpr int WideColumnEnd(int DescWidth) {
  return kNameWidth + kCol9Width + kCol11Width + DescWidth;
}

// The widest description area the board software reads (its parameter 219):
// copy mode's output area is the width and the count column.
inline constexpr int kBoardMaxDescWidth = 46;
constexpr bool BoardReadsCopyOutput(int DescWidth) {
  return DescWidth + kCountWidth <= kBoardMaxDescWidth;
}

// The widths that fit lines of `length` bytes (no CR LF): in place the
// natural one (a longer width does not fit, a shorter one would look for
// the count column elsewhere), in copy mode the only one. Below 0 none fits.
constexpr int InPlaceWidthOf(int length) {
  return length - InPlaceLineLength(0);
}
constexpr int CopyWidthOf(int length) { return length - CopyLineLength(0); }

// How a record of a directory file stands against the line rules: every
// line ends in CR LF and is as long as the first one. Only at the end may a
// last line of RecordLength - 2 bytes go without its CR LF, and Ctrl-Z
// bytes (DOS end marks) follow, in that order.
enum class RecordShape { kLine, kLastLine, kEndMarks, kBroken };
struct RecordCheck {
  RecordShape shape = RecordShape::kLine;
  // kBroken: the line's length without its line end, or -1 when the record
  // holds no line end (the line runs on into the next record); or the
  // cause instead.
  int length = 0;
  bool lf_alone = false;
  bool after_end_mark = false;
};
inline constexpr char kEndMark = '\x1A';
// `bytes` is what the file holds of the record (fewer than RecordLength at
// its end); `in_tail` once a record was a last line or end marks.
RecordCheck CheckRecord(std::string_view bytes, int RecordLength, bool in_tail);

// Inline, as the pass asks them of every line.

// Digits with at most one "." among them, and at least one digit.
inline bool IsCountText(std::string_view text) {
  int digits = 0;
  int points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}
// A count column that holds a count: five count characters, or kNoCount.
inline bool IsCountColumn(std::string_view CountCol) {
  return CountCol == kNoCount ||
         (CountCol.size() == kCountWidth && IsCountText(CountCol));
}

// What a count column holds. The board pads every new upload's description
// with blanks, so a blank column is a count of 0; an upload whose
// description fills its whole area puts text there.
enum class CountColumnKind { kCount, kBlank, kText };
inline CountColumnKind KindOfCountColumn(std::string_view CountCol) {
  // Blank first: in copy mode nearly every line's column is.
  if (CountCol == std::string_view("     ", kCountWidth)) {
    return CountColumnKind::kBlank;
  }
  return IsCountColumn(CountCol) ? CountColumnKind::kCount
                                 : CountColumnKind::kText;
}
// Text such as " DOS5" reads as 0 and may be replaced; " 1995" or "   12"
// may be a count typed by hand and is kept.
bool TextReadsAsZero(std::string_view CountCol);

// The kinds of directory lines, by their first byte.
enum class LineKind {
  kFile,
  kRestricted,  // "=": the name in bytes 2-13, the level in byte 34
  kExtended,    // a blank: more description of the line above
  kComment,     // "\"
  kFreeText,    // "*"
};
inline LineKind KindOfLine(char first) {
  switch (first) {
    case '=':
      return LineKind::kRestricted;
    case ' ':
      return LineKind::kExtended;
    case '\\':
      return LineKind::kComment;
    case '*':
      return LineKind::kFreeText;
    default:
      return LineKind::kFile;
  }
}

// The 13-byte name a line is looked up by: a restricted entry's bytes 2-13
// and a blank, any other line's name column.
inline std::string_view LookupName(std::string_view NameCol, LineKind kind,
                                   std::string& buffer) {
  if (kind != LineKind::kRestricted || NameCol.empty()) return NameCol;
  buffer.assign(NameCol.substr(1));
  buffer += ' ';
  return buffer;
}

// A first line that may hold the chain marker "CH(name)": the board's
// header ("\FMS ...") or a first line that begins with a blank. Any other
// first line (a file line, a comment) ends the chain.
bool IsHeaderLine(std::string_view first_line);

// The count columns of a chain's file lines (LineKind::kFile, whole lines
// only), taken by the passes: the width is judged on all of them at once.
struct CountColumnVote {
  std::int64_t counts = 0;
  std::int64_t blanks = 0;
  std::int64_t texts = 0;
  // The first text column, for the refusal.
  std::string text_file;
  std::string text_name;
  std::string text;

  void Add(CountColumnKind kind) {
    switch (kind) {
      case CountColumnKind::kCount:
        ++counts;
        break;
      case CountColumnKind::kBlank:
        ++blanks;
        break;
      case CountColumnKind::kText:
        ++texts;
        break;
    }
  }
};

// On a board whose count columns are all blank the column is known only to
// sit just before the category code; in lines more than two bytes longer
// than the in-place layout it could as well lie in the descriptions'
// padding.
constexpr int LongestLineOfBlankColumns(int DescWidth) {
  return InPlaceLineLength(DescWidth) + 2;
}

// In place: the width puts the count column where the board has it. Text
// outnumbering counts is a shifted column (" 0003", "0003 "); no count at
// all in lines too long to tell is a column in the descriptions.
bool WidthHolds(const CountColumnVote& vote, int length, int DescWidth);
// Copy mode: the input's wide column already ends in a count column (its
// last kCountWidth characters hold counts on most file lines).
bool HasCountColumn(const CountColumnVote& vote);

// A 13-byte name column as the operator knows the name: trailing blanks
// dropped.
std::string ShownName(std::string_view NameCol);

// The columns of a directory line; CountCol is absent from the copy-mode
// input.
struct DirectoryRecord {
  textio::Field NameCol;
  textio::Field Col9;
  textio::Field Col11;
  textio::Field WideCol;
  textio::Field CountCol;
  textio::Field Col3;
  textio::Field LineEnd;
};

// Declare the in-place layout (InPlaceLineLength + CR LF), the copy-mode
// input layout (CopyLineLength + CR LF) or the output layout (as in place)
// on `channel`. Throw RunError when the layout does not fit the channel's
// records.
void DeclareInPlaceLayout(int channel, int DescWidth, DirectoryRecord& line);
void DeclareCopyInputLayout(int channel, int DescWidth, DirectoryRecord& line);
void DeclareOutputLayout(int channel, int DescWidth, DirectoryRecord& line);

}  // namespace update

#endif  // KORVANTE_UPDATE_DIRECTORY_LINE_H_
