/*
 * Converts names between code page 437 bytes and wide characters through one table of the upper
 * 128 characters: by index from byte to character, by binary search over a sorted copy from
 * character to byte. Values below 0x80 pass unchanged both ways.
 */
#include "dosfile/cp437.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace dosfile {
namespace {

// The upper half sorted by character, for the way back.
constexpr auto kByCharacter = [] {
  std::array<std::pair<char16_t, unsigned char>, 128> pairs{};
  for (std::size_t i = 0; i < kCp437UpperHalf.size(); ++i) {
    pairs[i] = {kCp437UpperHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}();

}  // namespace

std::wstring Cp437ToUtf16(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text +=
        static_cast<wchar_t>(byte < 0x80 ? byte : kCp437UpperHalf[byte - 0x80]);
  }
  return text;
}

bool Utf16ToCp437(std::wstring_view text, std::string& bytes) {
  bytes.clear();
  bytes.reserve(text.size());
  bool exact = true;
  for (const wchar_t c : text) {
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit < 0x80) {
      bytes += static_cast<char>(unit);
      continue;
    }
    // The byte 0 in the key sorts before every stored byte (0x80 and up), so the search stops on
    // the character's own entry if it has one.
    const auto at = std::lower_bound(
        kByCharacter.begin(), kByCharacter.end(),
        std::pair<char16_t, unsigned char>{static_cast<char16_t>(unit), 0});
    // The key was cut to 16 bits; the comparison uses the uncut unit, so 0x100E9 does not pass for
    // 0xE9.
    if (unit <= 0xFFFF && at != kByCharacter.end() && at->first == unit) {
      bytes += static_cast<char>(at->second);
    } else {
      bytes += '?';
      exact = false;
    }
  }
  return exact;
}

}  // namespace dosfile
