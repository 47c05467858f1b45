/*
 * Computes SHA-256 over bytes that arrive in pieces of any size. Add fills up a started block in
 * pending_, passes whole blocks to Blocks straight from the caller's memory and keeps the
 * remainder. Blocks prefers the processor's instructions and falls back to the portable rounds on
 * the same eight state words. HexDigest pads through Add itself, then resets the object.
 */
#include "textio/sha256.h"

#include <algorithm>
#include <cstring>

#include "textio/sha256_rounds.h"

namespace textio {
namespace {

constexpr std::array<std::uint32_t, 8> kInitial = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Needs n from 1 to 31; with 0 the left shift would be by 32, which is undefined.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void PortableBlock(std::uint32_t* state, const unsigned char* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Assembled big-endian whatever the host's byte order: 61 62 63 80 becomes 0x61626380.
    w[i] = std::uint32_t{block[4 * i]} << 24 |
           std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 |
           std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 =
        Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h +
                             (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                             ((e & f) ^ (~e & g)) + kSha256Round[i] + w[i];
    const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) +
                             ((a & b) ^ (a & c) ^ (b & c));
    // Moved from h down to a so that each variable takes its neighbour's old value; e must read d
    // before d is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void PortableRounds(std::uint32_t* state, const unsigned char* data,
                    std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) PortableBlock(state, data);
}

Sha256::Sha256() : state_(kInitial) {}

void Sha256::Blocks(const unsigned char* data, std::size_t blocks) {
  // A false return has left the state untouched, so the portable rounds can start from it.
  if (!CpuRounds(state_.data(), data, blocks)) {
    PortableRounds(state_.data(), data, blocks);
  }
}

void Sha256::Add(std::string_view bytes) {
  total_bytes_ += bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  // Between calls pending_size_ stays below 64. With 60 bytes pending, a piece of 200 gives 4 to
  // finish that block, 192 go as three whole blocks and 4 are kept.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    Blocks(pending_.data(), 1);
    pending_size_ = 0;
  }
  const std::size_t whole = size / 64;
  if (whole > 0) Blocks(data, whole);
  data += whole * 64;
  size -= whole * 64;
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

std::string Sha256::HexDigest() {
  // Taken before the padding, because Add counts the padding bytes too.
  const std::uint64_t bits = total_bytes_ * 8;
  // The padding: one 1 bit, zeros up to 56 bytes of a block, the length.
  static constexpr unsigned char kPad[64] = {0x80};
  // With 3 bytes pending this adds 53; with 60 pending the length no longer fits, so it adds 60
  // and runs into a second block. The most it takes is 64, at exactly 56 pending, which is the
  // size of kPad.
  Add({reinterpret_cast<const char*>(kPad),
       (pending_size_ < 56 ? 56 : 120) - pending_size_});
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  }
  // These 8 bytes complete the last block, so the state is final afterwards.
  Add({reinterpret_cast<const char*>(length), sizeof length});
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4)
      hex += kHex[(word >> shift) & 15];
  }
  state_ = kInitial;
  pending_size_ = 0;
  total_bytes_ = 0;
  return hex;
}

}  // namespace textio
