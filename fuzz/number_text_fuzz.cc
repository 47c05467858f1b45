// TextToNumber never crashes and reads at most 128 bytes after the leading
// blanks, tabs and line feeds; a value of at most 15 significant digits
// survives NumberToText and back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "textio/number_text.h"
#include "textio/run_error.h"

namespace {

bool HasAtMost15Digits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.14e", value);
  return std::strtod(text, nullptr) == value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  try {
    value = textio::TextToNumber(text);
  } catch (const textio::RunError&) {
    return 0;  // beyond the double range
  }
  const std::size_t skipped = text.find_first_not_of(" \t\n");
  if (skipped != std::string_view::npos) {
    const double cut = textio::TextToNumber(text.substr(0, skipped + 128));
    if (cut != value) std::abort();
  }
  if (HasAtMost15Digits(value)) {
    const double back = textio::TextToNumber(textio::NumberToText(value));
    if (back != value && !(back == 0 && value == 0)) std::abort();
  }
  return 0;
}
