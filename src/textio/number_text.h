#ifndef KORVANTE_TEXTIO_NUMBER_TEXT_H_
#define KORVANTE_TEXTIO_NUMBER_TEXT_H_

// Conversions between texts and double-precision numbers, in the program's
// own number syntax (blanks inside numbers, "&H"/"&O", the "D" exponent).

#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

// The number at the start of `text` (0 when there is none). Reads at most
// 128 bytes after the leading blanks, tabs and line feeds. Throws RunError
// for a value beyond the double range.
double TextToNumber(std::string_view text);

// 15 significant digits, led by "-" or a blank: " 12", "-2", " .5",
// " 1D+15", " 1.5D-20".
std::string NumberToText(double value);

// `value` in digits grouped by thousands, as an error line gives a byte
// count: "65,536", "178,089", "-1,000".
std::string GroupedNumber(std::int64_t value);

// The nearest integer, halves to the even neighbour. Throws RunError when
// the result lies outside -32768 to 32767.
std::int16_t RoundToInt16(double value);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_NUMBER_TEXT_H_
