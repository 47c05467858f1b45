#ifndef KORVANTE_DOSFILE_HOST_FILE_H_
#define KORVANTE_DOSFILE_HOST_FILE_H_

// One open host file, reached by its DOS name. The record files and the text
// reader do all their file work through it. Every call returns 0 or a DOS
// error number and never throws.

#include <cstdint>
#include <string_view>

namespace dosfile {

enum class Access { kRead, kWrite, kReadWrite };

struct HostOpenOptions {
  bool create = false;     // a missing file is created empty (0666 & ~umask)
  bool truncate = false;   // emptied once open (never a read-only file)
  bool no_follow = false;  // refuses a symbolic link as the last component
};

class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Opens a regular file only; anything else gives kAccessDenied without
  // blocking. Write access to a read-only file gives kAccessDenied.
  [[nodiscard]] int Open(std::string_view dos_name, Access access,
                         HostOpenOptions options);

  // Up to `length` bytes from `offset`; fewer only at the end of the file.
  [[nodiscard]] int ReadAt(std::int64_t offset, char* buffer, int length,
                           int& transferred);
  // Up to `length` bytes from the current position, for sequential input.
  [[nodiscard]] int Read(char* buffer, int length, int& transferred);
  // All `length` bytes at `offset`: a short write, ENOSPC, EDQUOT or EFBIG
  // gives kDiskFull.
  [[nodiscard]] int WriteAt(std::int64_t offset, const char* data, int length);
  [[nodiscard]] int Length(std::int64_t& length) const;
  // Hands the `length` bytes written at `offset` to the disk without waiting
  // for them, so that a flush later finds less to do. Only a hint: where the
  // host has no such call, or it fails, nothing happens.
  void StartWriteback(std::int64_t offset, std::int64_t length);

  void Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_HOST_FILE_H_
