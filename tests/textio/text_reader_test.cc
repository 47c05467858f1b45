#include "textio/text_reader.h"

#include <gtest/gtest.h>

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
    CloseAllChannels();
    TempFolderTest::TearDown();
  }

  // Everything `read` gives until AtEndOfFile; then a further read must
  // throw while AtEndOfFile stays true.
  template <typename Read>
  std::vector<std::string> ReadAll(const std::string& bytes, Read read) {
    Write("list.txt", bytes);
    OpenTextInput(4, Path("LIST.TXT"));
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
