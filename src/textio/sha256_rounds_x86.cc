/*
 * Compresses SHA-256 blocks with the x86 SHA instructions. CpuRounds asks the processor once
 * whether it has them and returns false before touching the state if not. ShaRounds reorders the
 * state for the instructions, runs sixteen groups of four rounds on each block and restores the
 * word order at the end.
 */
#include <cpuid.h>
#include <immintrin.h>

#include "textio/sha256_rounds.h"

namespace textio {
namespace {

bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // Both flags are read before the next query overwrites c.
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// The target attribute allows these instructions in this function alone, so it may run only after
// HasShaInstructions has said yes.
__attribute__((target("sha,ssse3,sse4.1"))) void ShaRounds(
    std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  // The words of a block are big-endian.
  const __m128i swap =
      _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i cdgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Read from the high lane down, tmp becomes CDAB and cdgh EFGH; the align then yields ABEF and
  // the blend CDGH.
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  cdgh = _mm_shuffle_epi32(cdgh, 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    // The schedule's last sixteen words, four to a lane, w[g % 4] holding
    // the words of the four rounds of group g.
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        w[g] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
            swap);
      }
      // The aligned load needs the round constants on a 16-byte boundary.
      __m128i message = _mm_add_epi32(
          w[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(
                        kSha256Round + 4 * g)));
      // Each instruction does two rounds with the low two words of message. The old ABEF serves as
      // the new CDGH, so the two variables swap roles and are back in place after the second call.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      if (g >= 3 && g <= 14) {
        __m128i& next = w[(g + 1) % 4];
        // Adds the words seven back, then msg2 finishes the four words for group g + 1.
        next =
            _mm_add_epi32(next, _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, w[g % 4]);
      }
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
      if (g >= 1 && g <= 12) {
        // Starts the words of group g + 3, and must follow the step above, which still reads this
        // entry unchanged.
        w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], w[g % 4]);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  abef = _mm_blend_epi16(tmp, cdgh, 0xF0);
  cdgh = _mm_alignr_epi8(cdgh, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abef);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), cdgh);
}

}  // namespace

bool CpuRounds(std::uint32_t* state, const unsigned char* data,
               std::size_t blocks) {
  // Initialised once, even when several threads get here together.
  static const bool has = HasShaInstructions();
  if (!has) return false;
  ShaRounds(state, data, blocks);
  return true;
}

}  // namespace textio
