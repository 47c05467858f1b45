// The report's last line, its summary, and --summary, which prints that
// line alone for a nightly log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

// A chain of three files, the middle one without a listed line; a text in a
// count column that reads as 0 and one that does not; a name on no line and
// a name listed twice.
Files SummaryBoard() {
  return {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
          {"DIR1.DIR", Header("One CH(DIR2.DIR)") + Line("A.ZIP", "00001") +
                           Line("B.ZIP", " DOS5") + Line("C.ZIP", " 1995") +
                           Line("D.ZIP", "00002") + Line("E.ZIP", "00003")},
          {"DIR2.DIR", Header("Two CH(DIR3.DIR)") + Line("F.ZIP", "00004")},
          {"DIR3.DIR", Header("Three") + Line("A.ZIP", "00007")},
          {"DLLIST.TXT",
           "A.ZIP,1\r\nB.ZIP,2\r\nC.ZIP,3\r\nQ.ZIP,1\r\nA.ZIP,5\r\n"}};
}

std::string Summary(const std::string& would) {
  return "summary: 3 files" + would + " replaced, 3 lines" + would +
         " stamped, 1 text" + would +
         " replaced, 1 column left as it was, 1 name matched no line, 1 name "
         "listed more than once\r\n";
}

// What follows the screen's last line end: the screen ends with the last
// trace line and one line end.
std::string AfterTheScreen(const std::string& out) {
  const std::string end = std::string("DLList$=DLLIST.TXT") + kCrLf + kCrLf;
  const std::size_t at = out.rfind(end);
  return at == std::string::npos ? "(no screen end)"
                                 : out.substr(at + end.size());
}

TEST(ReportSummaryTest, TheReportEndsWithItsSummary) {
  TempFolder folder;
  Lay(folder, SummaryBoard());
  const RunResult result = RunKorvante(folder.path(), {"--report"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(
      "DIR1.DIR: 2 lines stamped\r\n"
      "A.ZIP  00001 -> 00002\r\n"
      "B.ZIP   DOS5 -> 00002 (replaced the text \" DOS5\")\r\n"
      "DIR2.DIR: 0 lines stamped\r\n"
      "DIR3.DIR: 1 line stamped\r\n"
      "A.ZIP  00007 -> 00008\r\n"
      "Q.ZIP: no line\r\n"
      "A.ZIP: listed 2 times; only the first entry was used\r\n" +
          Summary(""),
      AfterTheScreen(result.out));
  EXPECT_EQ(
      "korvante: count column of C.ZIP in DIR1.DIR holds \" 1995\", not a "
      "count: the line is left as it is\n",
      result.err);
}

TEST(ReportSummaryTest, SummaryPrintsItAlone) {
  struct Row {
    std::vector<std::string> args;
    std::string after;
  };
  const Row kRows[] = {
      {{"--summary"}, Summary("")},
      {{"--dry-run", "--summary"}, Summary(" would be")},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.args.size());
    TempFolder folder;
    Lay(folder, SummaryBoard());
    const auto before = folder.Snapshot();
    const RunResult result = RunKorvante(folder.path(), row.args);
    ASSERT_EQ(0, result.exit_status) << result.err;
    EXPECT_EQ(row.after, AfterTheScreen(result.out));
    if (row.args.size() == 2) {
      EXPECT_EQ(before, folder.Snapshot());
    }
  }
}

// A board without a list: every file's heading, and a summary of nothing.
TEST(ReportSummaryTest, ARunWithoutAListSumsUpToNothing) {
  TempFolder folder;
  Lay(folder, {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
               {"DIR1.DIR", Header("One CH(DIR2.DIR)") + Line("A.ZIP")},
               {"DIR2.DIR", Line("B.ZIP")}});
  const RunResult result = RunKorvante(folder.path(), {"--report"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  const std::string tail =
      "DIR1.DIR: 0 lines stamped\r\nDIR2.DIR: 0 lines stamped\r\n"
      "summary: 2 files replaced, 0 lines stamped, 0 texts replaced, 0 "
      "columns left as they were, 0 names matched no line, 0 names listed "
      "more than once\r\n";
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(tail, result.out.substr(result.out.size() - tail.size()));
}

}  // namespace
}  // namespace korvante_test
