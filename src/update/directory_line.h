#ifndef KORVANTE_UPDATE_DIRECTORY_LINE_H_
#define KORVANTE_UPDATE_DIRECTORY_LINE_H_

// The columns of a directory line, in one place: every length, mode and
// count-column rule is derived from these widths.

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

// Digits with at most one "." among them, and at least one digit.
bool IsCountText(std::string_view text);
// A count column that holds a count: five count characters, or kNoCount.
bool IsCountColumn(std::string_view CountCol);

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
