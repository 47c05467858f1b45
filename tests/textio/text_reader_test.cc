/*
 * Checks reading a text file through a numbered channel as comma-separated items, as whole lines,
 * or as name and count pairs taken in bulk. Most tests write a small file, open it on a channel,
 * read until AtEndOfFile and compare the pieces. The bulk path is held to the item path: ReadList
 * reads one file both ways and the results must match. A channel must be closed before it is
 * opened again, so the helpers close theirs before returning.
 */
#include "textio/text_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "textio/record_file.h"
#include "textio/run_error.h"

namespace textio {
namespace {

class TextReaderTest : public testing_support::TempFolderTest {
 protected:
  void TearDown() override {
    // Channels close before the base class's teardown, since Windows ordinarily refuses to delete
    // an open file, and one left open would carry over into the next test.
    CloseAllChannels();
    TempFolderTest::TearDown();
  }

  // Everything `read` gives until AtEndOfFile; then a further read must
  // throw while AtEndOfFile stays true.
  template <typename Read>
  std::vector<std::string> ReadAll(const std::string& bytes, Read read) {
    Write("list.txt", bytes);
    OpenTextInput(4, Path("LIST.TXT"));
    // The loop stops at 100 pieces, so a reader that never reports the end fails the comparison
    // instead of hanging.
    std::vector<std::string> got;
    while (!AtEndOfFile(4) && got.size() < 100) got.push_back(read(4));
    EXPECT_THROW(read(4), RunError);
    EXPECT_TRUE(AtEndOfFile(4));
    CloseChannel(4);
    return got;
  }
};

struct Row {
  const char* name;
  std::string bytes;
  std::vector<std::string> want;
};

// In a plain item CR ends it, while LF is dropped, as is a CR right after LF: "A,1\nB,2\n" gives
// "A", "1B", "2". A quote as the first byte shields commas. After a tab the opening quote is
// dropped but shields nothing, so "Y, Z" splits at its comma and the second item keeps its closing
// quote. Ctrl-Z ends the file wherever it stands in these rows.
TEST_F(TextReaderTest, ReadItemRules) {
  const Row kRows[] = {
      {"comma pair", "NAME.ZIP,12\r\n", {"NAME.ZIP", "12"}},
      {"two lines", "NAME.ZIP\r\n12\r\n", {"NAME.ZIP", "12"}},
      {"blanks around", "  NAME.ZIP  ,  12  \r\n", {"NAME.ZIP", "12"}},
      {"quoted comma", "\"A, B \",5\r\n", {"A, B ", "5"}},
      {"after quote", "\"Q\"  X\r\n", {"Q", "X"}},
      {"ctrl-z after crlf", "A,1\r\n\x1A", {"A", "1"}},
      {"no line end", "A,1", {"A", "1"}},
      {"ctrl-z inside", "A,1\r\nB\x1A,2\r\n", {"A", "1", "B"}},
      {"lf only runs together", "A,1\nB,2\n", {"A", "1B", "2"}},
      {"cr after dropped lf", "A\n\rB,1\r\n", {"AB", "1"}},
      {"empty line", "\r\nX\r\n", {"", "X"}},
      {"nul dropped", std::string("A\0B,1\r\n", 7), {"AB", "1"}},
      {"tabs and quote", "\tX \r\n\t\"Y, Z\" \r\n", {"X", "Y", "Z\""}},
      {"tab then quote", "\t\"Y\" \r\n", {"Y"}},
      {"tab, blank, then quote", "\t \"A\" ,1\r\n", {"\"A\"", "1"}},
      {"unclosed quote", "\"A,B", {"A,B"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.want, ReadAll(row.bytes, [](int c) { return ReadItem(c); }));
  }
}

// A list read as BuildWorkList reads it: whole simple pairs from the block
// where TakeSimplePairs takes them, anything else two items at a time;
// or, when `whole_pairs` is false, every item byte by byte. The items, a
// "<end>" where a pair lacks an item, any error, the line-end cause, and
// how many pairs TakeSimplePairs left to TryReadItem.
struct ListReading {
  std::vector<std::string> items;
  // Compared as well, so both ways of reading must agree on this and not just on the items.
  std::string line_end_cause;
  int refused = 0;
};

ListReading ReadList(const std::string& path, bool whole_pairs) {
  ListReading got;
  OpenTextInput(4, path);
  try {
    // Room for just three pairs makes longer lists take several calls.
    SimplePair pairs[3];
    while (!AtEndOfFile(4)) {
      const std::size_t taken =
          whole_pairs ? TakeSimplePairs(4, pairs, std::size(pairs)) : 0;
      for (std::size_t i = 0; i < taken; ++i) {
        got.items.emplace_back(pairs[i].first);
        got.items.emplace_back(pairs[i].second);
      }
      // After a batch the end of file is tested again before more is asked for. When nothing was
      // taken, one pair is read by items and bulk taking is then retried, so in "A,1", "B ,2",
      // "C,3" only the middle pair is refused.
      if (taken > 0) continue;
      if (whole_pairs) ++got.refused;
      std::string item;
      for (int i = 0; i < 2; ++i) {
        got.items.push_back(TryReadItem(4, item) ? item : "<end>");
      }
    }
  } catch (const RunError& error) {
    // Kept as an item, so both ways must fail at the same place with the same message.
    got.items.push_back(std::string("error: ") + error.what());
  }
  got.line_end_cause = LineEndCause(4);
  CloseChannel(4);
  return got;
}

// Pairs of exactly `bytes` bytes (5 or more), every one taken whole.
std::string Filler(std::size_t bytes) {
  // The first pair absorbs the remainder and the rest are 5 bytes long. For 65532 bytes the
  // remainder is 2, so a 7-byte pair is followed by 13105 short ones: 7 + 65525 = 65532.
  std::string pairs = std::string(1 + bytes % 5, 'F') + ",1\r\n";
  while (pairs.size() < bytes) pairs += "F,1\r\n";
  return pairs;
}

TEST_F(TextReaderTest, WholePairsReadAsItemByItem) {
  // The reader's block is 64 KiB: these pairs straddle its end.
  constexpr std::size_t kBlock = 64 * 1024;
  // A pair is taken in bulk only if it lies wholly in the block, line end included. With filler of
  // kBlock - 7 the 7 bytes of "ABC,1\r\n" just fit; with kBlock - 6 the LF falls into the next
  // block and the pair is refused once.
  struct PairRow {
    const char* name;
    std::string bytes;
    int refused;  // pairs left to TryReadItem
  };
  const PairRow kRows[] = {
      {"plain pairs", "A.ZIP,12\r\nB.ARJ,3\r\nC,1.5\r\n", 0},
      {"blanks and quotes inside", "A B\"C,1 2\r\nD\t,x\r\n", 0},
      {"high bytes", "\xE9T\xC9.ZIP,\xFF\r\n", 0},
      {"ctrl-z after a pair",
       "A,1\r\n\x1A"
       "B,2\r\n",
       0},
      {"blank before a comma", "A,1\r\nB ,2\r\nC,3\r\n", 1},
      {"blank before a line end", "A,1 \r\nC,3\r\n", 1},
      {"leading blank, tab, quote", " A,1\r\n\tB,2\r\n\"C\",3\r\nD,\"4\"\r\n",
       4},
      {"lf line ends", "A,1\nB,2\n", 2},
      {"cr alone", "A,1\rB,2\r\n", 1},
      {"nul in a name", std::string("A\0B,1\r\nC,2\r\n", 12), 1},
      {"ctrl-z in a name", "A,1\r\nB\x1A,2\r\n", 1},
      {"ctrl-z in a count", "A,1\x1A\r\n", 1},
      {"count ends in a comma", "A,1,B,2\r\nC,3\r\n", 1},
      {"name on its own line", "A\r\n1\r\nB,2\r\n", 1},
      {"empty name, empty count", ",1\r\nA,\r\nB,2\r\n", 2},
      {"empty line", "A,1\r\n\r\nB,2\r\n", 2},
      {"no line end", "A,1\r\nB,2", 1},
      {"no count", "A,1\r\nB\r\n", 1},
      {"name of 32767 bytes", std::string(32767, 'N') + ",1\r\n", 0},
      {"name of 32768 bytes", std::string(32768, 'N') + ",1\r\n", 1},
      {"pair across the block's end", Filler(kBlock - 4) + "ABC,12\r\nB,2\r\n",
       1},
      {"comma last in the block", Filler(kBlock - 4) + "ABC,1\r\nB,2\r\n", 1},
      {"cr last in the block", Filler(kBlock - 6) + "ABC,1\r\nB,2\r\n", 1},
      {"pair ends the block", Filler(kBlock - 7) + "ABC,1\r\nB,2\r\n", 0},
  };
  for (const PairRow& row : kRows) {
    SCOPED_TRACE(row.name);
    Write("list.txt", row.bytes);
    const ListReading by_items = ReadList(Path("LIST.TXT"), false);
    const ListReading by_pairs = ReadList(Path("LIST.TXT"), true);
    EXPECT_EQ(by_items.items, by_pairs.items);
    EXPECT_EQ(by_items.line_end_cause, by_pairs.line_end_cause);
    // Equal items alone would also pass if TakeSimplePairs never took anything; the count proves
    // which pairs it took.
    EXPECT_EQ(row.refused, by_pairs.refused);
  }
}

// Only CR ends a line, and an LF right after it is swallowed. An LF on its own is data, and a CR
// following such an LF is data too, so "x\n\ry" stays one line.
TEST_F(TextReaderTest, ReadLineRules) {
  const std::string long_line(600, 'a');
  const Row kRows[] = {
      {"blanks kept", "  lead  \r\nnext\r\n", {"  lead  ", "next"}},
      {"lf only", "a\nb\n", {"a\nb\n"}},
      {"cr after lf kept", "x\n\ry\r\n", {"x\n\ry"}},
      {"cr alone ends", "one\rtwo", {"one", "two"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"nul dropped", std::string("a\0b\r\n", 5), {"ab"}},
      {"ctrl-z after crlf",
       "last\r\n\x1A"
       "gone\r\n",
       {"last"}},
      {"600 bytes", long_line + "\r\nend", {long_line, "end"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.want, ReadAll(row.bytes, [](int c) { return ReadLine(c); }));
  }
}

TEST_F(TextReaderTest, FailuresNameTheFile) {
  // The second line, at 40000 bytes, is over the 32767-byte limit, while the first is short and
  // must still read normally.
  Write("korvante.cfg", "C:\\BBS\\DIR1.DIR\r\n" + std::string(40000, 'x'));
  OpenTextInput(1, Path("KORVANTE.CFG"));
  EXPECT_EQ("C:\\BBS\\DIR1.DIR", ReadLine(1));
  try {
    ReadLine(1);
    ADD_FAILURE() << "read a line past 32767 bytes";
  } catch (const RunError& error) {
    EXPECT_EQ(
        "read line: " + Path("KORVANTE.CFG") + ": longer than 32767 bytes",
        std::string(error.what()));
  }
  // The failed read left the channel open, so it cannot be opened again, and a text channel
  // refuses record reads.
  EXPECT_THROW(OpenTextInput(1, Path("KORVANTE.CFG")), RunError);
  EXPECT_THROW(ReadRecord(1, 1), RunError);
  CloseChannel(1);
  EXPECT_THROW(ReadLine(1), RunError);
  EXPECT_THROW(AtEndOfFile(1), RunError);
  try {
    OpenTextInput(1, Path("MISSING.CFG"));
    ADD_FAILURE() << "opened a missing file";
  } catch (const RunError& error) {
    EXPECT_EQ("open: " + Path("MISSING.CFG") + ": file not found",
              std::string(error.what()));
  }
  // A failed open for input must not leave a new empty file behind.
  EXPECT_FALSE(Exists("MISSING.CFG"));
  Write("empty.txt", "");
  OpenTextInput(2, Path("EMPTY.TXT"));
  try {
    ReadItem(2);
    ADD_FAILURE() << "read an item from an empty file";
  } catch (const RunError& error) {
    EXPECT_EQ("read item: " + Path("EMPTY.TXT") + ": end of file",
              std::string(error.what()));
  }
}

}  // namespace
}  // namespace textio
