/*
 * Checks the basic text functions at their edges: searching, cutting, overwriting, case, trimming,
 * repeating and joining. Positions count from 1, and lengths beyond the end are cut to what is
 * there, while negative lengths and unusable positions raise RunError. Joined text is limited to
 * 32767 bytes.
 */
#include "textio/text.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/run_error.h"

namespace textio {
namespace {

// The result counts from the beginning of the text, not from `start`: searching "ABAB" for "AB"
// from 2 gives 3. An empty pattern matches at `start` itself while that lies inside the text. A
// start of 0 gives 0 for empty text but raises for "A".
TEST(FindTextTest, EdgeRules) {
  struct Row {
    int start;
    const char* text;
    const char* pattern;
    int want;
  };
  const Row kRows[] = {
      {1, "ABC", "", 1},    {4, "ABC", "C", 0},   {0, "", "X", 0},
      {1, "CH(A)", ")", 5}, {2, "ABAB", "AB", 3}, {3, "ABC", "", 3},
      {9, "ABC", "", 0},    {1, "AB", "ABC", 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
    EXPECT_EQ(row.want, FindText(row.start, row.text, row.pattern));
  }
  EXPECT_EQ(1, FindText("ABC", ""));
  EXPECT_THROW(FindText(0, "A", "X"), RunError);
}

TEST(PartsTest, EdgeRules) {
  EXPECT_EQ("", MidPart("ABC", 4, 2));
  EXPECT_EQ("BC", MidPart("ABC", 2, 9));
  EXPECT_EQ("ABC", RightPart("ABC", 5));
  EXPECT_EQ("C", RightPart("ABC", 1));
  EXPECT_EQ("", LeftPart("ABC", 0));
  EXPECT_EQ("AB", LeftPart("ABC", 2));
  EXPECT_THROW(MidPart("ABC", 0, 1), RunError);
  // Unlike FindText, a start of 0 is refused even when the text is empty.
  EXPECT_THROW(MidPart("", 0, 1), RunError);
  EXPECT_THROW(MidPart("ABC", 1, -1), RunError);
  EXPECT_THROW(LeftPart("ABC", -1), RunError);
  EXPECT_THROW(LeftPart("", -1), RunError);
  EXPECT_THROW(RightPart("ABC", -1), RunError);
}

// The number of bytes replaced is the smallest of `n`, the source's length and the room left: at 4
// in "ABCDE" only "XY" of "XYZ" fits. The target never changes length.
TEST(OverwriteAtTest, ReplacesInPlaceAndRaisesOutside) {
  struct Row {
    const char* target;
    int start;
    int n;
    const char* source;
    const char* want;
  };
  const Row kRows[] = {
      {"00000", 4, 2, "12", "00012"},  {"00000", 1, 5, "VWXYZ", "VWXYZ"},
      {"ABCDE", 4, 5, "XYZ", "ABCXY"}, {"ABCDE", 2, 1, "XYZ", "AXCDE"},
      {"ABCDE", 5, 0, "XYZ", "ABCDE"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.want);
    std::string target = row.target;
    OverwriteAt(target, row.start, row.n, row.source);
    EXPECT_EQ(row.want, target);
  }
  // 6 is one past the last byte of "00000", so appending is refused as well.
  for (int start : {0, 6}) {
    std::string target = "00000";
    EXPECT_THROW(OverwriteAt(target, start, 1, "1"), RunError);
    EXPECT_EQ("00000", target);
  }
  std::string empty;
  EXPECT_THROW(OverwriteAt(empty, 1, 1, "1"), RunError);
  std::string target = "00000";
  EXPECT_THROW(OverwriteAt(target, 1, -1, "1"), RunError);
}

TEST(CaseAndTrimTest, OnlyAsciiLettersAndBlanks) {
  EXPECT_EQ("C:\\BBS\\DIR1.DIR", UpperCase("c:\\bbs\\dir1.dir"));
  EXPECT_EQ("NONE", UpperCase("None"));
  // "{" and "`" are the neighbours of "z" and "a" in ASCII, so a range test off by one would
  // change them.
  EXPECT_EQ("\x80\xE9{`", UpperCase("\x80\xE9{`"));
  EXPECT_EQ("46 ", TrimLeft("  46 "));
  EXPECT_EQ("\t46", TrimLeft(" \t46"));
  EXPECT_EQ("", TrimLeft("   "));
}

TEST(CharsTest, RepeatAndCode) {
  EXPECT_EQ(std::string(26, '-'), RepeatChar(26, "-"));
  // A count of 0 gives empty text.
  EXPECT_EQ("", RepeatChar(0, "xyz"));
  EXPECT_EQ("\r\n", CharFromCode(13) + CharFromCode(10));
  EXPECT_EQ(std::string(1, '\0'), CharFromCode(0));
  EXPECT_EQ("\xFF", CharFromCode(255));
  EXPECT_THROW(RepeatChar(1, ""), RunError);
  EXPECT_THROW(RepeatChar(-1, "-"), RunError);
  EXPECT_THROW(CharFromCode(256), RunError);
  EXPECT_THROW(CharFromCode(-1), RunError);
}

TEST(JoinTest, LimitIsAnError) {
  // 16384 + 16383 = 32767 just fits; two halves make 32768, one byte too many.
  const std::string half(16384, 'a');
  EXPECT_EQ(32767u, Join(half, std::string(16383, 'b')).size());
  EXPECT_THROW(Join(half, half), RunError);
}

}  // namespace
}  // namespace textio
