#include "update/chain.h"

#include <gtest/gtest.h>

#include <string>

#include "run_korvante.h"
#include "textio/record_file.h"
#include "textio/run_error.h"

namespace update {
namespace {

using korvante_test::ReadFile;
using korvante_test::TempFolder;
using korvante_test::WriteFile;

TEST(ChainedNameTest, TextBetweenTheFirstMarkerAndTheFirstParenthesisAfterIt) {
  struct Row { const char* line; const char* want; };
  const Row kRows[] = {
      {" Files CH(DIR2.DIR) more", "DIR2.DIR"},
      {"CH()", ""},
      {"CH(DIR2.DIR", ""},
      {") CH(A) CH(B)", "A"},
      {"ch(DIR2.DIR)", ""},
      {"CH(C:\\BBS\\D (2).DIR)", "C:\\BBS\\D (2"},
      {"", ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(row.want, ChainedName(row.line));
  }
}

// The directory file changes between the pass and the replacement, as when
// the board adds an upload line meanwhile.
TEST(RunChainTest, DirectoryChangedDuringThePassIsLeftAlone) {
  TempFolder folder;
  const std::string line = std::string("A.ZIP").append(74, ' ') + "00001xyz\r\n";
  const std::string upload = std::string("NEW.ZIP").append(72, ' ') + "00000xyz\r\n";
  WriteFile(folder / "DIR1.DIR", line);
  WriteFile(folder / "DLLIST.TXT", "A.ZIP,5\r\n");
  run::RunConfig config;
  config.ConfigFile = (folder / "KORVANTE.CFG").string();
  WriteFile(config.ConfigFile, "unused");
  config.InputFile = (folder / "DIR1.DIR").string();
  config.DescWidth = 46;
  config.DLList = (folder / "DLLIST.TXT").string();
  config.OutputFile = "NONE.OUT";
  config.RecordLength = 89;
  config.InPlace = 1;
  bool called = false;
  auto append_upload = [&](const std::string&) {
    called = true;
    WriteFile(folder / "DIR1.DIR", line + upload);
  };
  EXPECT_THROW(RunChain(config, append_upload), textio::RunError);
  textio::CloseAllChannels();
  EXPECT_TRUE(called);
  EXPECT_EQ(line + upload, ReadFile(folder / "DIR1.DIR"));
  EXPECT_FALSE(std::filesystem::exists(folder / "DIR1.$$$"));
}

}  // namespace
}  // namespace update
