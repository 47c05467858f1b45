/*
 * Compares two Terminals that run the same scripts. One takes progress steps through WriteTextAt,
 * which may hold them back, while the other gets each step as plain calls on its model. RunScript
 * keeps the two together, drawing a frame on the reference whenever the first one drew by itself,
 * and checks the models during the run and the bytes sent at the end. Each Terminal writes to its
 * own temporary file, which takes the place of the screen and can be read back.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console_screen.h"
#include "textio/run_error.h"

namespace console {
namespace {

// A change of a script; kAt is the progress step.
struct Step {
  // A colour step uses just foreground and a line step just text; a present or read step carries
  // no data.
  enum Kind { kAt, kColour, kLine, kPresent, kRead } kind;
  int foreground = 0;
  int column = 0;
  std::string text;
};

Step At(int foreground, int column, std::string text) {
  return {Step::kAt, foreground, column, std::move(text)};
}
Step Colour(int foreground) { return {Step::kColour, foreground, 0, ""}; }
Step Line(std::string text) { return {Step::kLine, 0, 0, std::move(text)}; }
const Step kPresent{Step::kPresent, 0, 0, ""};
const Step kRead{Step::kRead, 0, 0, ""};

// The sizes are asserted first, since the cells of both models are then read within want's bounds.
void ExpectSameModel(const ConsoleScreen& want, const ConsoleScreen& got) {
  ASSERT_EQ(want.Rows(), got.Rows());
  ASSERT_EQ(want.Columns(), got.Columns());
  for (int row = 1; row <= want.Rows(); ++row) {
    for (int column = 1; column <= want.Columns(); ++column) {
      ASSERT_EQ(want.Cell(row, column), got.Cell(row, column))
          << "cell " << row << "," << column;
    }
  }
  EXPECT_EQ(want.CursorRow(), got.CursorRow());
  EXPECT_EQ(want.CursorColumn(), got.CursorColumn());
  EXPECT_EQ(want.Foreground(), got.Foreground());
  EXPECT_EQ(want.Background(), got.Background());
  EXPECT_EQ(want.ScrollCount(), got.ScrollCount());
}

std::string Contents(std::FILE* file) {
  // The Terminal writes through the descriptor, which shares its offset with the FILE, so reading
  // has to start over from the beginning.
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  // An int tells EOF from the byte 0xFF.
  for (int c; (c = std::fgetc(file)) != EOF;)
    bytes.push_back(static_cast<char>(c));
  return bytes;
}

// What a Terminal has sent to its file so far.
long long Sent(std::FILE* file) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 ? status.st_size : -1;
}

struct Script {
  const char* name;
  int rows, columns;
  std::vector<Step> steps;
};

// The terminal's progress steps, however long they wait, leave the model
// and the frames as the steps made one by one on the model do: at every
// read, every frame and the end. A frame that falls due on the clock is
// drawn by the reference at the same step.
void RunScript(const Script& script, bool read_after_every_step) {
  SCOPED_TRACE(std::string(script.name) +
               (read_after_every_step ? ", read after every step" : ""));
  std::FILE* got_file = std::tmpfile();
  std::FILE* want_file = std::tmpfile();
  ASSERT_NE(nullptr, got_file);
  ASSERT_NE(nullptr, want_file);
  {
    // The inner block destroys both Terminals before their files are read and closed.
    Terminal got(fileno(got_file), script.rows, script.columns);
    Terminal want(fileno(want_file), script.rows, script.columns);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = script.steps[i];
      switch (step.kind) {
        case Step::kAt: {
          bool got_threw = false;
          bool want_threw = false;
          const long long sent = Sent(got_file);
          try {
            got.WriteTextAt(step.foreground, step.column, step.text);
          } catch (const textio::RunError&) {
            got_threw = true;
          }
          // A larger file means that the call drew a frame because the clock said so; the
          // reference then has to draw at the same step or the byte streams would differ.
          const bool framed = Sent(got_file) != sent;
          try {
            // A throw part way keeps what the earlier calls did, for instance a new colour before
            // a refused column, and got has to end up the same.
            ConsoleScreen& screen = want.Screen();
            screen.SetColour(step.foreground);
            screen.SetColumn(step.column);
            screen.WriteText(step.text);
          } catch (const textio::RunError&) {
            want_threw = true;
          }
          if (framed) want.Present();
          EXPECT_EQ(want_threw, got_threw);
          break;
        }
        case Step::kColour:
          got.Screen().SetColour(step.foreground);
          want.Screen().SetColour(step.foreground);
          break;
        case Step::kLine:
          got.Screen().WriteLine(step.text);
          want.Screen().WriteLine(step.text);
          break;
        case Step::kPresent:
          got.Present();
          want.Present();
          break;
        case Step::kRead:
          ExpectSameModel(want.Screen(), got.Screen());
          break;
      }
      // With this set, a step still waiting inside got must already show in the model it hands
      // out.
      if (read_after_every_step) ExpectSameModel(want.Screen(), got.Screen());
    }
    got.Close();
    want.Close();
    ExpectSameModel(want.Screen(), got.Screen());
  }
  // Equal models are not enough: the bytes must match too, so the frames were the same and came in
  // the same order.
  EXPECT_EQ(Contents(want_file), Contents(got_file));
  std::fclose(got_file);
  std::fclose(want_file);
}

TEST(TerminalTest, WaitingProgressStepsLeaveWhatTheStepsDo) {
  // Both names are 13 characters, so they fill columns 1 to 13 and 15 to 27, side by side with a
  // gap. The edge cases follow from that: from column 68 the name ends in column 80, from 70 it
  // would reach 82 and wrap, and 16 characters from column 1 run into the second name.
  const std::string kName = "FIRST   .ZIP ";
  const std::string kWork = "AAAAAAAA.ZIP ";
  const Script kScripts[] = {
      {"names drawn in between",
       25,
       80,
       {At(10, 1, kName), At(11, 15, kWork), kPresent,
        At(11, 15, "FIRST   .ZIP "), At(10, 1, "SECOND  .ARC "), kPresent,
        At(11, 15, "BBB     .LZH "), kRead}},
      {"a shorter name keeps the longer one's tail",
       25,
       80,
       {At(10, 1, kName), At(11, 15, "X"), At(10, 1, "AB"), kRead,
        At(11, 15, kWork), At(11, 15, "YY"), kPresent, At(10, 1, "")}},
      {"the compared name last: cursor and colour are its",
       25,
       80,
       {At(10, 1, kName), At(11, 15, kWork), kRead}},
      {"a colour change and a line end in between",
       25,
       80,
       {At(10, 1, kName), Colour(14), At(10, 1, "B"), At(11, 15, kWork),
        Line("line"), At(11, 15, "C"), kPresent}},
      {"another foreground on the same column",
       25,
       80,
       {At(10, 1, kName), At(12, 1, "bb"), At(10, 1, "c"), kRead}},
      {"a third column",
       25,
       80,
       {At(10, 1, kName), At(11, 15, kWork), At(12, 30, "C"), At(10, 1, "D"),
        kRead}},
      {"ranges that overlap",
       25,
       80,
       {At(10, 1, "0123456789ABCDEF"), At(11, 15, "xyz"), At(10, 1, "q"),
        At(11, 10, "overlap"), kRead}},
      {"too long to wait",
       25,
       80,
       {At(10, 1, kName), At(11, 1, "01234567890123456789"), kRead}},
      {"fills the row to its last column",
       25,
       80,
       {At(10, 68, kName), At(11, 15, "x"), At(10, 68, kName), kRead,
        Line("after")}},
      {"wraps at the row's end",
       25,
       80,
       {At(10, 1, kName), At(10, 70, kName), At(11, 15, kWork), kRead}},
      {"column past a narrow terminal's width",
       25,
       20,
       {At(10, 1, kName), At(11, 15, kWork), kRead, At(10, 1, "A")}},
      {"exactly the progress line's 27 columns",
       25,
       27,
       {At(10, 1, kName), At(11, 15, kWork), kPresent, At(10, 1, "B"), kRead}},
      {"steps that throw",
       25,
       80,
       {At(10, 1, kName), At(16, 1, "x"), At(10, 1, "y"), At(12, 0, "z"), kRead,
        At(11, 15, kWork)}},
      {"empty texts",
       25,
       80,
       {At(10, 5, ""), At(11, 15, kWork), At(10, 5, ""), kRead}},
      {"scrolls from the window's last row",
       4,
       30,
       {Line("a"), Line("b"), At(10, 1, kName), At(11, 15, kWork),
        At(10, 20, kName), At(11, 15, kWork), kPresent, At(10, 1, "e"), kRead}},
  };
  // Without the extra reads, steps can wait across one another; with them each must be visible at
  // once. A case can pass one way and fail the other.
  for (const Script& script : kScripts) {
    RunScript(script, false);
    RunScript(script, true);
  }
}

}  // namespace
}  // namespace console
