#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "textio/number_text.h"
#include "textio/run_error.h"
#include "textio/split_path.h"
#include "textio/text.h"
#include "update/pass.h"

namespace update {
namespace {

constexpr std::string_view kName = "A.ZIP        ";

// The count column by the general number rules, or the error line.
std::string ByTheRulesOrThrow(std::string_view listed,
                              std::string_view old_count, bool in_place) {
  std::string count(listed);
  if (in_place) {
    count = textio::TrimLeft(textio::NumberToText(
        textio::TextToNumber(count) + textio::TextToNumber(old_count)));
  }
  textio::TrimBlanks(count);
  if (count.empty()) return "count of A.ZIP is empty";
  if (count.size() > 5)
    return "count of A.ZIP does not fit its column: " + count +
           " (the count column holds 5 characters)";
  std::string placed = "00000";
  textio::OverwriteAt(placed, 6 - static_cast<int>(count.size()),
                      static_cast<int>(count.size()), count);
  return placed;
}

std::string ByTheRules(std::string_view listed, std::string_view old_count,
                       bool in_place) {
  try {
    return ByTheRulesOrThrow(listed, old_count, in_place);
  } catch (const textio::RunError& error) {
    return error.what();
  }
}

std::string Placed(std::string_view listed, std::string_view old_count,
                   bool in_place) {
  try {
    return NewCount(listed, old_count, in_place, kName);
  } catch (const textio::RunError& error) {
    return error.what();
  }
}

// Every text of 1 to 5 digits filled with blanks to five bytes: all the
// texts the direct path takes.
std::vector<std::string> PlainCounts() {
  std::vector<std::string> texts;
  for (int digits = 1, limit = 10; digits <= 5; ++digits, limit *= 10) {
    for (int value = 0; value < limit; ++value) {
      std::string text = std::to_string(value);
      text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
      text.resize(5, ' ');
      texts.push_back(text);
    }
  }
  return texts;
}

// The direct path reads each text for its value alone and then places the
// sum, so every pair it takes is covered by every text on either side
// (with a zero on the other) and every sum: together these equal the
// enumeration of all pairs.
TEST(NewCountTest, DirectPathEqualsTheNumberRulesOverAllItTakes) {
  const std::vector<std::string> texts = PlainCounts();
  ASSERT_EQ(111110u, texts.size());
  int wrong = 0;
  auto expect_same = [&](std::string_view listed, std::string_view old_count,
                         bool in_place) {
    const std::string want = ByTheRules(listed, old_count, in_place);
    const std::string got = Placed(listed, old_count, in_place);
    if (got != want && ++wrong <= 5) {
      ADD_FAILURE() << "'" << listed << "' + '" << old_count << "' in place "
                    << in_place << ": " << got << ", not " << want;
    }
  };
  for (const std::string& text : texts) {
    expect_same(text, "", false);
    expect_same(text, "00000", true);
    expect_same("0    ", text, true);
  }
  for (int sum = 0; sum <= 2 * 99999; ++sum) {
    const int listed = sum < 99999 ? sum : 99999;
    std::string listed_text = std::to_string(listed);
    listed_text.resize(5, ' ');
    std::string old_text = std::to_string(sum - listed);
    old_text.insert(0, 5 - old_text.size(), '0');
    expect_same(listed_text, old_text, true);
  }
  EXPECT_EQ(0, wrong);
}

// `text` as a listed count in copy mode, added to an old count and as the
// old count: each gives the rules' own result, else `wrong` counts it.
void ExpectTheRulesInEachRole(std::string_view text, int& wrong) {
  for (const auto& [listed, old_count, in_place] :
       {std::tuple<std::string_view, std::string_view, bool>{text, "", false},
        {text, "00030", true},
        {"7    ", text, true}}) {
    if (Placed(listed, old_count, in_place) !=
            ByTheRules(listed, old_count, in_place) &&
        ++wrong <= 5) {
      ADD_FAILURE() << "'" << listed << "' + '" << old_count << "'";
    }
  }
}

// Texts near the plain ones (points, signs, exponents, inner blanks, tabs,
// NULs, leading blanks): whichever path takes them, the result is the
// rules' own.
TEST(NewCountTest, OtherTextsFollowTheNumberRules) {
  constexpr std::string_view kBytes("0179 .\t-D&\0x", 12);
  int wrong = 0;
  std::string text(5, ' ');
  for (int code = 0; code < 12 * 12 * 12 * 12 * 12; ++code) {
    for (int i = 0, rest = code; i < 5; ++i, rest /= 12) {
      text[static_cast<std::size_t>(i)] =
          kBytes[static_cast<std::size_t>(rest % 12)];
    }
    ExpectTheRulesInEachRole(text, wrong);
  }
  EXPECT_EQ(0, wrong);
}

// Every byte value in each place of a few plain texts, high bytes too:
// read five at a time, a byte must not pass for a digit or a blank that is
// neither.
TEST(NewCountTest, EveryByteInEachPlaceFollowsTheNumberRules) {
  int wrong = 0;
  for (const std::string_view plain : {"00000", "1    ", "  12 ", "    9"}) {
    for (std::size_t place = 0; place < plain.size(); ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(plain);
        text[place] = static_cast<char>(byte);
        ExpectTheRulesInEachRole(text, wrong);
      }
    }
  }
  EXPECT_EQ(0, wrong);
}

}  // namespace
}  // namespace update
