/*
 * Tests the conversion between code page 437 bytes and UTF-16, both ways over all 256 bytes and
 * against fixed characters of the upper half.
 */
#include "dosfile/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dosfile {
namespace {

TEST(Cp437Test, EveryByteRoundTrips) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::wstring text = Cp437ToUtf16(all);
  // Each byte is one UTF-16 unit, control codes included.
  ASSERT_EQ(256u, text.size());
  std::string back;
  EXPECT_TRUE(Utf16ToCp437(text, back));
  EXPECT_EQ(all, back);
}

TEST(Cp437Test, UpperHalfIsTheDosCharacterSet) {
  struct Row {
    unsigned char byte;
    wchar_t character;
  };
  const Row kRows[] = {{0x80, 0x00C7}, {0x81, 0x00FC}, {0x9E, 0x20A7},
                       {0xB0, 0x2591}, {0xDB, 0x2588}, {0xE1, 0x00DF},
                       {0xE3, 0x03C0}, {0xFF, 0x00A0}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(std::wstring(1, row.character),
              Cp437ToUtf16(std::string(1, static_cast<char>(row.byte))));
  }
}

TEST(Cp437Test, CharacterWithoutByteBecomesQuestionMark) {
  std::string bytes;
  // The euro sign turns into ? and the result is false, yet conversion goes on: ü after it still
  // becomes 0x81.
  EXPECT_FALSE(Utf16ToCp437(L"A\u20ACB\u00FC", bytes));  // euro sign
  EXPECT_EQ("A?B\x81", bytes);
}

}  // namespace
}  // namespace dosfile
