// --convert end to end, on a chained board laid out as the board software
// writes it at its default description width 40: each file gains the count
// column exactly as copy mode gives it, the chain is replaced all or
// nothing, a file that has its column already is left alone, and the board
// then runs in place with the same configuration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"
#include "support/run_korvante.h"

namespace korvante_test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyLength = 76;  // width 40 + 36: no count column
constexpr std::size_t kLength = 81;      // with it

std::string Body(std::string_view name, std::string_view description) {
  return Pad(name, 13) + "   148223 02-11-94  " + Pad(description, 40);
}

// A file line without the count column, then its category code.
std::string CopyFileLine(std::string_view name, std::string_view description,
                         std::string_view category = "1") {
  return Pad(Body(name, description) + std::string(category), kCopyLength) +
         kCrLf;
}

// The same line with its count column.
std::string FileLine(std::string_view name, std::string_view count,
                     std::string_view description,
                     std::string_view category = "1") {
  return Pad(Body(name, description) + Pad(count, 5) + std::string(category),
             kLength) +
         kCrLf;
}

std::string BoardHeader(std::string_view words, std::size_t length) {
  return Pad("\\FMS " + std::string(words), length) + kCrLf;
}

std::string Extended(std::string_view text, std::size_t length) {
  return Pad(std::string(33, ' ') + std::string(text), length) + kCrLf;
}

// Lines of the copy-mode layout that are no file lines, with "    ." where
// the count column goes.
std::string NoCount(const std::string& copy_line) {
  return copy_line.substr(0, 73) + "    ." + copy_line.substr(73);
}

const std::string kList =
    "ARCPAK25.ZIP,3\r\nSYSOPKIT.ZIP,2\r\nDOOM.ZIP,7\r\nGONE.ZIP,1\r\n";

// The three files of the board before the conversion.
std::vector<std::string> OldChain() {
  const std::string comment =
      Pad("\\ Older versions: ask the sysop", kCopyLength) + kCrLf;
  const std::string free_text =
      Pad("*  Games need a VGA card", kCopyLength) + kCrLf;
  return {BoardHeader("TOP CH(DIR2.DIR)", kCopyLength) +
              CopyFileLine("ARCPAK25.ZIP", "ArcPak 2.5, the archiver") +
              Extended("| needs 512K", kCopyLength) +
              CopyFileLine("DSKCHK31.ZIP", "Disk checker", "12") + comment +
              CopyFileLine("MEMMAP.ZIP", "Memory map"),
          BoardHeader("NOSORT CH(DIR3.DIR)", kCopyLength) +
              CopyFileLine("=SYSOPKIT.ZIP", "5 Sysop tools") + free_text +
              CopyFileLine("DOOM.ZIP", "Doom shareware", "***"),
          BoardHeader("TOP", kCopyLength) +
              CopyFileLine("TETRIS.ZIP", "Falling blocks") +
              CopyFileLine("DOOM.ZIP", "Doom again") + "\x1A"};
}

Files BoardWith(const std::vector<std::string>& directories,
                std::string_view width = "40") {
  Files board = BoardOf(directories, kList);
  board["KORVANTE.CFG"] = Config("DIR1.DIR", "DLLIST.TXT", "DIR1.NEW", width);
  return board;
}

