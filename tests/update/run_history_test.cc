/*
 * Checks the history that records which download lists were applied to which directory files. An
 * entry is formatted as one line and parsed back, then a history of several lines is searched for
 * a list by its size, write time and digest. The last test takes those facts from a real list file
 * while its work index is built. SomeEntry supplies the entry that the format and search tests
 * start from.
 */
#include "update/run_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/board.h"
#include "support/temp_folder.h"
#include "textio/record_file.h"
#include "update/work_list.h"

namespace update {
namespace {

using testing_support::Pad;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The last row needs division that rounds down: -1 ns is second -1 plus 999999999 ns. Rounding
// toward zero would give second 0 and a negative fraction.
TEST(RunHistoryTest, ListTimesAreUtcToTheNanosecond) {
  struct Row {
    std::int64_t ns;
    const char* text;
  };
  const Row kRows[] = {
      {0, "1970-01-01T00:00:00.000000000Z"},
      {1798165212123456789, "2026-12-25T02:20:12.123456789Z"},
      {951782400000000001, "2000-02-29T00:00:00.000000001Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.text, UtcTimeText(row.ns));
  }
}

// The digest begins with 4 and ends with d; the search test overwrites one of these places to get
// a different digest, so the new character must differ from the old one.
HistoryEntry SomeEntry() {
  HistoryEntry entry;
  entry.when = "2026-12-25 03:00:12";
  entry.config = "NIGHTLY.CFG";
  entry.first = "C:\\BBS\\DIR1.DIR";
  entry.list = "C:\\BBS\\DLLIST.TXT";
  entry.facts = {18, 1798000000123456789,
                 "40215bf07d5271bb8959bb9b59836f51592e99ea770bc085f9b44d2bf665"
                 "122d"};
  entry.replaced = {"C:\\BBS\\DIR1.DIR", "DIR2.DIR"};
  entry.stamped = 12;
  entry.unmatched_count = 3;
  entry.unmatched = {"X.ZIP", "MY FILE,1", "100%\xE9"};
  return entry;
}

void ExpectSame(const HistoryEntry& want, const HistoryEntry& got) {
  EXPECT_EQ(want.when, got.when);
  EXPECT_EQ(want.config, got.config);
  EXPECT_EQ(want.first, got.first);
  EXPECT_EQ(want.list, got.list);
  EXPECT_EQ(want.facts.size, got.facts.size);
  EXPECT_EQ(want.facts.write_ns, got.facts.write_ns);
  EXPECT_EQ(want.facts.sha256, got.facts.sha256);
  EXPECT_EQ(want.replaced, got.replaced);
  EXPECT_EQ(want.stamped, got.stamped);
  EXPECT_EQ(want.unmatched_count, got.unmatched_count);
  EXPECT_EQ(want.unmatched, got.unmatched);
}

TEST(RunHistoryTest, LineReadsBackAsWrittenWhateverTheNames) {
  const HistoryEntry entry = SomeEntry();
  const std::string line = FormatHistoryLine(entry);
  ASSERT_EQ("\r\n", line.substr(line.size() - 2));
  // One line of printable words: a name's blanks and commas are escaped.
  const std::string text = line.substr(0, line.size() - 2);
  EXPECT_EQ(std::string::npos, text.find_first_of("\r\n\xE9"));
  // The number ahead of the colon is unmatched_count, and bare commas separate the names. The
  // percent sign is escaped as %25, so that a name's own percent cannot be read as the start of an
  // escape.
  EXPECT_NE(std::string::npos,
            text.find(" unmatched=3:X.ZIP,MY%20FILE%2C1,100%25%E9 end"));
  const std::optional<HistoryEntry> read = ParseHistoryLine(text);
  ASSERT_TRUE(read.has_value());
  ExpectSame(entry, *read);
}

// The closing word "end" is what makes a cut visible: without it, a line that lost its last
// characters could pass for one with a shorter final name. The CR LF is taken off first, as the
// parser gets the line without it.
TEST(RunHistoryTest, LineCutShortAnywhereIsNoEntry) {
  const std::string line = FormatHistoryLine(SomeEntry());
  const std::string text = line.substr(0, line.size() - 2);
  for (std::size_t keep = 0; keep < text.size(); ++keep) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(ParseHistoryLine(text.substr(0, keep)).has_value());
  }
  EXPECT_FALSE(ParseHistoryLine("a line of some other program").has_value());
  EXPECT_FALSE(ParseHistoryLine("").has_value());
}

// Two entries fit the list, and the later one must win. The last entry is newer still but has
// another digest, so it must be passed over, as must the two lines that are no entries. The first
// file matches by its name without folder or case; size, write time and digest must all be equal.
TEST(RunHistoryTest, AppliedListIsFoundForItsFirstFileAlone) {
  HistoryEntry early = SomeEntry();
  early.when = "2026-12-24 03:00:12";
  HistoryEntry late = SomeEntry();
  late.when = "2026-12-25 03:00:12";
  HistoryEntry other_list = SomeEntry();
  other_list.facts.sha256[0] = '5';
  other_list.when = "2026-12-26 03:00:12";
  const std::string history =
      FormatHistoryLine(early) + "garbage left by hand\r\n" +
      FormatHistoryLine(late) + "cut sho\r\n" + FormatHistoryLine(other_list);
  const ListFacts facts = SomeEntry().facts;
  struct Row {
    const char* what;
    std::string first;
    ListFacts facts;
    const char* when;  // nullptr: not found
  };
  ListFacts newer = facts;
  newer.write_ns += 1;
  ListFacts longer = facts;
  longer.size += 1;
  ListFacts other = facts;
  other.sha256[63] = '0';
  const Row kRows[] = {
      {"the same", "C:\\BBS\\DIR1.DIR", facts, "2026-12-25 03:00:12"},
      {"named otherwise", "dir1.dir", facts, "2026-12-25 03:00:12"},
      {"another first file", "DIR2.DIR", facts, nullptr},
      {"a newer list", "DIR1.DIR", newer, nullptr},
      {"a longer list", "DIR1.DIR", longer, nullptr},
      {"other bytes", "DIR1.DIR", other, nullptr},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::optional<HistoryEntry> found =
        FindApplied(history, row.first, row.facts);
    // Being an ASSERT, this also ensures that row.when is not null where it is compared with a
    // string below.
    ASSERT_EQ(row.when != nullptr, found.has_value());
    if (found) {
      EXPECT_EQ(row.when, found->when);
    }
  }
}

// The file name gives way to KORVANTE.HST and the folder stays, with a slash before the name
// turned into a backslash. "C:" gets no backslash, since that would name the root instead of the
// drive's current folder.
TEST(RunHistoryTest, HistoryLiesBesideTheFirstDirectoryFile) {
  EXPECT_EQ("KORVANTE.HST", HistoryName("DIR1.DIR"));
  EXPECT_EQ("C:\\BBS\\KORVANTE.HST", HistoryName("C:\\BBS\\DIR1.DIR"));
  EXPECT_EQ("AREA.1\\KORVANTE.HST", HistoryName("AREA.1/DIR1.DIR"));
  EXPECT_EQ("C:KORVANTE.HST", HistoryName("C:DIR1.DIR"));
}

// The digest covers every byte of the list, also those behind the Ctrl-Z
// that ends its items, as sha256sum reads the file.
TEST(RunHistoryTest, ListDigestIsTakenFromTheReadOfItsItems) {
  TempFolder folder;
  // The literal is split so that the "a" of "after" does not join the hex escape. The file has 9 +
  // 1 + 13 = 23 bytes, the size expected below.
  WriteFile(folder / "DLLIST.TXT",
            "A.ZIP,5\r\n\x1a"
            "after the end");
  update::RunConfig config;
  config.DLList = (folder / "DLLIST.TXT").string();
  WorkRecord work;
  WorkIndex index;
  ListFacts facts;
  BuildWorkList(config, (folder / "DLLIST.$$$").string(), work, index, &facts);
  // Channels live outside this test's objects, so they are closed here before the temporary folder
  // goes out of scope.
  textio::CloseAllChannels();
  EXPECT_EQ(23, facts.size);
  EXPECT_EQ("2e91fc3add6a55f4a79700b506622f5167a44709b4be25cc7655c854a16866b6",
            facts.sha256);
  // The lookup needs the name padded to its full column. It also marks the name as found, so it
  // has to come before the checks of Found and Unfound.
  EXPECT_EQ("5    ", index.Find(Pad("A.ZIP", kNameWidth)));
  EXPECT_EQ(1, index.Found());
  // Starts at -1 so that the 0 below can only come from Unfound.
  std::int64_t unfound = -1;
  EXPECT_TRUE(index.Unfound(20, unfound).empty());
  EXPECT_EQ(0, unfound);
}

}  // namespace
}  // namespace update
