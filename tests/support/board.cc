#include "support/board.h"

namespace testing_support {

std::string Pad(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string Line(std::string_view name, std::string_view count,
                 std::string_view description) {
  return Pad(name, 13) + Pad("123456", 9) + Pad("03-14-93", 11) +
         Pad(description, 46) + Pad(count, 5) + "xyz" + kCrLf;
}

std::string CopyLine(std::string_view name, std::string_view description) {
  return Pad(name, 13) + Pad("123456", 9) + Pad("03-14-93", 11) +
         Pad(description, 46) + "xyz" + kCrLf;
}

std::string Header(std::string_view text, std::size_t length) {
  return Pad(std::string(" ") + std::string(text), length) + kCrLf;
}

std::string Config(std::string_view input, std::string_view list,
                   std::string_view output, std::string_view width) {
  return std::string(input) + kCrLf + std::string(width) + kCrLf +
         std::string(list) + kCrLf + std::string(output) + kCrLf;
}

}  // namespace testing_support