// What copy mode makes of `directory` with kList.
std::string CopyModeOutput(const std::string& directory) {
  TempFolder folder;
  Lay(folder,
      {{"FILES.DIR", directory},
       {"DLLIST.TXT", kList},
       {"COPY.CFG", Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW", "40")}});
  const RunResult result = RunKorvante(folder.path(), {"COPY.CFG"});
  EXPECT_EQ(0, result.exit_status) << result.err;
  return ReadFile(folder / "FILES.NEW");
}

std::vector<std::string> CopyModeChain() {
  std::vector<std::string> converted;
  for (const std::string& directory : OldChain()) {
    converted.push_back(CopyModeOutput(directory));
  }
  return converted;
}

ino_t Inode(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(0, stat(path.c_str(), &status)) << path;
  return status.st_ino;
}

const std::string kWidthNow =
    "; the board's description width is now 45: set it in the board "
    "software, then run korvante without --convert\r\n";

TEST(ConvertTest, AChainOfThreeIsConvertedInOneRunAsCopyModeConvertsEach) {
  const std::vector<std::string> old_chain = OldChain();
  const std::vector<std::string> want = CopyModeChain();
  // Copy mode itself, on the first file: the header kept whole with five
  // blanks before its end, counts stamped, "    ." on the other lines.
  const std::string header =
      Pad("\\FMS TOP CH(DIR2.DIR)", kCopyLength) + "     " + kCrLf;
  ASSERT_EQ(header +
                FileLine("ARCPAK25.ZIP", "00003", "ArcPak 2.5, the archiver") +
                NoCount(Extended("| needs 512K", kCopyLength)) +
                FileLine("DSKCHK31.ZIP", "00000", "Disk checker", "12") +
                NoCount(Pad("\\ Older versions: ask the sysop", kCopyLength) +
                        kCrLf) +
                FileLine("MEMMAP.ZIP", "00000", "Memory map"),
            want[0]);

  TempFolder folder;
  const Files board = BoardWith(old_chain);
  Lay(folder, board);
  const RunResult result = RunKorvante(folder.path(), {"--convert"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ("", result.err);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string name = "DIR" + std::to_string(i + 1) + ".DIR";
    EXPECT_EQ(want[i], ReadFile(folder / name)) << name;
  }
  EXPECT_NE(std::string::npos,
            result.out.find("converted: DIR1.DIR, DIR2.DIR, DIR3.DIR\r\n"
                            "converted 3 files" +
                            kWidthNow))
      << result.out;
  // The board's files and the run history the conversion is recorded in.
  EXPECT_TRUE(fs::exists(folder / "KORVANTE.HST"));
  EXPECT_EQ(board.size() + 1, folder.Snapshot().size()) << "files left behind";
  EXPECT_FALSE(fs::exists(folder / "DIR1.NEW")) << "line 4 was used";

  // The next night, the same configuration in place: the counts add up.
  WriteFile(folder / "DLLIST.TXT",
            "ARCPAK25.ZIP,10\r\nDOOM.ZIP,1\r\nMEMMAP.ZIP,4\r\n");
  const RunResult next = RunKorvante(folder.path(), {"--report"});
  ASSERT_EQ(0, next.exit_status) << next.err;
  const std::string dir1 = ReadFile(folder / "DIR1.DIR");
  EXPECT_EQ(FileLine("ARCPAK25.ZIP", "00013", "ArcPak 2.5, the archiver"),
            dir1.substr(kLength + 2, kLength + 2));
  EXPECT_NE(std::string::npos,
            dir1.find(FileLine("MEMMAP.ZIP", "00004", "Memory map")));
  EXPECT_NE(std::string::npos,
            ReadFile(folder / "DIR2.DIR")
                .find(FileLine("DOOM.ZIP", "00008", "Doom shareware", "***")));
  EXPECT_NE(std::string::npos,
            ReadFile(folder / "DIR3.DIR")
                .find(FileLine("DOOM.ZIP", "00008", "Doom again")));
  EXPECT_NE(std::string::npos, next.out.find("DIR3.DIR: 1 line stamped\r\n"))
      << next.out;
}

// A board half converted by hand: its first file has its count column (and
// an upload the board added since, its count column blank). One run
// finishes it and leaves that file as it is, not even replaced.
TEST(ConvertTest, AFileConvertedAlreadyIsLeftAsItIs) {
  const std::vector<std::string> want = CopyModeChain();
  std::vector<std::string> half = OldChain();
  half[0] = want[0] + FileLine("NEWGAME.ZIP", "     ", "New upload");
  TempFolder folder;
  const Files board = BoardWith(half);
  Lay(folder, board);
  const ino_t first = Inode(folder / "DIR1.DIR");
  const RunResult result = RunKorvante(folder.path(), {"--convert"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  EXPECT_EQ(half[0], ReadFile(folder / "DIR1.DIR"));
  EXPECT_EQ(first, Inode(folder / "DIR1.DIR")) << "DIR1.DIR was replaced";
  EXPECT_EQ(want[1], ReadFile(folder / "DIR2.DIR"));
  EXPECT_EQ(want[2], ReadFile(folder / "DIR3.DIR"));
  EXPECT_NE(std::string::npos,
            result.out.find("converted: DIR2.DIR, DIR3.DIR\r\n"
                            "found converted, left as they are: DIR1.DIR\r\n"
                            "converted 2 files" +
                            kWidthNow))
      << result.out;
  EXPECT_EQ(board.size() + 1, folder.Snapshot().size()) << "files left behind";

  // Run again: every file has its column, which is no error, and nothing
  // is recorded.
  const Files done = {{"DIR1.DIR", ReadFile(folder / "DIR1.DIR")},
                      {"DIR2.DIR", ReadFile(folder / "DIR2.DIR")},
                      {"DIR3.DIR", ReadFile(folder / "DIR3.DIR")}};
  const RunResult again = RunKorvante(folder.path(), {"--convert"});
  EXPECT_EQ(0, again.exit_status) << again.err;
  EXPECT_EQ("", again.err);
  EXPECT_NE(std::string::npos,
            again.out.find("nothing to convert: every directory file of the "
                           "chain has its count column (DIR1.DIR, DIR2.DIR, "
                           "DIR3.DIR); run korvante without --convert\r\n"))
      << again.out;
  for (const auto& [name, bytes] : done) {
    EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
  }
  EXPECT_EQ(board.size() + 1, folder.Snapshot().size()) << "files left behind";
}

TEST(ConvertTest, DryRunChangesNothing) {
  TempFolder folder;
  const Files board = BoardWith(OldChain());
  Lay(folder, board);
  const RunResult result =
      RunKorvante(folder.path(), {"--convert", "--dry-run"});
  ASSERT_EQ(0, result.exit_status) << result.err;
  for (const auto& [name, bytes] : board) {
    EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
  }
  EXPECT_EQ(board.size(), folder.Snapshot().size()) << "files left behind";
  EXPECT_NE(
      std::string::npos,
      result.out.find(
          "DIR1.DIR: 1 line would be stamped\r\nARCPAK25.ZIP  -> 00003\r\n"))
      << result.out;
  EXPECT_NE(std::string::npos,
            result.out.find("would convert: DIR1.DIR, DIR2.DIR, DIR3.DIR\r\n"
                            "would convert 3 files; nothing was replaced\r\n"))
      << result.out;
}

// A file whose lines fit no conversion refuses the whole run with the
// width messages, wherever in the chain it is; so does one at copy mode's
// length that has counts, and one at the in-place length whose column
// holds text. A width past what the board reads is said on stderr.
TEST(ConvertTest, EachFilesOwnLengthDecides) {
  const std::vector<std::string> old_chain = OldChain();
  const std::string fits = " (the width is line 2 of KORVANTE.CFG)\n";
  struct Row {
    const char* name;
    std::vector<std::string> chain;
    std::string width;
    int status;
    std::string err;
  };
  std::string counted_early = BoardHeader("TOP", kCopyLength);
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
    counted_early +=
        Pad(Body(name, "").substr(0, 68) + "00012" + "1", kCopyLength) + kCrLf;
  }
  std::vector<Row> rows = {
      {"a chained file of another length",
       {old_chain[0],
        BoardHeader("CH(DIR3.DIR)", 78) + Pad("GAME.ZIP", 78) + kCrLf,
        old_chain[2]},
       "40",
       1,
       "korvante: columns: DIR2.DIR: lines of 78 bytes do not fit width 40; "
       "they fit width 37 in place, 42 in copy mode" +
           fits},
      {"a chained file at copy mode's length that has counts",
       {old_chain[0], old_chain[1], counted_early},
       "40",
       1,
       "korvante: DIR3.DIR already has a count column (columns 69-73): in "
       "place its width is 35 (line 2 of KORVANTE.CFG is the board's "
       "description width less 5)\n"},
      {"a file at the in-place length whose column holds text",
       {old_chain[0], old_chain[1],
        BoardHeader("TOP", kLength) +
            FileLine("TETRIS.ZIP", " 1.23", "Falling blocks") +
            FileLine("DOOM.ZIP", "  ABC", "Doom again")},
       "40",
       1,
       "korvante: columns: DIR3.DIR: at width 40 the count column holds text "
       "on 2 file lines and a count on 0 (TETRIS.ZIP: \" 1.23\"): lines of 81 "
       "bytes fit width 40 in place, 45 in copy mode" +
           fits},
      {"a width past what the board reads",
       {Header("Files CH(DIR2.DIR)", 82) + CopyLine("ARCPAK25.ZIP"),
        Header("Files", 82) + CopyLine("DOOM.ZIP")},
       "46",
       0,
       "korvante: DIR1.DIR: a width of 46 gives descriptions of 51 characters "
       "with the count column; the board software reads description widths "
       "up to 46 only (a width of 41 or less)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const Files board = BoardWith(row.chain, row.width);
    Lay(folder, board);
    const RunResult result = RunKorvante(folder.path(), {"--convert"});
    EXPECT_EQ(row.status, result.exit_status);
    EXPECT_EQ(row.err, result.err);
    // A run that converted is recorded in the run history.
    EXPECT_EQ(board.size() + (row.status == 0 ? 1 : 0),
              folder.Snapshot().size())
        << "files left behind";
    if (row.status == 0) continue;
    for (const auto& [name, bytes] : board) {
      EXPECT_EQ(bytes, ReadFile(folder / name)) << name;
    }
  }
}

// Every file of the board is wholly as `old_files` or as `new_files` has it.
void ExpectOldOrNew(const TempFolder& folder, const Files& old_files,
                    const Files& new_files) {
  for (const auto& [name, old_bytes] : old_files) {
    const std::string now = ReadFile(folder / name);
    EXPECT_TRUE(now == old_bytes || now == new_files.at(name))
        << name << " is neither as it was nor as converted (" << now.size()
        << " bytes)";
  }
}

// A failure at each call of each step, the replacement's included: a run
// that completed converted the whole board, one that did not left every
// file as it was and none of its own files behind. The first file is
// converted already, so that it must stay as it is either way.
TEST(ConvertTest, InjectedFailureLeavesEveryFileWhollyOldOrNew) {
  std::vector<std::string> half = OldChain();
  const std::vector<std::string> want = CopyModeChain();
  half[0] = want[0];
  const Files board = BoardWith(half);
  const Files converted = BoardWith(want);
  for (const char* point : {"write", "flush", "rename", "folder", "link",
                            "open", "resolve", "check"}) {
    int failed_runs = 0;
    int incomplete_runs = 0;
    for (int call = 1; call <= 40; ++call) {
      const std::string fault = std::string(point) + ":" + std::to_string(call);
      SCOPED_TRACE(fault);
      TempFolder folder;
      Lay(folder, board);
      RunOptions options;
      options.fault = fault;
      const RunResult result =
          RunKorvante(folder.path(), {"--convert"}, options);
      // Status 3: the board was converted, something after the renames
      // failed; the run is recorded all the same.
      const bool converted_board =
          result.exit_status == 0 || result.exit_status == 3;
      if (converted_board) {
        if (result.exit_status == 3) ++incomplete_runs;
        ExpectOldOrNew(folder, converted, converted);
        // A run not recorded keeps its journal; the next run records it.
        if (result.err.find("so that the next run records it") !=
            std::string::npos) {
          const RunResult next = RunKorvante(folder.path(), {"--convert"});
          EXPECT_EQ(0, next.exit_status) << next.err;
          ExpectOldOrNew(folder, converted, converted);
        }
      } else {
        ++failed_runs;
        EXPECT_EQ(1, result.exit_status);
        EXPECT_EQ(0u, result.err.rfind("korvante: ", 0)) << result.err;
        ExpectOldOrNew(folder, board, board);
      }
      EXPECT_EQ(board.size() + (converted_board ? 1 : 0),
                folder.Snapshot().size())
          << "files left behind";
      if (::testing::Test::HasFailure()) return;
    }
    // A failed folder flush after the renames undoes nothing, but the
    // status says so; only the first, the journal's, refuses the run.
    if (std::string(point) == "folder") {
      EXPECT_EQ(1, failed_runs);
      EXPECT_GT(incomplete_runs, 0);
    } else {
      EXPECT_GT(failed_runs, 0) << point;
    }
  }
}

}  // namespace
}  // namespace korvante_test
