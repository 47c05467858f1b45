/*
 * Pins how text becomes a double, how a double becomes text and how a double is rounded to a
 * 16-bit integer; values past the allowed range are expected to raise RunError. The reading tests
 * send rows of text and expected value through one exact comparison. The writing tests use fixed
 * rows first, then set NumberToText against a second implementation of the same rule on random
 * doubles. The random engines have fixed seeds, so a failure can be met again.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "textio/run_error.h"
#include "textio/text.h"

namespace textio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReadRow {
  std::string text;
  double want;
};

// The comparison is exact, so a result one unit off in the last place fails. The brackets make
// blanks at either end of the text visible in the trace.
void ExpectReads(const ReadRow& row) {
  SCOPED_TRACE("[" + row.text + "]");
  EXPECT_EQ(row.want, TextToNumber(row.text));
}

TEST(TextToNumberTest, DecimalForm) {
  // Blanks, tabs and line ends are skipped even between digits, so "1 2" is 12. Reading stops at
  // the first byte that cannot continue the number and keeps what came before: "1E2E3" is 100,
  // "--5" is 0. An exponent letter without digits counts for nothing, so "12e+" is 12.
  const ReadRow kRows[] = {
      {"00030", 30},  {"   12", 12},     {"12   ", 12},      {"    .", 0},
      {"", 0},        {"-5", -5},        {"2.5", 2.5},       {"1E3", 1000},
      {"1d3", 1000},  {"12AB", 12},      {"ABC", 0},         {"1 2", 12},
      {"- 5", -5},    {"12E", 12},       {"12e+", 12},       {"+7", 7},
      {"1.2.3", 1.2}, {".5", 0.5},       {"5.", 5},          {"1E-2", 0.01},
      {"2D+2", 200},  {"1 e - 2", 0.01}, {"1\r\n2\t3", 123}, {"\t\n 7", 7},
      {"\r5", 5},     {"--5", 0},        {"1-2", 1},         {"1E2E3", 100},
      {"1E2.5", 100}, {"-", 0},
  };
  for (const ReadRow& row : kRows) ExpectReads(row);
}

// Long digit strings whose value a digit-by-digit accumulation in doubles
// would round differently.
TEST(TextToNumberTest, NearestDouble) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the one with the even
  // mantissa, 2^53. 1E-400 is too small for a double and reads as 0 without an error.
  const ReadRow kRows[] = {
      {"0.1000000000000000055511151231257827", 0.1},
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1.7976931348623157E308", std::numeric_limits<double>::max()},
      {"4.9406564584124654D-324", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"1E-400", 0},
  };
  for (const ReadRow& row : kRows) ExpectReads(row);
}

TEST(TextToNumberTest, HexAndOctalForms) {
  // A bare & means octal, as &O does, so "&18" stops at the 8 and gives 1. Unlike in the decimal
  // form, a blank inside or a leading carriage return gives 0. &H20000000000003 is 2^53 + 3, a tie
  // that goes to the even mantissa, 2^53 + 4.
  const ReadRow kRows[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H", 0},
      {"&", 0},
      {"&O", 0},
      {"&H 1", 0},
      {"& H1", 0},
      {"&9", 0},
      {"  &H10", 16},
      {"&H1G", 1},
      {"&H10.5", 16},
      {"\r&H10", 0},
      {"&HFFFF", 65535},
      {"&H20000000000001", 9007199254740992.0},
      {"&H20000000000003", 9007199254740996.0},
      {"&O400000000000000001", 9007199254740992.0},
  };
  for (const ReadRow& row : kRows) ExpectReads(row);
}

TEST(TextToNumberTest, ReadsAtMost128BytesAfterLeadingBlanks) {
  const std::string zeros(127, '0');
  // A 1 and 127 zeros fill the 128 bytes, so the 5 after them is not read, and an E400 there is
  // cut off before it can overflow. Blanks inside the number do count: "1", 126 blanks and "2"
  // make 128, and the 3 is lost. In the last row 125 hex zeros after the 1 give 16^125 = 2^500.
  const ReadRow kRows[] = {
      {"1" + zeros + "5", 1e127},
      {" \t\n" + std::string(20, ' ') + "1" + zeros + "5", 1e127},
      {"1" + std::string(126, ' ') + "23", 12},
      {"12" + std::string(126, ' ') + "E5", 12},
      {"1" + zeros + "E400", 1e127},
      {"&H1" + std::string(125, '0') + "F", std::ldexp(1.0, 500)},
  };
  for (const ReadRow& row : kRows) ExpectReads(row);
}

TEST(TextToNumberTest, BeyondDoubleRangeRaises) {
  for (const char* text : {"1E400", "-1E400", "1.8E308", "1D309"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TextToNumber(text), RunError);
  }
}

TEST(TextToNumberTest, TypeCharacterEndsNumber) {
  // A % demands a value that rounds into 16 bits but keeps the fraction: 32767.4% reads as
  // 32767.4, while 32767.5% would round to 32768 and raises below. An & sets 32-bit limits. What
  // follows the type character is ignored.
  const ReadRow kRows[] = {
      {"12%", 12},
      {"12 %", 12},
      {"1.5!", 1.5},
      {"7#", 7},
      {"7@", 7},
      {"12&", 12},
      {"12%34", 12},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"32767.4%", 32767.4},
      {"2147483647&", 2147483647},
      {"1E30!", 1e30},
  };
  for (const ReadRow& row : kRows) ExpectReads(row);
  for (const char* text :
       {"32768%", "32767.5%", "-32769%", "1E10%", "2147483648&", "-3E9&"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TextToNumber(text), RunError);
  }
}

TEST(NumberToTextTest, Examples) {
  struct Row {
    double value;
    const char* want;
  };
  // At most 15 significant digits are shown. The plain form has room for 15 digits before the
  // point and 15 places after it: 1e-15 just fits, 1.5e-15 would need 16 places and takes the
  // exponent form. Rounding comes before that choice, so 999999999999999.9 becomes 1D+15.
  const Row kRows[] = {
      {12, " 12"},
      {0, " 0"},
      {-0.0, " 0"},
      {-2, "-2"},
      {100000, " 100000"},
      {2.5, " 2.5"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {0.001, " .001"},
      {123.456, " 123.456"},
      {123456789012345, " 123456789012345"},
      {1e15, " 1D+15"},
      {1.5e-20, " 1.5D-20"},
      {1e16, " 1D+16"},
      {-1e100, "-1D+100"},
      {123456789012345678.0, " 1.23456789012346D+17"},
      {1234567890123456.0, " 1.23456789012346D+15"},
      {0.1 + 0.2, " .3"},
      {2.0 / 3, " .666666666666667"},
      {9.999999999999999e22, " 1D+23"},
      {999999999999999.9, " 1D+15"},
      {99999999999999.99, " 100000000000000"},
      {0.9999999999999999, " 1"},
      // 16 digits 1234567890123455 (the exact value lies just below the
      // half), then half up: the 15th digit rises.
      {0.1234567890123455, " .123456789012346"},
      {1e-15, " .000000000000001"},
      {1.5e-15, " 1.5D-15"},
      {1e-16, " 1D-16"},
      {1.25e-5, " .0000125"},
      {std::numeric_limits<double>::denorm_min(), " 4.94065645841247D-324"},
      {std::numeric_limits<double>::max(), " 1.79769313486232D+308"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(row.want, NumberToText(row.value));
  }
}

TEST(NumberToTextTest, SumOfReadCountsWithoutItsBlank) {
  EXPECT_EQ(" 37", NumberToText(TextToNumber("00030") + TextToNumber("7")));
  EXPECT_EQ("12",
            TrimLeft(NumberToText(TextToNumber("7") + TextToNumber("5"))));
  EXPECT_EQ("100000",
            TrimLeft(NumberToText(TextToNumber("99999") + TextToNumber("1"))));
}

TEST(NumberToTextTest, NonFiniteRaises) {
  for (double value : {kInf, -kInf, kNaN}) {
    EXPECT_THROW(NumberToText(value), RunError);
  }
}

TEST(NumberToTextTest, WholeNumbersUpTo15DigitsInFull) {
  std::mt19937_64 random(20240601);
  for (int digits = 1; digits <= 15; ++digits) {
    const auto low = static_cast<std::int64_t>(std::pow(10.0, digits - 1));
    const std::int64_t high = low * 10 - 1;
    std::uniform_int_distribution<std::int64_t> pick(low, high);
    for (int i = 0; i < 400; ++i) {
      const std::int64_t whole = i == 0 ? low : i == 1 ? high : pick(random);
      const double value = static_cast<double>(whole);
      ASSERT_EQ(" " + std::to_string(whole), NumberToText(value));
      ASSERT_EQ("-" + std::to_string(whole), NumberToText(-value));
    }
  }
}

// The same rule written another way: the 16 digits are rounded as a string,
// and the plain form is laid out digit by digit from the powers of ten.
std::string ReferenceText(double value) {
  // Also true for -0.0, which therefore gets no minus.
  if (value == 0) return " 0";
  const std::string sign = value < 0 ? "-" : " ";
  char buffer[64];
  // Gives 16 significant digits, one more than is kept; the last one decides the rounding.
  // Rounding these digits instead of the exact value is part of the rule, as the
  // 0.1234567890123455 row above shows.
  std::snprintf(buffer, sizeof buffer, "%.15e", std::fabs(value));
  const std::string expansion = buffer;
  const std::size_t e_at = expansion.find('e');
  std::string digits = expansion.substr(0, 1) + expansion.substr(2, e_at - 2);
  int lead_power = std::atoi(expansion.c_str() + e_at + 1);
  const bool round_up = digits.back() >= '5';
  digits.pop_back();
  if (round_up) {
    // Turns trailing 9s into 0s until a digit can take the carry. With 15 nines none can: the
    // digits become a 1 and 14 zeros and the lead power rises by one, so 9.999999999999999e22 ends
    // as 1D+23.
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits = "1" + digits.substr(1);
      ++lead_power;
    } else {
      ++digits[i - 1];
    }
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  const int n = static_cast<int>(digits.size());
  // The power of ten of the last digit kept: 1.5e-15 has two digits and lead power -15, which
  // gives -16.
  const int last_power = lead_power - n + 1;

  if (lead_power >= 15 || last_power > 15 || last_power < -15) {
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "D%+03d", lead_power);
    std::string mantissa = digits.substr(0, 1);
    if (n > 1) mantissa += "." + digits.substr(1);
    return sign + mantissa + exponent;
  }
  std::string whole;
  std::string fraction;
  // The range is stretched to reach power 0, so zeros fill the places between the digits and the
  // point: 100000 is the single digit 1 at power 5, followed by five zeros.
  for (int power = std::max(lead_power, 0); power >= std::min(last_power, 0);
       --power) {
    const int index = lead_power - power;
    const char digit = index >= 0 && index < n ? digits[index] : '0';
    (power >= 0 ? whole : fraction) += digit;
  }
  if (lead_power < 0) whole.clear();  // no "0" before the point
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

// Three kinds of doubles: any bit pattern (every exponent, subnormals
// included), a mantissa scaled to the range where the plain and exponent
// forms meet, and 16-digit decimals that end in 5 or in a run of 9s, where
// the half-up rounding and the carry decide.
TEST(NumberToTextTest, MatchesReferenceOnSeededRandomDoubles) {
  std::mt19937_64 random(1987);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> near_power(-22, 22);
  std::uniform_int_distribution<int> any_power(-300, 300);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> nines(1, 15);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    double value;
    std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(ReferenceText(value), NumberToText(value)) << "bits " << bits;
    ++checked;
  }
  for (int i = 0; i < 3000; ++i) {
    const double value = (i % 2 ? -1 : 1) * mantissa(random) *
                         std::pow(10.0, near_power(random));
    ASSERT_EQ(ReferenceText(value), NumberToText(value)) << value;
    ++checked;
  }
  for (int i = 0; i < 3000; ++i) {
    std::string decimal(16, '9');
    // Odd rounds keep 15 random digits and put a 5 last; even rounds keep 0 to 14, which leaves a
    // run of 2 to 16 nines for the carry.
    const int keep = i % 2 ? 15 : 15 - nines(random);
    for (int d = 0; d < keep; ++d) {
      decimal[d] = static_cast<char>('0' + digit(random));
    }
    if (i % 2) decimal[15] = '5';
    if (decimal[0] == '0') decimal[0] = '1';
    const std::string text = decimal.substr(0, 1) + "." + decimal.substr(1) +
                             "e" + std::to_string(any_power(random) / 10);
    const double value = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(ReferenceText(value), NumberToText(value)) << text;
    ++checked;
  }
  // The last two loops add 6000, so this also needs more than 2000 finite bit patterns from the
  // first.
  EXPECT_GT(checked, 8000);
}

TEST(RoundToInt16Test, HalvesToEvenAndRange) {
  struct Row {
    double value;
    int want;
  };
  // Halves go to the even neighbour, and the range applies to the rounded result: -32768.5 becomes
  // -32768 and is accepted, while 32767.5 would become 32768 and raises below.
  const Row kRows[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {46.5, 46},
      {47.5, 48},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {2.4999999999999996, 2},
      {2.5000000000000004, 3},
      {-2.6, -3},
      {32767.4, 32767},
      {-32768.5, -32768},
      {-32767.5, -32768},
      {32766.5, 32766},
      {TextToNumber(""), 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(row.want, RoundToInt16(row.value));
  }
  for (double value :
       {32767.5, 32768.0, -32768.6, -32769.0, 1e300, kInf, -kInf, kNaN}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(RoundToInt16(value), RunError);
  }
}

}  // namespace
}  // namespace textio
