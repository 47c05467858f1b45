#include "update/directory_line.h"

#include "textio/number_text.h"
#include "textio/split_path.h"

namespace update {

bool IsCountText(std::string_view text) {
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

bool IsCountColumn(std::string_view CountCol) {
  return CountCol == kNoCount ||
         (CountCol.size() == kCountWidth && IsCountText(CountCol));
}

CountColumnKind KindOfCountColumn(std::string_view CountCol) {
  if (IsCountColumn(CountCol)) return CountColumnKind::kCount;
  if (CountCol.size() == kCountWidth &&
      CountCol.find_first_not_of(' ') == std::string_view::npos) {
    return CountColumnKind::kBlank;
  }
  return CountColumnKind::kText;
}

bool TextReadsAsZero(std::string_view CountCol) {
  return textio::TextToNumber(CountCol) == 0;
}

LineKind KindOfLine(char first) {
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

bool IsHeaderLine(std::string_view first_line) {
  return first_line.substr(0, 5) == "\\FMS " ||
         (!first_line.empty() && first_line.front() == ' ');
}

void CountColumnVote::Add(CountColumnKind kind) {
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

bool WidthHolds(const CountColumnVote& vote, int length, int DescWidth) {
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
  line.CountCol = {};
}

void DeclareOutputLayout(int channel, int DescWidth, DirectoryRecord& line) {
  DeclareInPlaceLayout(channel, DescWidth, line);
}

}  // namespace update
