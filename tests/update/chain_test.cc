#include "update/chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/clean_run_state.h"
#include "textio/run_error.h"
#include "update/directory_line.h"
#include "update/run_report.h"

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

// A pass takes the usual lines straight from its windows and leaves every
// other line to its steps line by line, which are also the only steps when
// a report is kept. Both must give the same files, notices and refusals on
// boards of every kind of line, long enough to span several windows.
class UsualLinesTest : public testing_support::CleanRunStateTest {
 protected:
  struct Outcome {
    std::string error;
    std::string board;  // the directory file, or copy mode's output
    std::vector<std::string> notices;
  };

  Outcome Run(const std::string& folder, const std::string& board,
              const std::string& list, bool in_place, bool with_report) {
    const std::filesystem::path at = folder_ / folder;
    std::filesystem::remove_all(at);
    std::filesystem::create_directory(at);
    WriteFile(at / "DIR1.DIR", board);
    WriteFile(at / "DLLIST.TXT", list);
    RunConfig config;
    config.ConfigFile = (at / "KORVANTE.CFG").string();
    WriteFile(config.ConfigFile, "unused");
    config.InputFile = (at / "DIR1.DIR").string();
    config.DescWidth = 46;
    config.DLList = (at / "DLLIST.TXT").string();
    config.OutputFile = in_place ? "NONE" : (at / "OUT.DIR").string();
    config.RecordLength = static_cast<std::int16_t>(board.find('\n') + 1);
    config.InPlace = in_place ? 1 : 0;
    RunReport report(true);
    if (with_report) config.report = &report;
    Outcome outcome;
    try {
      RunChain(config);
    } catch (const textio::RunError& error) {
      outcome.error = error.what();
    }
    EndTheRun();
    const std::filesystem::path result =
        at / (in_place ? "DIR1.DIR" : "OUT.DIR");
    if (std::filesystem::exists(result)) outcome.board = ReadFile(result);
    outcome.notices = config.notices;
    return outcome;
  }
};

TEST_F(UsualLinesTest, GiveWhatTheStepsLineByLineGive) {
  std::mt19937 random(24);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const kCounts[] = {"00012", "     ", " DOS5", "    .",
                                 "00090", "   12", "1.5  ", "07.00"};
  int stamped[2] = {0, 0};
  for (int round = 0; round < 32; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool in_place = round % 2 == 0;
    // Most rounds are usual boards with a few odd lines; some end in a
    // tail, a broken line or a count that does not fit.
    const int odd_share = pick(0, 3) == 0 ? 2 : 50;
    const bool big_counts = pick(0, 3) == 0;
    std::string board;
    std::string list;
    for (int i = 0; i < 6000; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      std::string line = in_place ? Line(name, kCounts[pick(0, 1)])
                                  : testing_support::CopyLine(name);
      if (pick(0, odd_share) == 0) {
        switch (pick(0, 5)) {
          case 0:
            line[0] = ' ';
            break;
          case 1:
            line[0] = '\\';
            break;
          case 2:
            line[0] = '*';
            break;
          case 3:
            line[0] = '=';
            break;
          case 4:
            if (in_place) line.replace(79, 5, kCounts[pick(0, 7)]);
            break;
          default:
            line.replace(75, 5, "TEXT!");
        }
      }
      board += line;
      if (pick(0, 4) != 0) {
        const int listed =
            big_counts && pick(0, 2000) == 0 ? 99990 : pick(0, 40);
        list += (line[0] == '=' ? name.substr(1) : name) + "," +
                std::to_string(listed) + "\r\n";
      }
    }
    switch (pick(0, 7)) {
      case 0:
        board += "\x1A\x1A\x1A";
        break;
      case 1:
        board.resize(board.size() - 2);
        break;
      case 2:
        board[board.size() / 2] = '\n';
        break;
      case 3:
        board[board.size() / 3] = '\x1A';
        break;
      default:
        break;
    }
    const Outcome steps = Run("board", board, list, in_place, true);
    const Outcome usual = Run("board", board, list, in_place, false);
    EXPECT_EQ(steps.error, usual.error);
    EXPECT_EQ(steps.notices, usual.notices);
    EXPECT_TRUE(steps.board == usual.board) << "the files differ";
    if (steps.error.empty()) ++stamped[in_place ? 1 : 0];
  }
  // The boards must not all be refused: most are stamped in both modes.
  EXPECT_GE(stamped[0], 6);
  EXPECT_GE(stamped[1], 6);
}

}  // namespace
}  // namespace update
