// A run that cannot start: the screen as the DOS version showed it on
// standard output, and beside it one line on standard error that says where
// the missing file was looked for and why it may not be there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

// Takes the name in capitals, as the screen shows it: the row that passes nightly.cfg expects
// NIGHTLY.CFG here. A blank stands between the exclamation mark and the closing CR LF.
std::string ConfigScreen(const std::string& name) {
  return std::string(kCrLf) + " ERROR! Configuration File " + name +
         " Not Found! " + kCrLf;
}

// Differs from the configuration screen just in the word DATA; the rows use it when the
// configuration was read but the download list it names is missing.
std::string DataScreen(const std::string& name) {
  return std::string(kCrLf) + " ERROR! DATA File " + name + " Not Found! " +
         kCrLf;
}

TEST(StartFailuresTest, SayWhereTheFileWasLookedForAndWhy) {
  TempFolder folder;
  // Serves the row that passes "sub": the name is looked up as SUB and finds a folder where a file
  // is needed. It stays for the other rows, which do not name it.
  fs::create_directory(folder / "SUB");
  // The current folder as the run sees it: links in the temporary folder's
  // path resolved.
  const std::string here = fs::canonical(folder.path()).string();
  // Goes into the rows whose name has no drive or root and where nothing of that name exists; the
  // SUB row leaves it out, since there the name was found.
  const std::string relative =
      "names are relative to the current folder " + here;
  // Expected when neither an argument nor a KORVANTE.CFG is given. A named configuration that is
  // missing gets the ERROR! screen instead.
  const std::string usage =
      std::string(kCrLf) +
      "KORVANTE v1.1 * RBBS/Vexo FMS Manager (c) KORVANTE contributors" +
      kCrLf + "USEAGE:" + kCrLf +
      "KORVANTE filename.ext      (filename.ext = KORVANTE config file)" +
      kCrLf;
  struct Row {
    const char* name;
    // Several words make one configuration name, joined by a blank: KORVANTE.CFG and --report are
    // looked up as "KORVANTE.CFG --REPORT", although KORVANTE.CFG itself is there.
    std::vector<std::string> args;
    std::string config;  // KORVANTE.CFG, none when empty
    std::string drives;  // KORVANTE_DRIVES, unset when empty
    std::string out;
    std::string err;
  };
  // The last row's name ends in a blank, so standard error puts it in quotes, while the path after
  // it stays bare and shows two blanks before the bracket.
  const Row kRows[] = {
      {"run from the wrong folder",
       {},
       "",
       "",
       usage,
       "korvante: configuration file: KORVANTE.CFG: not found at " + here +
           "/KORVANTE.CFG (" + relative + ")\n"},
      {"named configuration missing",
       {"nightly.cfg"},
       "",
       "",
       ConfigScreen("NIGHTLY.CFG"),
       "korvante: configuration file: NIGHTLY.CFG: not found at " + here +
           "/NIGHTLY.CFG (" + relative + ")\n"},
      {"option after the configuration name",
       {"KORVANTE.CFG", "--report"},
       Config("DIR1.DIR", "NONE"),
       "",
       ConfigScreen("KORVANTE.CFG --REPORT"),
       "korvante: configuration file: KORVANTE.CFG --REPORT: not found at " +
           here +
           "/KORVANTE.CFG --REPORT (options come before the "
           "configuration name; " +
           relative + ")\n"},
      {"a folder of that name",
       {"sub"},
       "",
       "",
       ConfigScreen("SUB"),
       "korvante: configuration file: SUB: not found at " + here +
           "/SUB (what is there is not a file)\n"},
      {"download list missing",
       {},
       Config("DIR1.DIR", "DLLIST.TXT"),
       "",
       DataScreen("DLLIST.TXT"),
       "korvante: download list: DLLIST.TXT: not found at " + here +
           "/DLLIST.TXT (" + relative + ")\n"},
      {"download list in a folder that is not there",
       {},
       Config("DIR1.DIR", "LISTS/DL.TXT"),
       "",
       DataScreen("LISTS/DL.TXT"),
       "korvante: download list: LISTS/DL.TXT: not found at " + here +
           "/LISTS/DL.TXT (there is no folder " + here + "/LISTS; " + relative +
           ")\n"},
      {"drive letter that nothing maps",
       {},
       Config("DIR1.DIR", "C:\\KV-NO-SUCH\\DLLIST.TXT"),
       "",
       DataScreen("C:\\KV-NO-SUCH\\DLLIST.TXT"),
       "korvante: download list: C:\\KV-NO-SUCH\\DLLIST.TXT: not found at "
       "/KV-NO-SUCH/DLLIST.TXT (no --drive or KORVANTE_DRIVES maps drive C:, "
       "so the letter is dropped; there is no folder /KV-NO-SUCH)\n"},
      {"drive mapped to a folder that is not there",
       {"C:\\KORVANTE.CFG"},
       "",
       "C=/kv-no-such",
       ConfigScreen("C:\\KORVANTE.CFG"),
       "korvante: configuration file: C:\\KORVANTE.CFG: not found at "
       "/kv-no-such/KORVANTE.CFG (drive C: is mapped to /kv-no-such, which "
       "is not a folder)\n"},
      {"name ending in a blank",
       {"--", "nightly.cfg "},
       "",
       "",
       ConfigScreen("NIGHTLY.CFG "),
       "korvante: configuration file: \"NIGHTLY.CFG \": not found at " + here +
           "/NIGHTLY.CFG  (" + relative + ")\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The rows share one folder, so the configuration of the row before must go first. Removing a
    // file that is not there is no error, which the first row relies on.
    fs::remove(folder / "KORVANTE.CFG");
    if (!row.config.empty()) WriteFile(folder / "KORVANTE.CFG", row.config);
    // Taken after the configuration is written, so a difference later can come from the run alone.
    const auto before = folder.Snapshot();
    RunOptions options;
    // RunKorvante clears KORVANTE_DRIVES in the child, so a row without drives runs with it unset,
    // not set to an empty text.
    if (!row.drives.empty()) {
      options.environment = {{"KORVANTE_DRIVES", row.drives}};
    }
    const RunResult result = RunKorvante(folder.path(), row.args, options);
    EXPECT_EQ(2, result.exit_status);
    // Each stream is compared whole, so a message that moved to the other stream or appeared on
    // both fails the row.
    EXPECT_EQ(row.out, result.out);
    EXPECT_EQ(row.err, result.err);
    EXPECT_EQ(before, folder.Snapshot());
  }
}

// A --drive folder that is not there is a typing error, refused before
// anything is looked up; the environment may name drives a run does not use.
TEST(StartFailuresTest, ADriveOptionNeedsItsFolder) {
  TempFolder folder;
  // A complete board that could run: the second run below uses it unchanged and ends with 0, so
  // the refusal can come from the option alone.
  Lay(folder, {{"KORVANTE.CFG", Config("DIR1.DIR", "NONE")},
               {"DIR1.DIR", Line("A.ZIP")}});
  const RunResult refused =
      RunKorvante(folder.path(), {"--drive", "C=/kv-no-such"});
  EXPECT_EQ(2, refused.exit_status);
  // No DOS screen here, unlike a missing file: a refused option speaks on standard error alone.
  EXPECT_EQ("", refused.out);
  EXPECT_EQ(
      "korvante: option --drive C=/kv-no-such: there is no folder "
      "/kv-no-such\n",
      refused.err);

  RunOptions options;
  // No name on this board has a drive letter, so the missing folder behind D: is never needed and
  // must not even bring a warning.
  options.environment = {{"KORVANTE_DRIVES", "D=/kv-no-such"}};
  const RunResult unused = RunKorvante(folder.path(), {}, options);
  EXPECT_EQ(0, unused.exit_status) << unused.err;
  EXPECT_EQ("", unused.err);
}

}  // namespace
}  // namespace korvante_test
