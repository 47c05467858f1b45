/*
 * Checks how a path is cut into folder, base name and extension, along with the small text helpers
 * for searching and trimming. SplitPath upper-cases the path and strips trailing separators in
 * place, then fills three output strings; a flag of -1 selects the normalised form and the other
 * flags tested give the raw one. One table holds both forms, and two tests run it through
 * ExpectSplit. Later tests cover the use of the pieces to build a new name, the length limit and
 * the helpers' edge cases.
 */
#include "textio/split_path.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/run_error.h"
#include "textio/text.h"

namespace textio {
namespace {

// One input with its results in both forms. The base name has a single field because the flag does
// not affect it.
struct SplitRow {
  const char* given;
  const char* path_after;
  const char* dir_raw;
  const char* dir_normalised;
  const char* base;
  const char* ext_raw;
  const char* ext_normalised;
};

// The base ends at the first dot of the whole path, and the extension is at most the three bytes
// after it, so "A.B.C" gives "A" and "B.C". A dot in a folder name counts too: "AREA.1/DIR1.DIR"
// leaves the base empty and gives "1/D". The raw folder keeps a final "\" when the path has one
// separator but loses it when there are more; the normalised folder ends in a separator, or in ":"
// for a bare drive.
const SplitRow kSplitRows[] = {
    {"", "", "", "", "", "", ""},
    {R"(\)", "", "", "", "", "", ""},
    {"name.ext", "NAME.EXT", "", "", "NAME", "EXT", ".EXT"},
    {"NAME", "NAME", "", "", "NAME", "", ""},
    {"NAME.", "NAME.", "", "", "NAME", "", ""},
    {".EXT", ".EXT", "", "", "", "EXT", ".EXT"},
    {"NAME.EXTRA", "NAME.EXTRA", "", "", "NAME", "EXT", ".EXT"},
    {"A.B.C", "A.B.C", "", "", "A", "B.C", ".B.C"},
    {"X:", "X:", "X", "X:", "", "", ""},
    {"X:NAME.EXT", "X:NAME.EXT", "X", "X:", "NAME", "EXT", ".EXT"},
    {R"(C:\)", "C:", "C", "C:", "", "", ""},
    {R"(\NAME.EXT)", R"(\NAME.EXT)", R"(\)", R"(\)", "NAME", "EXT", ".EXT"},
    {R"(C:\NAME.EXT)", R"(C:\NAME.EXT)", R"(C:\)", R"(C:\)", "NAME", "EXT",
     ".EXT"},
    {R"(BBS\DIR1.DIR)", R"(BBS\DIR1.DIR)", R"(BBS\)", R"(BBS\)", "DIR1", "DIR",
     ".DIR"},
    {R"(C:BBS\DIR1.DIR)", R"(C:BBS\DIR1.DIR)", R"(C:BBS\)", R"(C:BBS\)", "DIR1",
     "DIR", ".DIR"},
    {R"(c:\bbs\dllist.txt)", R"(C:\BBS\DLLIST.TXT)", R"(C:\BBS)", R"(C:\BBS\)",
     "DLLIST", "TXT", ".TXT"},
    {R"(C:\BBS\FILES\DIR1.DIR)", R"(C:\BBS\FILES\DIR1.DIR)", R"(C:\BBS\FILES)",
     R"(C:\BBS\FILES\)", "DIR1", "DIR", ".DIR"},
    {R"(C:\BBS\)", R"(C:\BBS)", R"(C:\)", R"(C:\)", "BBS", "", ""},
    {R"(C:\BBS.V2\DIR1.DIR)", R"(C:\BBS.V2\DIR1.DIR)", R"(C:\BBS.V2)",
     R"(C:\BBS.V2\)", "", R"(V2\)", R"(.V2\)"},
    // "/" separates as "\" does; separators in the path stay as written and
    // the one the split adds is "\".
    {"/", "", "", "", "", "", ""},
    {"c:/", "C:", "C", "C:", "", "", ""},
    {"/name.ext", "/NAME.EXT", R"(\)", R"(\)", "NAME", "EXT", ".EXT"},
    {"//name", "//NAME", "/", "/", "NAME", "", ""},
    {"lists/dl.txt", "LISTS/DL.TXT", R"(LISTS\)", R"(LISTS\)", "DL", "TXT",
     ".TXT"},
    {"area.1/dir1.dir", "AREA.1/DIR1.DIR", R"(AREA.1\)", R"(AREA.1\)", "",
     "1/D", ".1/D"},
    {"c:/bbs/files/dir1.dir", "C:/BBS/FILES/DIR1.DIR", "C:/BBS/FILES",
     R"(C:/BBS/FILES\)", "DIR1", "DIR", ".DIR"},
    {R"(c:\bbs/dir1.dir)", R"(C:\BBS/DIR1.DIR)", R"(C:\BBS)", R"(C:\BBS\)",
     "DIR1", "DIR", ".DIR"},
    {R"(c:\bbs/\)", R"(C:\BBS)", R"(C:\)", R"(C:\)", "BBS", "", ""},
};

// Pieces start out holding junk so a piece that is never assigned shows.
void ExpectSplit(const SplitRow& row, int normalise, bool normalising) {
  std::string path = row.given;
  std::string dir = "junk";
  std::string base = "junk";
  std::string ext = "junk";
  SplitPath(path, dir, base, ext, normalise);
  // The path is an output as well: the caller's string comes back upper-cased and without trailing
  // separators.
  EXPECT_EQ(row.path_after, path);
  EXPECT_EQ(normalising ? row.dir_normalised : row.dir_raw, dir);
  EXPECT_EQ(row.base, base);
  EXPECT_EQ(normalising ? row.ext_normalised : row.ext_raw, ext);
}

TEST(SplitPathTest, RawFormForEveryFlagButMinusOne) {
  for (const SplitRow& row : kSplitRows) {
    // 1 is tried beside 0 so that treating just any nonzero flag as normalising would fail.
    for (int normalise : {0, 1}) {
      SCOPED_TRACE(std::string(row.given) + " flag " +
                   std::to_string(normalise));
      ExpectSplit(row, normalise, false);
    }
  }
}

TEST(SplitPathTest, NormalisingForm) {
  for (const SplitRow& row : kSplitRows) {
    SCOPED_TRACE(row.given);
    ExpectSplit(row, -1, true);
  }
}

// Joining the pieces needs the normalised folder: the raw one for "C:\BBS\DIR1.DIR" is "C:\BBS",
// which would give "C:\BBSDIR1.$$$". Where a folder name holds the first dot the base is empty, so
// the sibling is just ".$$$" in that folder.
TEST(SplitPathTest, DirPartPlusNameNamesASibling) {
  struct Row {
    const char* path;
    const char* sibling;
  };
  const Row kRows[] = {
      {R"(c:\bbs\dir1.dir)", R"(C:\BBS\DIR1.$$$)"},
      {"c:/bbs/dir1.dir", R"(C:/BBS\DIR1.$$$)"},
      {"area.1/DIR1.DIR", R"(AREA.1\.$$$)"},
      {R"(area.1\DIR1.DIR)", R"(AREA.1\.$$$)"},
      {"lists/dl.txt", R"(LISTS\DL.$$$)"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path);
    std::string path = row.path;
    std::string dir, base, ext;
    SplitPath(path, dir, base, ext, -1);
    EXPECT_EQ(row.sibling, dir + base + ".$$$");
  }
}

TEST(SplitPathTest, FormStripsTrailingSeparatorsOfBothKinds) {
  EXPECT_EQ("LISTS/DL.TXT", SplitPathForm("lists/dl.txt"));
  // Both kinds of separator are stripped in whatever order they are mixed, not just a run of one
  // kind.
  EXPECT_EQ(R"(C:\BBS)", SplitPathForm(R"(c:\bbs\/\/)"));
  EXPECT_EQ("", SplitPathForm("/"));
}

TEST(SplitPathTest, LongestPathRaisesAndChangesNothing) {
  // The text is exactly kMaxTextLength bytes and in lower case, so upper-casing done before the
  // failure would show in `path`.
  const std::string longest = "c" + std::string(kMaxTextLength - 1, 'a');
  std::string path = longest;
  std::string dir = "d", base = "b", ext = "e";
  EXPECT_THROW(SplitPath(path, dir, base, ext, -1), RunError);
  EXPECT_EQ(longest, path);
  // The outputs keep their old values, so a caller that catches the error still has what it held
  // before.
  EXPECT_EQ("d", dir);
  EXPECT_EQ("b", base);
  EXPECT_EQ("e", ext);

  // One byte shorter fits, and so does the longest text once its trailing
  // "\" is stripped.
  path = std::string(kMaxTextLength - 1, 'a');
  SplitPath(path, dir, base, ext, -1);
  EXPECT_EQ(std::string(kMaxTextLength - 1, 'A'), base);
  path = std::string(kMaxTextLength - 1, 'a') + "\\";
  SplitPath(path, dir, base, ext, -1);
  EXPECT_EQ(std::string(kMaxTextLength - 1, 'A'), path);
}

// Positions count from 1 and 0 means no match. Matches may overlap: "AA" is found in "AAA" at 1
// and 2, so the last is 2 and the count 2. An empty pattern matches once per byte, giving 4 and 4
// for "ABCD" and zeros for empty text.
TEST(FindLastAndCountTest, LastPositionAndOverlappingCount) {
  struct Row {
    const char* text;
    const char* pattern;
    int last;
    int count;
  };
  const Row kRows[] = {
      {"AAA", "AA", 2, 2},    {R"(C:\A\B)", R"(\)", 5, 2},
      {"", R"(\)", 0, 0},     {"", "", 0, 0},
      {"ABCD", "", 4, 4},     {"ABC", R"(\)", 0, 0},
      {R"(\)", R"(\)", 1, 1}, {"ABAB", "AB", 3, 2},
      {"AB", "ABC", 0, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
    // -7 is no possible result, so an output left unassigned shows.
    int last = -7;
    int count = -7;
    FindLastAndCount(row.text, row.pattern, last, count);
    EXPECT_EQ(row.last, last);
    EXPECT_EQ(row.count, count);
  }
}

TEST(TrimBlanksTest, BothEndsOnlyBlanks) {
  // std::string rather than const char* lets a row hold a NUL byte, which would end a C string
  // early.
  struct Row {
    std::string text;
    std::string want;
  };
  const Row kRows[] = {
      {"   ", ""},        {" 12 ", "12"},
      {"12", "12"},       {"", ""},
      {"  1 2  ", "1 2"}, {"\t12 ", "\t12"},
      {" 12\t", "12\t"},  {"12   ", "12"},
      {"   12", "12"},    {std::string(" \0 ", 3), std::string(1, '\0')},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE("[" + row.text + "]");
    std::string text = row.text;
    TrimBlanks(text);
    EXPECT_EQ(row.want, text);
  }
}

// `ch` has to be exactly one byte: with "BB" or an empty string the text stays as it is. Copies at
// the front or in the middle also stay.
TEST(StripTrailingTest, OnlyTrailingCopiesOfOneByte) {
  struct Row {
    const char* text;
    const char* ch;
    const char* want;
  };
  const Row kRows[] = {
      {R"(A\\\)", R"(\)", "A"},
      {R"(\)", R"(\)", ""},
      {R"(A\B)", R"(\)", R"(A\B)"},
      {"", R"(\)", ""},
      {R"(\\\)", R"(\)", ""},
      {R"(\\A\\)", R"(\)", R"(\\A)"},
      {"ABB", "BB", "ABB"},
      {"AB", "", "AB"},
      {"1  ", " ", "1"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.ch);
    std::string text = row.text;
    StripTrailing(text, row.ch);
    EXPECT_EQ(row.want, text);
  }
}

}  // namespace
}  // namespace textio
