// The journal's text: what is written reads back as it was, whatever the
// names hold; a journal cut anywhere reads as cut, never as another
// journal; damage is refused.

#include <gtest/gtest.h>

#include <string>

#include "update/journal.h"

namespace update {
namespace {

// The first file has blanks in its paths and a negative write time; the second has a percent sign,
// CR LF, a control byte and a high byte in its names, and leaves some numbers to their defaults.
// The damage test searches the formatted text for pieces of these values, so changing one here
// means changing its rows too.
Journal TwoFiles() {
  Journal journal;
  journal.history_file = "C:\\MY BBS\\KORVANTE.HST";
  journal.history =
      "2026-12-25 03:00:12 config=A%20B.CFG first=DIR1.DIR replaced=x end";
  journal.files.push_back({.input = "C:\\MY BBS\\DIR 1.DIR",
                           .temp = "C:\\MY BBS\\DIR 1.$$$",
                           .backup = "C:\\MY BBS\\DIR 1.$$B",
                           .linked = true,
                           .old_file = {.device = 2049,
                                        .inode = 77,
                                        .size = 178089,
                                        .write_ns = -5},
                           .updated = {.device = 2049,
                                       .inode = 78,
                                       .size = 178089,
                                       .write_ns = 1766631612123456789}});
  journal.files.push_back({.input = "100%\r\n.DIR",
                           .temp = "\x01\xFF.$$$",
                           .backup = "B",
                           .linked = false,
                           .old_file = {.device = 1, .inode = 2},
                           .updated = {.device = 1, .inode = 3, .size = 9}});
  return journal;
}

// The size check is an ASSERT because the loop indexes got.files by the length of want.files; it
// leaves this function only, not the calling test.
void ExpectSame(const Journal& want, const Journal& got) {
  EXPECT_EQ(want.history_file, got.history_file);
  EXPECT_EQ(want.history, got.history);
  ASSERT_EQ(want.files.size(), got.files.size());
  for (std::size_t i = 0; i < want.files.size(); ++i) {
    const JournalFile& a = want.files[i];
    const JournalFile& b = got.files[i];
    EXPECT_EQ(a.input, b.input);
    EXPECT_EQ(a.temp, b.temp);
    EXPECT_EQ(a.backup, b.backup);
    EXPECT_EQ(a.linked, b.linked);
    for (const auto& [x, y] :
         {std::pair{a.old_file, b.old_file}, std::pair{a.updated, b.updated}}) {
      EXPECT_EQ(x.device, y.device);
      EXPECT_EQ(x.inode, y.inode);
      EXPECT_EQ(x.size, y.size);
      EXPECT_EQ(x.write_ns, y.write_ns);
    }
  }
}

TEST(JournalFormatTest, ReadsBackAsWrittenWhateverTheNames) {
  for (const bool history : {true, false}) {
    Journal journal = TwoFiles();
    // Without a history both fields are empty, and the journal must still read back whole.
    if (!history) journal.history_file = journal.history = "";
    const std::string text = FormatJournal(journal);
    // One CR LF line a file, nothing but printable ASCII in them.
    for (const char c : text) {
      // A high byte fails whether char is signed or not: it is then either negative or above 0x7E.
      // The cast prints its number instead of a raw byte.
      EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F))
          << static_cast<int>(c);
    }
    // The blank in the name must be written as an escape, since bare blanks separate the fields of
    // a line.
    EXPECT_EQ(std::string::npos, text.find("DIR 1"));
    Journal read;
    std::string reason;
    ASSERT_EQ(JournalRead::kWhole, ParseJournal(text, read, reason)) << reason;
    ExpectSame(journal, read);
  }
}

// Covers every proper prefix, from no bytes at all to the text lacking just its final LF. Each
// must give kCut and not kBad, so that an unfinished write can be told from damage.
TEST(JournalFormatTest, CutAnywhereIsCutNeverWhole) {
  const std::string text = FormatJournal(TwoFiles());
  for (std::size_t length = 0; length < text.size(); ++length) {
    Journal read;
    std::string reason;
    EXPECT_EQ(JournalRead::kCut,
              ParseJournal(text.substr(0, length), read, reason))
        << length << " bytes: " << reason;
  }
}

TEST(JournalFormatTest, DamageIsRefusedWithWhere) {
  const std::string text = FormatJournal(TwoFiles());
  // Replaces the first occurrence only. A pattern that is not found fails the test here; otherwise
  // the row would parse an undamaged journal. It is an EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string damaged = text;
    const std::size_t at = damaged.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) damaged.replace(at, from.size(), to);
    return damaged;
  };
  struct Row {
    std::string bytes;
    const char* reason;
  };
  const Row kRows[] = {
      {"PK\x03\x04 whatever\r\n", "not a journal of korvante"},
      {changed("HISTORY ", "HISTORX "), "line 2 is not its HISTORY line"},
      {changed(" 178089 ", " 17x089 "), "line 3 is damaged"},
      {changed("100%25", "100%2"), "line 4 is damaged"},
      {changed("100%25", "100%G5"), "line 4 is damaged"},
      // Still a journal's text, but not the one written.
      {changed("config=A%2520B", "config=A%2521B"),
       "line 5: its digest does not match what it follows"},
      {changed(" 1 2049", " 2 2049"), "line 3 is damaged"},
      {changed("END 2 ", "END 3 "),
       "line 5: its END line does not count its files"},
      {text + "FILE\r\n", "line 6 follows its END line"},
      {text + "x", "text follows its END line"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.reason);
    Journal read;
    std::string reason;
    EXPECT_EQ(JournalRead::kBad, ParseJournal(row.bytes, read, reason));
    EXPECT_EQ(row.reason, reason);
  }
}

}  // namespace
}  // namespace update
