#ifndef KORVANTE_TEXTIO_TEXT_H_
#define KORVANTE_TEXTIO_TEXT_H_

// Texts are byte strings of 0 to kMaxTextLength bytes in code page 437,
// positions counted from 1. Every operation throws RunError in the cases
// named below and changes nothing when it does.

#include <string>
#include <string_view>

namespace textio {

inline constexpr int kMaxTextLength = 32767;

// a followed by b; throws when the result would pass kMaxTextLength.
std::string Join(std::string_view a, std::string_view b);

// First position at or after `start` where the whole of `pattern` lies in
// `text`, else 0. An empty text gives 0, a start past its end 0, an empty
// pattern `start`. Throws when `text` is not empty and `start` < 1.
int FindText(int start, std::string_view text, std::string_view pattern);
int FindText(std::string_view text, std::string_view pattern);

// The first / last `n` bytes (all of them when n reaches the length).
// Throws when n < 0.
std::string LeftPart(std::string_view text, int n);
std::string RightPart(std::string_view text, int n);

// `n` bytes from position `start`, cut at the end; "" past the end.
// Throws when start < 1 or n < 0.
std::string MidPart(std::string_view text, int start, int n);

// Replaces bytes of `target` from `start` by the first bytes of `source`:
// min(n, source length, target length - start + 1) of them. The length of
// `target` never changes. Throws when start < 1, start > target length or
// n < 0, leaving `target` as it was.
void OverwriteAt(std::string& target, int start, int n,
                 std::string_view source);

// a-z become A-Z; every other byte stays.
std::string UpperCase(std::string_view text);

// Without its leading blanks (0x20 only).
std::string TrimLeft(std::string_view text);

// `n` copies of the first byte of `text`. Throws when `text` is empty or
// n < 0.
std::string RepeatChar(int n, std::string_view text);

// The one byte `code`. Throws when code is outside 0 to 255.
std::string CharFromCode(int code);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_TEXT_H_
