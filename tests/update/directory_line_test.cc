/*
 * Pins down how a directory line's bytes are judged: its five-byte count column, what a tally of
 * such columns says about a description width, the shape of a fixed-length record, and whether a
 * first line is a header. Each test walks its own table and shares no state with the others.
 * SCOPED_TRACE names the row in a failure.
 */
#include "update/directory_line.h"

#include <gtest/gtest.h>

#include <string>

namespace update {
namespace {

// Kind and value are judged apart: " 1995" is text that reads as a number other than zero, while "
// ." is a count that reads as zero. Digits behind blanks, as in "   12", are text. Five blanks
// make kBlank, four make kText.
TEST(CountColumnTest, CountBlankOrTextAndWhatTextReadsAs) {
  struct Row {
    const char* column;
    CountColumnKind kind;
    bool reads_as_zero;
  };
  const Row kRows[] = {
      {"00030", CountColumnKind::kCount, false},
      {"001.5", CountColumnKind::kCount, false},
      {"    .", CountColumnKind::kCount, true},
      {"00000", CountColumnKind::kCount, true},
      {"     ", CountColumnKind::kBlank, true},
      {" DOS5", CountColumnKind::kText, true},
      {" 1995", CountColumnKind::kText, false},
      {"   12", CountColumnKind::kText, false},
      {" 0012", CountColumnKind::kText, false},
      {"0003 ", CountColumnKind::kText, false},
      {"1.2.3", CountColumnKind::kText, false},
      {".....", CountColumnKind::kText, true},
      {"    ", CountColumnKind::kText, true},  // a window cut short
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string("\"") + row.column + "\"");
    EXPECT_EQ(row.kind, KindOfCountColumn(row.column));
    EXPECT_EQ(row.reads_as_zero, TextReadsAsZero(row.column));
  }
}

// Once there are counts, a width holds until text outnumbers them: 3 against 3 passes, 2 against 3
// fails. With blanks alone the length decides, up to 83 = 40 + 43. HasCountColumn is stricter, as
// blanks weigh against it too: 3 counts against 5 blanks fail.
TEST(CountColumnTest, TheVoteOnAWidth) {
  struct Row {
    const char* name;
    int counts;
    int blanks;
    int texts;
    int length;  // at width 40
    bool holds;
    bool has_count_column;  // the same columns read by copy mode
  };
  const Row kRows[] = {
      {"counts only", 10, 0, 0, 81, true, true},
      {"a few full descriptions", 8, 1, 2, 81, true, true},
      {"as much text as counts", 3, 0, 3, 81, true, false},
      {"text outnumbers counts", 2, 5, 3, 81, false, false},
      {"new uploads only", 0, 4, 0, 81, true, false},
      {"new uploads only, lines of W + 43", 0, 4, 0, 83, true, false},
      {"new uploads only, lines of W + 44", 0, 4, 0, 84, false, false},
      {"one count among long lines of uploads", 1, 40, 0, 88, true, false},
      {"no file lines", 0, 0, 0, 88, true, false},
      {"counts, most lines uploads", 3, 5, 0, 81, true, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    CountColumnVote vote;
    for (int i = 0; i < row.counts; ++i) vote.Add(CountColumnKind::kCount);
    for (int i = 0; i < row.blanks; ++i) vote.Add(CountColumnKind::kBlank);
    for (int i = 0; i < row.texts; ++i) vote.Add(CountColumnKind::kText);
    EXPECT_EQ(row.holds, WidthHolds(vote, row.length, 40));
    EXPECT_EQ(row.has_count_column, HasCountColumn(vote));
  }
}

// Records of 8 bytes: lines of 6 and CR LF.
TEST(RecordCheckTest, WholeLinesThenALastLineThenEndMarks) {
  struct Row {
    const char* name;
    std::string bytes;
    bool in_tail;
    RecordShape shape;
    int length;
  };
  // A broken record's length is the number of bytes ahead of its line end or of the end of the
  // data, 4 for ABCD and 3 for ABC; -1 means no line end was found. The split literal keeps the
  // hex escape from swallowing the E and F after it.
  const Row kRows[] = {
      {"whole line", "ABCDEF\r\n", false, RecordShape::kLine, 0},
      {"last line without CR LF", "ABCDEF", false, RecordShape::kLastLine, 0},
      {"last line, end mark", "ABCDEF\x1A", false, RecordShape::kLastLine, 0},
      {"last line, two end marks", "ABCDEF\x1A\x1A", false,
       RecordShape::kLastLine, 0},
      {"end marks", "\x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A", false,
       RecordShape::kEndMarks, 0},
      {"end marks after the tail", "\x1A\x1A", true, RecordShape::kEndMarks, 0},
      {"line after the tail", "ABCDEF\r\n", true, RecordShape::kBroken, 0},
      {"shorter line", "ABCD\r\nGH", false, RecordShape::kBroken, 4},
      {"longer line", "ABCDEFGH", false, RecordShape::kBroken, -1},
      {"short last line", "ABC", false, RecordShape::kBroken, 3},
      {"LF alone", "ABCDE\nGH", false, RecordShape::kBroken, 5},
      {"CR alone at the end", "ABCDEF\r\r", false, RecordShape::kBroken, -1},
      {"bytes after an end mark",
       "AB\x1A\x1A"
       "EF\r\n",
       false, RecordShape::kBroken, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const RecordCheck check = CheckRecord(row.bytes, 8, row.in_tail);
    EXPECT_EQ(row.shape, check.shape);
    // Length is compared only for a broken record with neither flag set, so the 5 in the LF row is
    // not checked.
    if (check.shape == RecordShape::kBroken && !check.after_end_mark &&
        !check.lf_alone) {
      EXPECT_EQ(row.length, check.length);
    }
  }
  // The table has no column for the flags, so their cases are repeated here. The last one is a
  // whole line, broken only because in_tail is true.
  EXPECT_TRUE(CheckRecord("ABCDE\nGH", 8, false).lf_alone);
  EXPECT_TRUE(CheckRecord("AB\x1A\x1A"
                          "EF\r\n",
                          8, false)
                  .after_end_mark);
  EXPECT_TRUE(CheckRecord("ABCDEF\r\n", 8, true).after_end_mark);
}

// The marker counts behind a leading blank, or behind \FMS in capitals followed by a blank.
// MATCH(pattern) contains the bytes CH( by chance and must not make its line a header.
TEST(HeaderLineTest, OnlyTheBoardsHeaderOrALeadingBlankHoldsTheMarker) {
  struct Row {
    const char* first_line;
    bool header;
  };
  const Row kRows[] = {
      {"\\FMS CH(DIR2.DIR)          ", true},
      {"\\FMS TOP NOSORT CH(DIR3.DIR)", true},
      {" UTILITIES   CH(DIR2.DIR)", true},
      {"\\ see CH(DIR2.DIR)", false},
      {"\\FMSCH(DIR2.DIR)", false},
      {"\\fms CH(DIR2.DIR)", false},
      {"MATCHER.ZIP  Finds MATCH(pattern)", false},
      {"*** CH(DIR2.DIR)", false},
      {"", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.first_line);
    EXPECT_EQ(row.header, IsHeaderLine(row.first_line));
  }
}

}  // namespace
}  // namespace update
