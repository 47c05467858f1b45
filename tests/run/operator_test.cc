// The operator's side of the built binary: the mistakes a run refuses with
// their causes, the options, the report and boards mounted as DOS drives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

constexpr char kLfCause[] =
    "(the file has LF line ends; KORVANTE reads DOS CR LF lines: convert it, "
    "for example with unix2dos)";

// Each mistake ends the run with its one error line, every file of the
// board as it was and no copy-mode output written.
TEST(MistakesTest, EndTheRunWithTheirCauseAndChangeNoFile) {
  // The expected text is a std::string and not a char pointer because some rows join kLfCause to
  // it, and two character arrays cannot be added.
  struct Row {
    const char* name;
    Files files;
    std::string err;
  };
  // A run that got as far as stamping would turn 00030 into 00037 with this list, so unchanged
  // bytes show that it stopped before that.
  const std::string board = Header("Files") + Line("A.ZIP", "00030");
  const Files list = {{"DLLIST.TXT", "A.ZIP,7\r\n"}};
  // Takes the first set by value, so `list` stays as it is for the next row. insert keeps an entry
  // whose name is already there: this adds files but cannot replace DLLIST.TXT, which is why the
  // rows with a faulty list spell out their whole board.
  auto with = [](Files files, const Files& more) {
    files.insert(more.begin(), more.end());
    return files;
  };
  // An in-place line has the width plus 41 bytes and a copy-mode line the width plus 36, so 87
  // bytes suggest 46 and 51, and 83 bytes 42 and 47. The count column starts at the width plus 33.
  // Width 45 reads bytes 78 to 82, " 0003", one byte early, and is refused for what the column
  // holds; width 47 would need 88 bytes and is refused for the length. "forty-six" counts as 0,
  // which puts the column at byte 33, where "Some " stands.
  const Row kRows[] = {
      {"width one too small",
       with(list, {{"KORVANTE.CFG",
                    Config("DIR1.DIR", "DLLIST.TXT", "OUT.DIR", "45")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: at width 45 the count column holds text "
       "on 1 file line and a count on 0 (A.ZIP: \" 0003\"): lines of 87 bytes "
       "fit width 46 in place, 51 in copy mode (the width is line 2 of "
       "KORVANTE.CFG)\n"},
      {"width one too large",
       with(list, {{"KORVANTE.CFG",
                    Config("DIR1.DIR", "DLLIST.TXT", "OUT.DIR", "47")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: lines of 87 bytes do not fit width 47; "
       "they fit width 46 in place, 51 in copy mode (the width is line 2 of "
       "KORVANTE.CFG)\n"},
      {"width that is not a number",
       with(list, {{"KORVANTE.CFG",
                    Config("DIR1.DIR", "DLLIST.TXT", "OUT.DIR", "forty-six")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: at width 0 the count column holds text "
       "on 1 file line and a count on 0 (A.ZIP: \"Some \"): lines of 87 bytes "
       "fit width 46 in place, 51 in copy mode (the width is line 2 of "
       "KORVANTE.CFG)\n"},
      {"negative width",
       with(list, {{"KORVANTE.CFG",
                    Config("DIR1.DIR", "DLLIST.TXT", "OUT.DIR", "-1")},
                   {"DIR1.DIR", board}}),
       "korvante: columns: DIR1.DIR: lines of 87 bytes do not fit width -1: "
       "a width is 0 or more; they fit width 46 in place, 51 in copy mode "
       "(the width is line 2 of KORVANTE.CFG)\n"},
      {"lines of W + 37 bytes",
       with(list, {{"KORVANTE.CFG", Config("FILES.DIR", "DLLIST.TXT")},
                   {"FILES.DIR", CopyLine("A.ZIP").insert(82, "x")}}),
       "korvante: columns: FILES.DIR: lines of 83 bytes do not fit width 46; "
       "they fit width 42 in place, 47 in copy mode (the width is line 2 of "
       "KORVANTE.CFG)\n"},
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
       std::string("korvante: read item: DLLIST.TXT: end of file ") + kLfCause +
           "\n"},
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
    // Every laid file is compared, the configuration and the list included, since a run may not
    // alter its input either.
    for (const auto& [name, bytes] : row.files) {
      EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
    }
    // No row lays an OUT.DIR, so finding one would mean that the run had created it.
    EXPECT_FALSE(fs::exists(folder / "OUT.DIR"));
  }
}

// The line-length check comes before anything of the chain: the header,
// the error exit's line end, and not even a temporary copy on disk.
TEST(MistakesTest, LinesThatDoNotFitCreateNothing) {
  TempFolder folder;
  // Taking two bytes from the end of the 87-byte text, before its CR LF, leaves 85; width 46 needs
  // 87 in place.
  Lay(folder, {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
               {"DIR1.DIR", Line("A.ZIP").erase(85, 2)},
               {"DLLIST.TXT", "A.ZIP,1\r\n"}});
  // The snapshot covers the whole folder, so it also catches a new file, which a comparison of the
  // laid files by name would miss.
  const auto before = folder.Snapshot();
  const RunResult result = RunKorvante(folder.path(), {"KORVANTE.CFG"});
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(before, folder.Snapshot());
  const std::string dashes = std::string(26, '-') + kCrLf;
  // The sizes are unsigned: with shorter output the subtraction below would wrap around and substr
  // would throw, so the test stops here with a plain failure instead.
  ASSERT_GE(result.out.size(), dashes.size() + 2);
  // The last 30 bytes must be the line of 26 dashes with its CR LF, then the bare CR LF of the
  // error exit. Anything printed between the two, such as a line about the chain, would push the
  // dashes out of this tail.
  EXPECT_EQ(dashes + kCrLf,
            result.out.substr(result.out.size() - dashes.size() - 2));
}

TEST(OptionsTest, HelpAndVersionPrintAndStartNothing) {
  TempFolder folder;
  // KORVANTE.CFG is the name a run takes when none is given, so a complete board lies ready here.
  // If --help or --version went on to a run, there would be something for it to change.
  WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "NONE"));
  WriteFile(folder / "DIR1.DIR", Line("A.ZIP"));
  const auto before = folder.Snapshot();

  const RunResult help = RunKorvante(folder.path(), {"--help"});
  EXPECT_EQ(0, help.exit_status);
  EXPECT_EQ("", help.err);
  // rfind with position 0 can match at the very start alone, so this asks whether the output
  // begins with the usage line.
  EXPECT_EQ(0u, help.out.rfind("Usage: korvante [OPTION]... [CONFIGFILE]\n", 0))
      << help.out;
  for (const char* part :
       {"--dry-run", "--report", "--drive C=FOLDER", "KORVANTE_DRIVES",
        "--version", "Exit status", "  4  the output file of copy mode"}) {
    EXPECT_NE(std::string::npos, help.out.find(part)) << part;
  }

  const RunResult version = RunKorvante(folder.path(), {"--version"});
  EXPECT_EQ(0, version.exit_status);
  EXPECT_EQ("", version.err);
  EXPECT_EQ(0u, version.out.rfind("korvante 1.1\nbuilt with ", 0))
      << version.out;
  // Two line ends: the version and the "built with" line, whose remainder depends on the build and
  // is left open.
  EXPECT_EQ(2, std::count(version.out.begin(), version.out.end(), '\n'));
  EXPECT_EQ(before, folder.Snapshot());
}

TEST(OptionsTest, WrongOptionsEndWithStatusTwoAndOneLine) {
  struct Row {
    std::vector<std::string> args;
    std::string drives;  // KORVANTE_DRIVES, unset when empty
    std::string err;
  };
  // The second row puts a good option first, to show that the bad one after it still stops the
  // run, and that --dry-run takes no value. The --drive rows lack the value altogether or have a
  // colon where the "=" belongs. In the last row the first mapping is well formed, and the message
  // quotes just the entry that is not.
  const Row kRows[] = {
      {{"--word"},
       "",
       "korvante: unknown option --word (korvante --help lists them)\n"},
      {{"--report", "--dry-run=yes", "KORVANTE.CFG"},
       "",
       "korvante: unknown option --dry-run=yes (korvante --help lists "
       "them)\n"},
      {{"--drive"},
       "",
       "korvante: option --drive needs a drive letter and a folder, as in "
       "--drive C=/srv/bbs (korvante --help lists them)\n"},
      {{"--drive=C:/srv/bbs"},
       "",
       "korvante: option --drive needs a drive letter and a folder, as in "
       "--drive C=/srv/bbs (korvante --help lists them)\n"},
      {{},
       "C=/srv/bbs;/mnt/cd",
       "korvante: KORVANTE_DRIVES: \"/mnt/cd\" is not a drive mapping such "
       "as C=/srv/bbs\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.err);
    TempFolder folder;
    WriteFile(folder / "KORVANTE.CFG", Config("DIR1.DIR", "NONE"));
    WriteFile(folder / "DIR1.DIR", Line("A.ZIP"));
    const auto before = folder.Snapshot();
    RunOptions options;
    if (!row.drives.empty()) {
      options.environment = {{"KORVANTE_DRIVES", row.drives}};
    }
    const RunResult result = RunKorvante(folder.path(), row.args, options);
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    // Empty standard output shows that the arguments are refused before the run prints its opening
    // lines. Errors found later, as in the tests above, come after them.
    EXPECT_EQ("", result.out);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// Options stop at the first argument without "--", and "--" ends them, so
// a name that looks like an option still names the configuration.
TEST(OptionsTest, TheConfigurationNameEndsTheOptions) {
  TempFolder folder;
  // The name on disk is in upper case because the run turns its arguments into upper case, as the
  // X.CFG --REPORT in the message below shows.
  WriteFile(folder / "--X.CFG", Config("FILES.DIR", "NONE", "FILES.NEW"));
  WriteFile(folder / "FILES.DIR", CopyLine("A.ZIP"));
  // Everything from the first plain argument on is joined with spaces into one configuration name,
  // so --report becomes part of a name that no file has.
  const RunResult late = RunKorvante(folder.path(), {"x.cfg", "--report"});
  EXPECT_EQ(2, late.exit_status);
  EXPECT_EQ(std::string(kCrLf) +
                " ERROR! Configuration File X.CFG --REPORT Not Found! " + kCrLf,
            late.out);
  EXPECT_NE(std::string::npos,
            late.err.find("(options come before the configuration name"));

  const RunResult ended = RunKorvante(folder.path(), {"--", "--x.cfg"});
  EXPECT_EQ(0, ended.exit_status) << ended.err;
  EXPECT_EQ(CopyLine("A.ZIP").insert(79, "00000"),
            ReadFile(folder / "FILES.NEW"));
}

// A two-file chain with a list that has a case-only miss, a name that is
// on no board and names listed twice.
Files ReportBoard() {
  // A.ZIP stands in both files and is stamped in each with its first entry, 7: 30 + 7 = 37 and 2 +
  // 7 = 9, while the later 9 is ignored. B.ZIP has a dot for a count, which reads as 0, so its
  // first entry gives 00001. dskchk31.zip misses DSKCHK31.ZIP by case alone, and that line keeps
  // its 00001.
  return {{"KORVANTE.CFG", Config("DIR1.DIR", "DLLIST.TXT")},
          {"DIR1.DIR", Header("Files CH(DIR2.DIR)") + Line("A.ZIP", "00030") +
                           Line("DSKCHK31.ZIP", "00001")},
          {"DIR2.DIR",
           Header("More") + Line("B.ZIP", "    .") + Line("A.ZIP", "00002")},
          {"DLLIST.TXT",
           "A.ZIP,7\r\ndskchk31.zip,3\r\nB.ZIP,1\r\nA.ZIP,9\r\n"
           "X.ZIP,4\r\nB.ZIP,5\r\nB.ZIP,6\r\n"}};
}

// Builds the report expected for ReportBoard() in both wordings. Pass "stamped" for a real run or
// "would be stamped" for a dry one: any text other than "stamped" also turns "replaced" into
// "would be replaced". The totals follow from the board: one line and two lines make 3, the
// unmatched names are dskchk31.zip and X.ZIP, and the repeated ones A.ZIP and B.ZIP. A change to
// ReportBoard() has to be carried over here.
std::string ReportText(std::string_view stamped) {
  const std::string s(stamped);
  const std::string would = s == "stamped" ? "" : " would be";
  return "DIR1.DIR: 1 line " + s + "\r\n" +
         "A.ZIP  00030 -> 00037\r\n"
         "DIR2.DIR: 2 lines " +
         s + "\r\n" +
         "B.ZIP      . -> 00001\r\n"
         "A.ZIP  00002 -> 00009\r\n"
         "dskchk31.zip: no line; DSKCHK31.ZIP in DIR1.DIR differs only in "
         "case\r\n"
         "X.ZIP: no line\r\n"
         "A.ZIP: listed 2 times; only the first entry was used\r\n"
         "B.ZIP: listed 3 times; only the first entry was used\r\n"
         "summary: 2 files" +
         would + " replaced, 3 lines " + s + ", 0 texts" + would +
         " replaced, 0 columns left as they were, 2 names matched no line, 2 "
         "names listed more than once\r\n";
}

TEST(OptionsTest, DryRunChangesNothingAndReportsWhatARunWould) {
  TempFolder plain;
  Lay(plain, ReportBoard());
  // This run without options supplies the reference for both halves of the test: its output, to
  // which the other two runs may add nothing but the report, and the files it leaves.
  const RunResult real = RunKorvante(plain.path(), {"KORVANTE.CFG"});
  ASSERT_EQ(0, real.exit_status) << real.err;

  TempFolder folder;
  Lay(folder, ReportBoard());
  const auto before = folder.Snapshot();
  const RunResult dry =
      RunKorvante(folder.path(), {"--dry-run", "KORVANTE.CFG"});
  EXPECT_EQ(0, dry.exit_status) << dry.err;
  EXPECT_EQ("", dry.err);
  // Temporary copies and the work file are gone too.
  EXPECT_EQ(before, folder.Snapshot());
  EXPECT_EQ(real.out + ReportText("would be stamped"), dry.out);

  // The same folder can be used because the dry run recorded nothing in the history. Had it done
  // so, the list would count as applied and this run would end with status 4.
  const RunResult reported = RunKorvante(folder.path(), {"--report"});
  EXPECT_EQ(0, reported.exit_status) << reported.err;
  EXPECT_EQ(real.out + ReportText("stamped"), reported.out);
  // The histories differ in the runs' times alone.
  auto without_history =
      [](std::vector<std::pair<std::string, std::string>> files) {
        std::erase_if(files, [](const auto& file) {
          return file.first == "KORVANTE.HST";
        });
        return files;
      };
  EXPECT_EQ(without_history(plain.Snapshot()),
            without_history(folder.Snapshot()));
}

TEST(OptionsTest, DryRunInCopyModeKeepsTheOldOutput) {
  TempFolder folder;
  // The name has bytes beyond ASCII, which the report must show as the escapes \xE9 and \xC9 in
  // plain characters. In these literals a hex escape runs on over any hex digits that follow it;
  // it ends here because T and the dot are none.
  Lay(folder, {{"KORVANTE.CFG", Config("FILES.DIR", "LIST.TXT", "FILES.NEW")},
               {"FILES.DIR", CopyLine("A.ZIP") + CopyLine("\xE9T\xC9.ZIP")},
               {"LIST.TXT", "\xE9T\xC9.ZIP,12\r\n"},
               {"FILES.NEW", "last week's output"}});
  const auto before = folder.Snapshot();
  const RunResult dry = RunKorvante(folder.path(), {"--dry-run"});
  EXPECT_EQ(0, dry.exit_status) << dry.err;
  EXPECT_EQ(before, folder.Snapshot());
  // No old count stands before the arrow, since a copy-mode line has no count column yet.
  const std::string report =
      "FILES.DIR: 1 line would be stamped\r\n\\xE9T\\xC9.ZIP  -> 00012\r\n"
      "summary: 1 file would be replaced, 1 line would be stamped, 0 texts "
      "would be replaced, 0 columns left as they were, 0 names matched no "
      "line, 0 names listed more than once\r\n";
  ASSERT_GE(dry.out.size(), report.size());
  EXPECT_EQ(report, dry.out.substr(dry.out.size() - report.size()));
}

TEST(OptionsTest, NoReportAfterAnErrorExit) {
  TempFolder folder;
  Lay(folder, ReportBoard());
  // Replaces the good list with one that ends after a name. A.ZIP,7 before it is a valid pair, so
  // the error comes up in the middle of reading the list.
  WriteFile(folder / "DLLIST.TXT", "A.ZIP,7\r\nB.ZIP\r\n");
  // Both options can share one folder because a run that ends in this error leaves the board as it
  // was.
  for (const char* option : {"--report", "--dry-run"}) {
    SCOPED_TRACE(option);
    const RunResult result = RunKorvante(folder.path(), {option});
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(
        "korvante: read item: DLLIST.TXT: end of file (B.ZIP has no "
        "count)\n",
        result.err);
    // The trace's line for the list must be the last thing printed before the error exit's empty
    // line. A report would stand after it and break the match.
    const std::string trace_end = std::string("DLList$=DLLIST.TXT") + kCrLf;
    ASSERT_GE(result.out.size(), trace_end.size() + 2);
    EXPECT_EQ(trace_end + kCrLf,
              result.out.substr(result.out.size() - trace_end.size() - 2));
  }
}

// A board kept for a DOS emulator: the folder `drive` is its C:, with its
// names in lower case on disk; the run starts outside it.
class DriveTest : public ::testing::Test {
 protected:
  // Also called again by a test that needs fresh counts, so it must work on a folder already in
  // use: create_directories accepts an existing one, and each file is written anew.
  void SetUp() override {
    fs::create_directories(drive_ / "bbs");
    WriteFile(drive_ / "bbs/korvante.cfg",
              Config("C:\\BBS\\DIR1.DIR", "C:\\BBS\\DLLIST.TXT"));
    WriteFile(drive_ / "bbs/dir1.dir",
              Header("Files CH(C:\\BBS\\DIR2.DIR)") + Line("A.ZIP", "00030"));
    WriteFile(drive_ / "bbs/dir2.dir", Header("More") + Line("B.ZIP"));
    WriteFile(drive_ / "bbs/dllist.txt", "A.ZIP,7\r\nB.ZIP,2\r\n");
  }

  // Holds after exactly one run on the files of SetUp(): 30 + 7 = 37 for A.ZIP and 0 + 2 = 2 for
  // B.ZIP. The second file is reached through the C: name in the first one's header, so this also
  // checks that the chain goes through the mapping.
  void ExpectStamped() {
    EXPECT_EQ(Header("Files CH(C:\\BBS\\DIR2.DIR)") + Line("A.ZIP", "00037"),
              ReadFile(drive_ / "bbs/dir1.dir"));
    EXPECT_EQ(Header("More") + Line("B.ZIP", "00002"),
              ReadFile(drive_ / "bbs/dir2.dir"));
  }

  TempFolder drive_;
  // The working directory for runs started outside the drive.
  TempFolder elsewhere_;
};

TEST_F(DriveTest, AMappedDriveHoldsEveryNameOfTheRun) {
  const std::string root = drive_.path().string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string drives;
  };
  // /nowhere stands for a folder that must not matter. As D: it is not used by any name of the
  // run; as C: in the last row it would leave the configuration unfound if the environment won
  // over the option.
  const Row kRows[] = {
      {"option", {"--drive", "C=" + root, "C:\\BBS\\KORVANTE.CFG"}, ""},
      {"option with =, lower-case letter",
       {"--drive=c=" + root, "C:\\BBS\\KORVANTE.CFG"},
       ""},
      {"environment", {"C:\\BBS\\KORVANTE.CFG"}, "D=/nowhere;C=" + root},
      {"option over the environment",
       {"--drive", "C=" + root, "C:\\BBS\\KORVANTE.CFG"},
       "C=/nowhere"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Puts the counts back to their start, or the second row would find 00037 and make it 00044.
    // Writing the list anew also gives it a new last-write time, so the run history takes it for a
    // new list rather than one already applied.
    SetUp();
    RunOptions options;
    if (!row.drives.empty()) {
      options.environment = {{"KORVANTE_DRIVES", row.drives}};
    }
    const RunResult result = RunKorvante(elsewhere_.path(), row.args, options);
    ASSERT_EQ(0, result.exit_status) << result.err;
    ExpectStamped();
    // A name resolved against the working directory instead of the drive would leave its file
    // here.
    EXPECT_TRUE(fs::is_empty(elsewhere_.path()));
    EXPECT_FALSE(fs::exists(drive_ / "bbs/DLLIST.$$$"));
  }
}

TEST_F(DriveTest, WithoutAMappingTheLetterIsDropped) {
  const RunResult result =
      RunKorvante(elsewhere_.path(), {"C:\\BBS\\KORVANTE.CFG"});
  // Status 2 is the one for a configuration that is not found. The message still shows the name as
  // typed, with its C:.
  EXPECT_EQ(2, result.exit_status);
  EXPECT_EQ(std::string(kCrLf) +
                " ERROR! Configuration File C:\\BBS\\KORVANTE.CFG Not Found! " +
                kCrLf,
            result.out);
}

// "C:NAME" is relative to the current directory inside the drive's folder
// and to the drive's folder from outside it.
TEST_F(DriveTest, DriveRelativeNames) {
  const std::string mapping = "C=" + drive_.path().string();
  // Both folders get the same configuration and list, so the run can start whichever way it
  // resolves the names. Which DIR9.DIR it stamps is then what tells the two readings apart.
  for (const char* at : {"", "bbs/"}) {
    WriteFile(drive_ / (std::string(at) + "korvante.cfg"),
              Config("C:DIR9.DIR", "C:L.TXT"));
    WriteFile(drive_ / (std::string(at) + "l.txt"), "A.ZIP,5\r\n");
  }
  struct Row {
    const char* name;
    fs::path cwd;
    const char* stamped;    // the DIR9.DIR the run must open
    const char* untouched;  // the other one
  };
  const Row kRows[] = {
      {"outside", elsewhere_.path(), "dir9.dir", "bbs/dir9.dir"},
      {"inside", drive_.path() / "bbs", "bbs/dir9.dir", "dir9.dir"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Both files are reset for each row, because the one stamped in the first row is the one that
    // must stay untouched in the second. With 5 in the list, the right file goes from 00001 to
    // 00006.
    WriteFile(drive_ / row.stamped, Line("A.ZIP", "00001"));
    WriteFile(drive_ / row.untouched, Line("A.ZIP", "00001"));
    const RunResult result =
        RunKorvante(row.cwd, {"--drive", mapping, "C:KORVANTE.CFG"});
    ASSERT_EQ(0, result.exit_status) << result.err;
    EXPECT_EQ(Line("A.ZIP", "00006"), ReadFile(drive_ / row.stamped));
    EXPECT_EQ(Line("A.ZIP", "00001"), ReadFile(drive_ / row.untouched));
  }
}

}  // namespace
}  // namespace korvante_test
