#include "dosfile/table_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace dosfile {
namespace {

// Large pages come only at addresses aligned to their size; smaller tables
// gain little from them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void TableMemory::Allocate(std::size_t bytes) {
  Release();
  if (bytes == 0) return;
  const bool large = bytes >= kLargePage;
  const std::size_t length = large ? bytes + kLargePage : bytes;
  void* const base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  auto address = reinterpret_cast<std::uintptr_t>(base);
  if (large) {
    address = (address + kLargePage - 1) & ~(kLargePage - 1);
    // Only advice: where large pages are off the table has small ones.
    madvise(reinterpret_cast<void*>(address), bytes, MADV_HUGEPAGE);
  }
  base_ = base;
  mapped_ = length;
  data_ = reinterpret_cast<char*>(address);
  size_ = bytes;
}

void TableMemory::Release() {
  if (base_ != nullptr) munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace dosfile
