#ifndef KORVANTE_DOSFILE_CP437_H_
#define KORVANTE_DOSFILE_CP437_H_

// Names are bytes in code page 437, as the board's files hold them; a host
// whose file API takes UTF-16 gets them converted here.

#include <string>
#include <string_view>

namespace dosfile {

// Every byte has its character: 0x00-0x7F as ASCII, the rest as code page
// 437 draws them.
std::wstring Cp437ToUtf16(std::string_view bytes);

// The inverse; false (and `bytes` with '?' in their place) when a
// character has no code page 437 byte. Surrogates never have one.
bool Utf16ToCp437(std::wstring_view text, std::string& bytes);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_CP437_H_
