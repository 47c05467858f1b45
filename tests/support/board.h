#ifndef KORVANTE_TESTS_SUPPORT_BOARD_H_
#define KORVANTE_TESTS_SUPPORT_BOARD_H_

// The lines and configuration files of small boards, at description width
// 46 unless a test says otherwise.

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr char kCrLf[] = "\r\n";

// The first `width` bytes of `text`, blank-filled to `width`.
std::string Pad(std::string_view text, std::size_t width);

// A line of the in-place layout: 87 bytes and CR LF.
std::string Line(std::string_view name, std::string_view count = "00000",
                 std::string_view description = "Some program");

// A line without the count column: 82 bytes and CR LF.
std::string CopyLine(std::string_view name,
                     std::string_view description = "Some program");

// A header line of either layout, not a file line (it starts with a blank).
std::string Header(std::string_view text, std::size_t length = 87);

// A four-line configuration file.
std::string Config(std::string_view input, std::string_view list,
                   std::string_view output = "OUT.DIR",
                   std::string_view width = "46");

}  // namespace testing_support

#endif  // KORVANTE_TESTS_SUPPORT_BOARD_H_
