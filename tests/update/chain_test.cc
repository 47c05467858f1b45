#include "update/chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/board.h"
#include "support/clean_run_state.h"
#include "textio/run_error.h"
#include "update/directory_line.h"

namespace update {
namespace {

using testing_support::Line;
using testing_support::ReadFile;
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

// In-place runs over DIR1.DIR of folder_ with a list giving A.ZIP 5.
class RunChainTest : public testing_support::CleanRunStateTest {
 protected:
  // The configuration the entry makes for `first_line` in DIR1.DIR; its
  // record length is that line's, as the entry measures it.
  RunConfig InPlaceConfig(const std::string& first_line) {
    WriteFile(folder_ / "DIR1.DIR", first_line);
    WriteFile(folder_ / "DLLIST.TXT", "A.ZIP,5\r\n");
    RunConfig config;
    config.ConfigFile = (folder_ / "KORVANTE.CFG").string();
    WriteFile(config.ConfigFile, "unused");
    config.InputFile = (folder_ / "DIR1.DIR").string();
    config.DescWidth = 46;
    config.DLList = (folder_ / "DLLIST.TXT").string();
    config.OutputFile = "NONE.OUT";
    config.RecordLength = static_cast<std::int16_t>(first_line.size());
    config.InPlace = IsInPlaceLength(config.RecordLength, config.DescWidth);
    return config;
  }
};

// The directory file changes between the pass and the replacement, as when
// the board adds an upload line meanwhile.
TEST_F(RunChainTest, DirectoryChangedDuringThePassIsLeftAlone) {
  const std::string line = Line("A.ZIP", "00001");
  const std::string upload = Line("NEW.ZIP");
  RunConfig config = InPlaceConfig(line);
  bool called = false;
  auto append_upload = [&](const std::string&) {
    called = true;
    WriteFile(folder_ / "DIR1.DIR", line + upload);
  };
  EXPECT_THROW(RunChain(config, append_upload), textio::RunError);
  EndTheRun();
  EXPECT_TRUE(called);
  EXPECT_EQ(line + upload, ReadFile(folder_ / "DIR1.DIR"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "DIR1.$$$"));
}

TEST_F(RunChainTest, DirectoryRemovedDuringThePassKeepsNoTemporaryFile) {
  const std::string line = Line("A.ZIP", "00001");
  RunConfig config = InPlaceConfig(line);
  auto move_away = [&](const std::string&) {
    std::filesystem::rename(folder_ / "DIR1.DIR", folder_ / "MOVED.DIR");
  };
  EXPECT_THROW(RunChain(config, move_away), textio::RunError);
  EndTheRun();
  EXPECT_EQ(line, ReadFile(folder_ / "MOVED.DIR"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "DIR1.$$$"));
}

// The replaced directory bears the time the updated copy had, not a time of
// its own.
TEST_F(RunChainTest, ReplacedDirectoryKeepsTheCopysLastWriteTime) {
  RunConfig config = InPlaceConfig(Line("A.ZIP", "00001"));
  std::filesystem::file_time_type copy_time;
  auto note_copy_time = [&](const std::string&) {
    copy_time = std::filesystem::last_write_time(folder_ / "DIR1.$$$");
  };
  RunChain(config, note_copy_time);
  EXPECT_EQ(copy_time, std::filesystem::last_write_time(folder_ / "DIR1.DIR"));
  EXPECT_EQ(Line("A.ZIP", "00006"), ReadFile(folder_ / "DIR1.DIR"));
}

}  // namespace
}  // namespace update
