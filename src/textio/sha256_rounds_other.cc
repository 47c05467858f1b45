/*
 * Reports no SHA instructions, so Sha256::Blocks uses the portable rounds.
 */
#include "textio/sha256_rounds.h"

namespace textio {

bool CpuRounds(std::uint32_t*, const unsigned char*, std::size_t) {
  return false;
}

}  // namespace textio
