#include "update/directory_line.h"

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
