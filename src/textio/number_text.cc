#include "textio/number_text.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "textio/run_error.h"
#include "textio/text.h"

namespace textio {
namespace {

constexpr std::size_t kMaxNumberBytes = 128;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Inside a decimal number these bytes are skipped wherever they stand.
bool IsIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The nearest integer of a finite value, halves to the even neighbour;
// done by hand so the result never depends on the floating-point mode.
double NearestEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;  // exact for every double
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// strtod rounds correctly, hex input included; the program never changes
// the C locale, so "." is the decimal point it expects.
double ParseOrRaise(const std::string& number) {
  const double value = std::strtod(number.c_str(), nullptr);
  if (std::isinf(value)) {
    throw RunError("number beyond the double range: " + number);
  }
  return value;
}

// "&H" and "&O" numbers are unsigned, any length the byte limit lets in,
// rounded to the nearest double like decimal ones.
double ReadBased(std::string_view text) {
  const bool hex = !text.empty() && Upper(text.front()) == 'H';
  if (hex || (!text.empty() && Upper(text.front()) == 'O')) {
    text.remove_prefix(1);
  }
  std::string hex_digits;
  if (hex) {
    for (char c : text) {
      if (!IsHexDigit(c)) break;
      hex_digits += c;
    }
  } else {
    std::string bits;
    for (char c : text) {
      if (!IsOctalDigit(c)) break;
      const int digit = c - '0';
      bits += (digit & 4) ? '1' : '0';
      bits += (digit & 2) ? '1' : '0';
      bits += (digit & 1) ? '1' : '0';
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    for (std::size_t i = 0; i < bits.size(); i += 4) {
      const int nibble = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 +
                         (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
      hex_digits += "0123456789ABCDEF"[nibble];
    }
  }
  if (hex_digits.empty()) return 0;
  return ParseOrRaise("0x" + hex_digits);
}

// A type character directly after a decimal number is consumed and ends it.
// It never changes the value; "%" and "&" raise when the value, rounded to
// an integer, does not fit 16 or 32 bits. "!", "#" and the at sign accept
// any value, which stays a double.
void CheckTypeCharacter(char type, double value) {
  const double rounded = NearestEven(value);
  if (type == '%' && (rounded < -32768.0 || rounded > 32767.0)) {
    throw RunError("number does not fit a \"%\" integer: " +
                   TrimLeft(NumberToText(value)));
  }
  if (type == '&' && (rounded < -2147483648.0 || rounded > 2147483647.0)) {
    throw RunError("number does not fit a \"&\" integer: " +
                   TrimLeft(NumberToText(value)));
  }
}

bool IsTypeCharacter(char c) {
  return c == '%' || c == '&' || c == '!' || c == '#' || c == '@';
}

double ReadDecimal(std::string_view text) {
  std::size_t at = 0;
  auto skip_ignored = [&] {
    while (at < text.size() && IsIgnored(text[at])) ++at;
  };
  std::string number;
  skip_ignored();
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    number += text[at++];
  }
  bool any_digit = false;
  bool seen_point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (IsIgnored(c)) continue;
    if (IsDigit(c)) {
      number += c;
      any_digit = true;
    } else if (c == '.' && !seen_point) {
      number += c;
      seen_point = true;
    } else {
      break;
    }
  }
  if (at < text.size() && (Upper(text[at]) == 'E' || Upper(text[at]) == 'D')) {
    ++at;
    std::string exponent = "e";
    skip_ignored();
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      exponent += text[at++];
    }
    bool any_exponent_digit = false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (IsIgnored(c)) continue;
      if (!IsDigit(c)) break;
      exponent += c;
      any_exponent_digit = true;
    }
    if (any_exponent_digit) number += exponent;
  }
  if (!any_digit) return 0;
  const double value = ParseOrRaise(number);
  skip_ignored();
  if (at < text.size() && IsTypeCharacter(text[at])) {
    CheckTypeCharacter(text[at], value);
  }
  return value;
}

}  // namespace

double TextToNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return 0;
  const std::string_view number = text.substr(first, kMaxNumberBytes);
  if (number.front() == '&') return ReadBased(number.substr(1));
  return ReadDecimal(number);
}

std::string NumberToText(double value) {
  if (!std::isfinite(value)) {
    throw RunError("number beyond the double range");
  }
  std::string text = value < 0 ? "-" : " ";
  if (value == 0) return text + "0";
  // A whole number below 10^15 is exact in 15 digits and always takes the
  // plain form: its decimal digits. Counts are such numbers; this spares
  // them the expansion.
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && std::trunc(magnitude) == magnitude) {
    return text + std::to_string(static_cast<unsigned long long>(magnitude));
  }

  // "%.15e" gives the magnitude correctly rounded to 16 significant digits:
  // "d.ddddddddddddddde+XX".
  char expansion[40];
  std::snprintf(expansion, sizeof expansion, "%.15e", std::fabs(value));
  unsigned long long digits16 = 0;
  for (int i = 0; i < 17; ++i) {
    if (i == 1) continue;
    digits16 = digits16 * 10 + static_cast<unsigned>(expansion[i] - '0');
  }
  const int power = std::atoi(expansion + 18);

  // Half up to 15 digits; a carry out of all 9s gives 10^15, which the zero
  // stripping turns into a single 1 one power higher.
  unsigned long long digits = (digits16 + 5) / 10;
  int last_power = power - 14;
  while (digits % 10 == 0) {
    digits /= 10;
    ++last_power;
  }
  const std::string kept = std::to_string(digits);
  const int count = static_cast<int>(kept.size());
  const int point = last_power + count;  // digits before the decimal point

  if (std::abs(last_power) > 15 || point > 15) {
    text += kept.front();
    if (count > 1) text += "." + kept.substr(1);
    const int shown = point - 1;
    text += shown < 0 ? "D-" : "D+";
    if (std::abs(shown) < 10) text += '0';
    text += std::to_string(std::abs(shown));
  } else if (last_power >= 0) {
    text += kept + std::string(static_cast<std::size_t>(last_power), '0');
  } else if (point > 0) {
    text += kept.substr(0, static_cast<std::size_t>(point)) + "." +
            kept.substr(static_cast<std::size_t>(point));
  } else {
    text += "." + std::string(static_cast<std::size_t>(-point), '0') + kept;
  }
  return text;
}

std::int16_t RoundToInt16(double value) {
  if (std::isnan(value)) throw RunError("not a number");
  const double rounded = std::isinf(value) ? value : NearestEven(value);
  if (rounded < -32768.0 || rounded > 32767.0) {
    throw RunError("number outside -32768 to 32767: " +
                   TrimLeft(NumberToText(value)));
  }
  return static_cast<std::int16_t>(rounded);
}

std::string GroupedNumber(std::int64_t value) {
  const bool negative = value < 0;
  // Through the unsigned value, so the most negative one has its digits too.
  std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value)
                                : static_cast<std::uint64_t>(value);
  std::string digits;
  int in_group = 0;
  do {
    if (in_group == 3) {
      digits.insert(digits.begin(), ',');
      in_group = 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest % 10));
    rest /= 10;
    ++in_group;
  } while (rest != 0);
  return negative ? "-" + digits : digits;
}

}  // namespace textio
