#ifndef KORVANTE_DOSFILE_TABLE_MEMORY_H_
#define KORVANTE_DOSFILE_TABLE_MEMORY_H_

// Zeroed memory for a large table that is read and written at random: taken
// from the host as whole pages, in large pages where the host offers them
// (fewer page faults and address-translation misses than small ones), and
// given back whole. Throws std::bad_alloc when the host has none to give.

#include <cstddef>
#include <thread>

namespace dosfile {

class TableMemory {
 public:
  TableMemory() = default;
  ~TableMemory() { Release(); }
  TableMemory(TableMemory&& other) noexcept;
  TableMemory& operator=(TableMemory&& other) noexcept;
  TableMemory(const TableMemory&) = delete;
  TableMemory& operator=(const TableMemory&) = delete;

  // `bytes` zeroed bytes in place of what was held. `spare`, where given,
  // is the offset in every kLine bytes of a byte the caller never reads or
  // writes: a large table then has its pages made ready beside the caller
  // by writes to those bytes.
  static constexpr std::size_t kLine = 64;
  static constexpr std::size_t kNoSpare = kLine;
  void Allocate(std::size_t bytes, std::size_t spare = kNoSpare);
  void Release();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  void* base_ = nullptr;  // what the host handed out, and its length
  std::size_t mapped_ = 0;
  // Where the host can, the pages are made ready beside the caller, which
  // starts on the first of them meanwhile; joined before they go back.
  std::thread readying_;
};

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_TABLE_MEMORY_H_
