#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"
#include "support/clean_run_state.h"
#include "textio/record_file.h"
#include "update/run_config.h"
#include "update/work_list.h"

namespace update {
namespace {

using testing_support::Pad;
using testing_support::WriteFile;

// The index of a download list, built through the work file as a pass
// builds it.
class WorkIndexTest : public testing_support::CleanRunStateTest {
 protected:
  void Load(const std::string& list) {
    WriteFile(folder_ / "DLLIST.TXT", list);
    update::RunConfig config;
    config.DLList = (folder_ / "DLLIST.TXT").string();
    WorkRecord work;
    BuildWorkList(config, (folder_ / "DLLIST.$$$").string(), work, index_);
    textio::CloseAllChannels();
  }

  // Looked up as a directory line's 13-byte name column holds it.
  std::string_view Find(std::string_view name) const {
    return index_.Find(Pad(name, kNameWidth));
  }

  WorkIndex index_;
};

TEST_F(WorkIndexTest, FirstRecordOfANameWinsAndNamesAreTheirFirst13Bytes) {
  Load(
      "A.ZIP,7\r\nB.ZIP,5\r\nLONGNAME12345.ZIP,3\r\nLONGNAME12345.ARJ,4\r\n"
      "ABCDEFGHIJKLM,12\r\nd.zip,9\r\nA.ZIP,1000\r\n");
  struct Row {
    const char* name;
    const char* want;
  };
  const Row kRows[] = {
      {"A.ZIP", "7    "},
      {"B.ZIP", "5    "},
      {"LONGNAME12345", "3    "},  // both long names cut to this one
      {"ABCDEFGHIJKLM", "12   "},
      {"d.zip", "9    "},
      {"D.ZIP", ""},
      {"C.ZIP", ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.want, Find(row.name));
  }
  // Only a whole name column matches, never a shorter or longer text.
  EXPECT_EQ("", index_.Find("A.ZIP"));
  EXPECT_EQ("", index_.Find("LONGNAME12345.ZIP"));
  EXPECT_EQ("", index_.Find(""));
  EXPECT_FALSE(index_.empty());
  // The last record's name, though an earlier record of it won.
  EXPECT_EQ(Pad("A.ZIP", kNameWidth), index_.LastName());
}

TEST_F(WorkIndexTest, EmptyListAfterAFullOneFindsNothing) {
  Load("A.ZIP,7\r\n");
  ASSERT_EQ("7    ", Find("A.ZIP"));
  Load("");
  EXPECT_TRUE(index_.empty());
  EXPECT_EQ("", Find("A.ZIP"));
  EXPECT_EQ("", index_.Find(""));
  EXPECT_EQ("", index_.LastName());

  // A run without a list never fills its index.
  const WorkIndex no_list;
  EXPECT_TRUE(no_list.empty());
  EXPECT_EQ("", no_list.Find(Pad("A.ZIP", kNameWidth)));
  EXPECT_EQ("", no_list.LastName());
}

// Three families of 100,000 names: varying at the front, only in the last
// five bytes, and only in the first five.
std::string FamilyName(int family, int i) {
  std::string digits = std::to_string(i);
  digits.insert(0, 5 - digits.size(), '0');
  switch (family) {
    case 0:
      return "F" + std::to_string(i) + ".ZIP";
    case 1:
      return "PREFIXED" + digits;
    default:
      return digits + "SUFFIXED";
  }
}

TEST_F(WorkIndexTest, ThreeHundredThousandNamesWithRepeats) {
  constexpr int kPerFamily = 100000;
  std::string list;
  for (int family = 0; family < 3; ++family) {
    for (int i = 0; i < kPerFamily; ++i) {
      list += FamilyName(family, i) + "," + std::to_string(i) + "\r\n";
    }
  }
  // Later records of names already listed, which must not win.
  constexpr int kRepeatEvery = 97;
  for (int i = 0; i < kPerFamily; i += kRepeatEvery) {
    for (int family = 0; family < 3; ++family) {
      list += FamilyName(family, i) + ",99999\r\n";
    }
  }
  Load(list);

  int wrong = 0;
  for (int family = 0; family < 3; ++family) {
    for (int i = 0; i < kPerFamily; ++i) {
      const std::string name = FamilyName(family, i);
      if (Find(name) != Pad(std::to_string(i), kCountWidth)) {
        if (++wrong <= 5) ADD_FAILURE() << name << ": " << Find(name);
      }
      // One varying byte changed to one no name holds: never found.
      std::string near = name;
      near[family == 2 ? 4 : near.size() - 1] ^= 0x40;
      if (!Find(near).empty()) {
        if (++wrong <= 5) ADD_FAILURE() << near << " found";
      }
    }
  }
  EXPECT_EQ(0, wrong);
  const int last_repeat = (kPerFamily - 1) / kRepeatEvery * kRepeatEvery;
  EXPECT_EQ(Pad(FamilyName(2, last_repeat), kNameWidth), index_.LastName());
}

// Pairs far shorter than a file name and a count hold more names than the
// list's size leaves room for at first: the index grows and loses none.
TEST_F(WorkIndexTest, ListOfShortPairsGrowsTheIndex) {
  constexpr int kNames = 40000;
  std::string list;
  for (int i = 0; i < kNames; ++i) {
    list += std::to_string(i) + "," + std::to_string(i % 10) + "\r\n";
  }
  list += "7,5\r\n";  // a repeat, after the others
  Load(list);
  int wrong = 0;
  for (int i = 0; i < kNames; ++i) {
    if (Find(std::to_string(i)) != Pad(std::to_string(i % 10), kCountWidth)) {
      if (++wrong <= 5) ADD_FAILURE() << i << ": " << Find(std::to_string(i));
    }
  }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ("", Find(std::to_string(kNames)));
}

// What a run records of the names that matched no line: how many, and the
// first few by name, also after the index grew.
TEST_F(WorkIndexTest, UnfoundNamesAreCountedAndTheFirstKept) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "N" + std::to_string(i) + ",1\r\n";
  Load(list);
  for (int i = 0; i < 3000; i += 2) Find("N" + std::to_string(i));
  EXPECT_EQ(1500, index_.Found());
  std::int64_t total = 0;
  const std::vector<std::string> first = index_.Unfound(3, total);
  EXPECT_EQ(1500, total);
  EXPECT_EQ(
      (std::vector<std::string>{Pad("N1", kNameWidth), Pad("N1001", kNameWidth),
                                Pad("N1003", kNameWidth)}),
      first);
  EXPECT_TRUE(index_.Unfound(0, total).empty());
  EXPECT_EQ(1500, total);
}

}  // namespace
}  // namespace update
