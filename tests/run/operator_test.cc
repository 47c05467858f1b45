// The operator's side of the built binary: the mistakes a run refuses with
// their causes, the options, the report and boards mounted as DOS drives.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

using testing_support::Config;
using testing_support::CopyLine;
using testing_support::Header;
using testing_support::kCrLf;
using testing_support::Line;

using Files = std::map<std::string, std::string>;

void Lay(const TempFolder& folder, const Files& files) {
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
}

constexpr char kLfCause[] =
    "(the file has LF line ends; KORVANTE reads DOS CR LF lines: convert it, "
    "for example with unix2dos)";

// Each mistake ends the run with its one error line, every file of the
// board as it was and no copy-mode output written.
TEST(MistakesTest, EndTheRunWithTheirCauseAndChangeNoFile) {
  struct Row {
    const char* name;
    Files files;
    std::string err;
  };
  const std::string board = Header("Files") + Line("A.ZIP", "00030");
  const Files list = {{"DLLIST.TXT", "A.ZIP,7\r\n"}};
  auto with = [](Files files, const Files& more) {
    files.insert(more.begin(), more.end());
    return files;
  };
  const Row kRows[] = {
      {"width one too small",
       with(list, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT",
                                           "OUT.DIR", "45")},
                   {"DIR1.DIR", board}}),
       "korvante: count column of A.ZIP in DIR1.DIR holds \" 0003\", not a "
       "count: is the width (line 2 of KORVANTE.CFG) right?\n"},
      {"width one too large",
       with(list, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT",
                                           "OUT.DIR", "47")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: lines of 87 bytes do not fit width 47: "
       "copy mode needs 83, in place 88 or more (the width is line 2 of "
       "KORVANTE.CFG)\n"},
      {"width that is not a number",
       with(list, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT",
                                           "OUT.DIR", "forty-six")},
                   {"DIR1.DIR", board}}),
       "korvante: count column of A.ZIP in DIR1.DIR holds \"Some \", not a "
       "count: is the width (line 2 of KORVANTE.CFG) right?\n"},
      {"negative width",
       with(list, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT",
                                           "OUT.DIR", "-1")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: lines of 87 bytes do not fit width -1: "
       "a width is 0 or more (the width is line 2 of KORVANTE.CFG)\n"},
      {"copy-mode board read as an in-place one",
       with(list, {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT",
                                           "OUT.DIR", "41")},
                   {"FILES.DIR", CopyLine("A.ZIP")}}),
       "korvante: count column of A.ZIP in FILES.DIR holds \"     \", not a "
       "count: is the width (line 2 of KORVANTE.CFG) right?\n"},
      {"lines of W + 37 bytes",
       with(list, {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT")},
                   {"FILES.DIR", CopyLine("A.ZIP").insert(82, "x")}}),
       "korvante: columns: FILES.DIR: lines of 83 bytes do not fit width 46: "
       "copy mode needs 82, in place 87 or more (the width is line 2 of "
       "KORVANTE.CFG)\n"},
      {"blank-padded count column",
       with(list, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
                   {"DIR1.DIR", Line("B.ZIP", "00001") +
                                    Line("A.ZIP", "   12")}}),
       "korvante: count column of A.ZIP in DIR1.DIR holds \"   12\", not a "
       "count: is the width (line 2 of KORVANTE.CFG) right?\n"},
      {"swapped list columns",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "7,A.ZIP\r\n"}},
       "korvante: count: DLLIST.TXT: \"A.ZIP\" is not a count of downloads, "
       "in the pair 7,A.ZIP (a count where the name belongs: each pair is "
       "name,count)\n"},
      {"count of six digits",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "B.ZIP,1\r\nA.ZIP,123456\r\n"}},
       "korvante: count: DLLIST.TXT: \"123456\" is not a count of downloads, "
       "in the pair A.ZIP,123456 (the count column holds 5 characters)\n"},
      {"negative count",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "A.ZIP,-3\r\n"}},
       "korvante: count: DLLIST.TXT: \"-3\" is not a count of downloads, in "
       "the pair A.ZIP,-3\n"},
      {"configuration with LF line ends",
       with(list, {{"KORVANTE.CFG", "DIR1.DIR\n46\nDLLIST.TXT\nOUT.DIR\n"},
                   {"DIR1.DIR", board}}),
       std::string("korvante: read line: KORVANTE.CFG: end of file ") +
           kLfCause + "\n"},
      {"configuration of three lines",
       with(list, {{"KORVANTE.CFG", "DIR1.DIR\r\n46\r\nDLLIST.TXT\r\n"},
                   {"DIR1.DIR", board}}),
       "korvante: read line: KORVANTE.CFG: end of file (the configuration "
       "needs 4 lines; it has 3)\n"},
      {"list with LF line ends",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "A.ZIP,7\nB.ZIP,2\n"}},
       std::string("korvante: count: DLLIST.TXT: \"7B.ZIP\" is not a count "
                   "of downloads, in the pair A.ZIP,7B.ZIP ") +
           kLfCause + "\n"},
      {"list with LF line ends, one pair",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "A.ZIP\n7\n"}},
       std::string("korvante: read item: DLLIST.TXT: end of file ") +
           kLfCause + "\n"},
      {"list that ends after a name",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "A.ZIP,7\r\nB.ZIP\r\n"}},
       "korvante: read item: DLLIST.TXT: end of file (B.ZIP has no count)\n"},
      {"empty line after the last pair",
       {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
        {"DIR1.DIR", board},
        {"DLLIST.TXT", "A.ZIP,7\r\n\r\n"}},
       "korvante: read item: DLLIST.TXT: end of file (an empty line after "
       "the last pair reads as a name without a count)\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Lay(folder, row.files);
    const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    for (const auto& [name, bytes] : row.files) {
      EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "OUT.DIR"));
  }
}

// The line-length check comes before anything of the chain: the header,
// the error exit's line end, and not even a temporary copy on disk.
TEST(MistakesTest, LinesThatDoNotFitCreateNothing) {
  TempFolder folder;
  Lay(folder, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
               {"DIR1.DIR", Line("A.ZIP").erase(85, 2)},
               {"DLLIST.TXT", "A.ZIP,1\r\n"}});
  const auto before = folder.Snapshot();
  const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(before, folder.Snapshot());
  const std::string dashes = std::string(26, '-') + kCrLf;
  ASSERT_GE(result.out.size(), dashes.size() + 2);
  EXPECT_EQ(dashes + kCrLf, result.out.substr(result.out.size() -
                                              dashes.size() - 2));
}

}  // namespace
}  // namespace korvante_test
