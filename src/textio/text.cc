/*
 * Implements the text operations by turning positions counted from 1 into offsets from 0.
 * Arguments are checked before they are converted to unsigned, where a negative one would become a
 * huge offset. OverwriteAt is the one function that edits a caller's string; the others only read
 * their input.
 */
#include "textio/text.h"

#include <algorithm>
#include <cstddef>

#include "textio/run_error.h"

namespace textio {

std::string Join(std::string_view a, std::string_view b) {
  // Checked before anything is allocated; a sum of exactly 32767 still passes.
  if (a.size() + b.size() > static_cast<std::size_t>(kMaxTextLength)) {
    throw RunError("text longer than 32767 bytes");
  }
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

int FindText(int start, std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  if (start < 1) throw RunError("FindText: start before position 1");
  const auto from = static_cast<std::size_t>(start - 1);
  // Tested before the empty pattern, so a start past the end gives 0 for that too.
  if (from >= text.size()) return 0;
  if (pattern.empty()) return start;
  const std::size_t at = text.find(pattern, from);
  // The position counts from the beginning of text, not from start: "c" in "abcabc" from 4 gives
  // 6.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int FindText(std::string_view text, std::string_view pattern) {
  return FindText(1, text, pattern);
}

std::string LeftPart(std::string_view text, int n) {
  if (n < 0) throw RunError("LeftPart: negative count");
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string RightPart(std::string_view text, int n) {
  if (n < 0) throw RunError("RightPart: negative count");
  // Capping the count keeps the subtraction below from wrapping when n exceeds the length.
  const auto count = std::min(text.size(), static_cast<std::size_t>(n));
  return std::string(text.substr(text.size() - count));
}

std::string MidPart(std::string_view text, int start, int n) {
  if (start < 1) throw RunError("MidPart: start before position 1");
  if (n < 0) throw RunError("MidPart: negative count");
  const auto from = static_cast<std::size_t>(start - 1);
  // substr would throw its own exception for an offset beyond the end. For "abcde", start 4 and n
  // 5 give "de".
  if (from >= text.size()) return {};
  return std::string(text.substr(from, static_cast<std::size_t>(n)));
}

void OverwriteAt(std::string& target, int start, int n,
                 std::string_view source) {
  // An empty target is refused for every start.
  if (start < 1 || static_cast<std::size_t>(start) > target.size()) {
    throw RunError("OverwriteAt: start outside the target");
  }
  if (n < 0) throw RunError("OverwriteAt: negative count");
  const auto from = static_cast<std::size_t>(start - 1);
  // Target "ABCDE", start 4, n 5 and source "xyz" give min(5, 3, 2) = 2, so the result is "ABCxy".
  const std::size_t count = std::min(
      {static_cast<std::size_t>(n), source.size(), target.size() - from});
  target.replace(from, count, source.substr(0, count));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return result;
}

std::string TrimLeft(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of nothing but blanks gives npos, which substr would reject.
  return first == std::string_view::npos ? std::string()
                                         : std::string(text.substr(first));
}

std::string RepeatChar(int n, std::string_view text) {
  // An empty text throws even when n is 0.
  if (text.empty()) throw RunError("RepeatChar: empty text");
  if (n < 0) throw RunError("RepeatChar: negative count");
  if (n > kMaxTextLength) throw RunError("text longer than 32767 bytes");
  return std::string(static_cast<std::size_t>(n), text.front());
}

std::string CharFromCode(int code) {
  if (code < 0 || code > 255) {
    throw RunError("CharFromCode: code outside 0 to 255");
  }
  // Code 200 is stored as the byte 0xC8 whether char is signed or not.
  return std::string(1, static_cast<char>(code));
}

}  // namespace textio
