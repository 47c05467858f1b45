#include "update/chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dosfile/run_files.h"
#include "support/board.h"
#include "support/temp_folder.h"
#include "textio/record_file.h"
#include "textio/run_error.h"

namespace update {
namespace {

using testing_support::Line;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

TEST(ChainedNameTest, TextBetweenTheFirstMarkerAndTheFirstParenthesisAfterIt) {
  struct Row {
    const char* line;
    const char* want;
  };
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

// An in-place run over DIR1.DIR of `folder` with a list giving A.ZIP 5.
update::RunConfig InPlaceConfig(const TempFolder& folder) {
  WriteFile(folder / "DLLIST.TXT", "A.ZIP,5\r\n");
  update::RunConfig config;
  config.ConfigFile = (folder / "KORVANTE.CFG").string();
  WriteFile(config.ConfigFile, "unused");
  config.InputFile = (folder / "DIR1.DIR").string();
  config.DescWidth = 46;
  config.DLList = (folder / "DLLIST.TXT").string();
  config.OutputFile = "NONE.OUT";
  config.RecordLength = 89;
  config.InPlace = 1;
  return config;
}

// The directory file changes between the pass and the replacement, as when
// the board adds an upload line meanwhile.
TEST(RunChainTest, DirectoryChangedDuringThePassIsLeftAlone) {
  TempFolder folder;
  const std::string line = Line("A.ZIP", "00001");
  const std::string upload = Line("NEW.ZIP");
  WriteFile(folder / "DIR1.DIR", line);
  update::RunConfig config = InPlaceConfig(folder);
  bool called = false;
  auto append_upload = [&](const std::string&) {
    called = true;
    WriteFile(folder / "DIR1.DIR", line + upload);
  };
  EXPECT_THROW(RunChain(config, append_upload), textio::RunError);
  textio::CloseAllChannels();
  dosfile::RemoveRunFiles();
  EXPECT_TRUE(called);
  EXPECT_EQ(line + upload, ReadFile(folder / "DIR1.DIR"));
  EXPECT_FALSE(std::filesystem::exists(folder / "DIR1.$$$"));
}

TEST(RunChainTest, DirectoryRemovedDuringThePassKeepsNoTemporaryFile) {
  TempFolder folder;
  const std::string line = Line("A.ZIP", "00001");
  WriteFile(folder / "DIR1.DIR", line);
  update::RunConfig config = InPlaceConfig(folder);
  auto move_away = [&](const std::string&) {
    std::filesystem::rename(folder / "DIR1.DIR", folder / "MOVED.DIR");
  };
  EXPECT_THROW(RunChain(config, move_away), textio::RunError);
  textio::CloseAllChannels();
  dosfile::RemoveRunFiles();
  EXPECT_EQ(line, ReadFile(folder / "MOVED.DIR"));
  EXPECT_FALSE(std::filesystem::exists(folder / "DIR1.$$$"));
}

// The replaced directory bears the time the updated copy had, not a time of
// its own.
TEST(RunChainTest, ReplacedDirectoryKeepsTheCopysLastWriteTime) {
  TempFolder folder;
  const std::string line = Line("A.ZIP", "00001");
  WriteFile(folder / "DIR1.DIR", line);
  update::RunConfig config = InPlaceConfig(folder);
  std::filesystem::file_time_type copy_time;
  auto note_copy_time = [&](const std::string&) {
    copy_time = std::filesystem::last_write_time(folder / "DIR1.$$$");
  };
  RunChain(config, note_copy_time);
  EXPECT_EQ(copy_time, std::filesystem::last_write_time(folder / "DIR1.DIR"));
  EXPECT_EQ(Line("A.ZIP", "00006"), ReadFile(folder / "DIR1.DIR"));
}

}  // namespace
}  // namespace update
