#ifndef KORVANTE_TEXTIO_SHA256_H_
#define KORVANTE_TEXTIO_SHA256_H_

// SHA-256 over bytes fed in pieces, so a file can be hashed as it is read.
// The same digest on every host, as `sha256sum` shows it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

class Sha256 {
 public:
  Sha256();

  void Add(std::string_view bytes);
  // The digest as 64 lower-case hex digits. Ends the hash: Add after it
  // starts a hash of nothing but the new bytes.
  std::string HexDigest();

 private:
  void Blocks(const unsigned char* data, std::size_t blocks);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace textio

#endif  // KORVANTE_TEXTIO_SHA256_H_
