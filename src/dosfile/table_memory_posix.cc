#include "dosfile/table_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <system_error>

#include "dosfile/stop_request.h"

namespace dosfile {
namespace {

// Large pages come only at addresses aligned to their size; smaller tables
// gain little from them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Every page of a new table is cleared by the kernel on its first write
// (some 15 ms for the index of a million names where it was measured). A
// table this large has a second thread ask the kernel to ready its pages
// while the caller fills the first ones.
constexpr std::size_t kReadiedBytes = std::size_t{8} << 20;

#ifdef MADV_POPULATE_WRITE
std::thread StartReadying(char* data, std::size_t bytes) {
  try {
    return StartHelperThread([data, bytes] {
      // Only a head start: a kernel without the call leaves the faults to
      // the caller's first writes.
      static_cast<void>(madvise(data, bytes, MADV_POPULATE_WRITE));
    });
  } catch (const std::system_error&) {
    // No thread to spare: the caller's own writes do the clearing.
    return {};
  }
}
#else
std::thread StartReadying(char*, std::size_t) { return {}; }
#endif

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
  if (bytes >= kReadiedBytes) readying_ = StartReadying(data_, size_);
}

void TableMemory::Release() {
  if (readying_.joinable()) readying_.join();
  if (base_ != nullptr) munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace dosfile
