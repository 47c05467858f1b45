#ifndef KORVANTE_DOSFILE_SCRATCH_FILE_H_
#define KORVANTE_DOSFILE_SCRATCH_FILE_H_

// A file of the run without a name: made in the folder of a DOS name,
// written and read back through its handle only, and gone once it is closed
// or the program ends, however it ends. Every call returns 0 or a DOS number
// and never throws.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dosfile {

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file in the folder that holds `beside`.
  [[nodiscard]] int Open(std::string_view beside);
  bool is_open() const { return handle_ != kClosed; }

  // Appends all of `size` bytes.
  [[nodiscard]] int Write(const char* data, std::size_t size);
  // Reading starts again at the first byte.
  [[nodiscard]] int Rewind();
  // Up to `size` bytes into `data`; `got` 0 at the end.
  [[nodiscard]] int Read(char* data, std::size_t size, std::size_t& got);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_SCRATCH_FILE_H_
