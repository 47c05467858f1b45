/*
 * Checks the incremental SHA-256 hasher against known digests and its two round functions against
 * each other. The digest tests go through Sha256, which takes bytes in pieces of any length and
 * returns to its starting state when HexDigest is called. The last test goes below that class and
 * runs the portable and processor rounds from one state over the same blocks, so a difference
 * shows even where no known digest exists.
 */
#include "textio/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "textio/sha256_rounds.h"

namespace textio {
namespace {

// `piece` must be above zero or the loop never advances. substr shortens the last piece to what is
// left, and empty input makes no Add call at all, so its row tests a digest of nothing added.
std::string DigestOf(const std::string& bytes, std::size_t piece) {
  Sha256 hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    hash.Add(std::string_view(bytes).substr(at, piece));
  }
  return hash.HexDigest();
}

// The standard's test vectors, fed whole and in pieces that straddle the
// 64-byte blocks and the padding's 56-byte boundary.
TEST(Sha256Test, GivesTheStandardVectorsWhateverThePieces) {
  const struct {
    std::string bytes;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
       "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    // 55 bytes is the most that still pads into one block: 55 + 1 marker byte + 8 length bytes =
    // 64. The 56-byte vector therefore needs a second block.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55},
                                    std::size_t{64}, std::size_t{1000000}}) {
      EXPECT_EQ(row.digest, DigestOf(row.bytes, piece))
          << row.bytes.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha256Test, ADigestStartsTheNextHashAfresh) {
  Sha256 hash;
  hash.Add("xyz");
  // Only the reset matters here: if "xyz" stayed in the state, the next digest would not be that
  // of "abc".
  static_cast<void>(hash.HexDigest());
  hash.Add("abc");
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            hash.HexDigest());
}

// The vectors above take the processor's rounds where it has them; the
// portable ones must give the same states over any bytes.
TEST(Sha256Test, ProcessorAndPortableRoundsAgree) {
  // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  unsigned char data[64 * 9];
  for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
  for (const std::size_t blocks : {std::size_t{1}, std::size_t{9}}) {
    // Values close to 2^32 and one with just the top bit set make carries and sign mistakes show.
    std::uint32_t portable[8] = {1, 2, 3, 4, 0xfffffffe, 6, 7, 0x80000000};
    std::uint32_t cpu[8];
    // Both functions update the state in place, so the copy has to be made before either runs.
    std::copy(portable, portable + 8, cpu);
    PortableRounds(portable, data, blocks);
    if (!CpuRounds(cpu, data, blocks)) GTEST_SKIP() << "no SHA instructions";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(portable[i], cpu[i]) << i;
  }
}

}  // namespace
}  // namespace textio
