#ifndef KORVANTE_TEXTIO_SHA256_ROUNDS_H_
#define KORVANTE_TEXTIO_SHA256_ROUNDS_H_

// SHA-256's compression of whole 64-byte blocks into a state, in portable
// code and with the processor's own SHA instructions where it has them. The
// processor's twin is chosen by CMake. Internal to textio.

#include <cstddef>
#include <cstdint>

namespace textio {

// Compresses `blocks` blocks from `data` into `state`.
void PortableRounds(std::uint32_t* state, const unsigned char* data,
                    std::size_t blocks);

// The same with the processor's instructions; false, touching nothing, on
// a processor without them.
bool CpuRounds(std::uint32_t* state, const unsigned char* data,
               std::size_t blocks);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_SHA256_ROUNDS_H_
