// The part of the host I/O helpers that does not touch the host.

#include "dosfile/host_io.h"

namespace dosfile {

int ReadToEnd(const ReadAtCall& read_at, std::string& bytes) {
  constexpr int kBlock = 64 * 1024;
  for (std::int64_t offset = 0;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    int got = 0;
    const int error = read_at(offset, bytes.data() + had, kBlock, got);
    bytes.resize(had + static_cast<std::size_t>(got));
    if (error != 0) return error;
    if (got < kBlock) return 0;
    offset += got;
  }
}

}  // namespace dosfile
