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
// (some 15 ms for the index of a million names where it was measured, more
// where a virtual machine's host backs the page only then). A table this
// large has a second thread write a byte of each page while the caller
// fills the first ones. Written, not asked for: a request to ready the
// pages holds the process's map lock, and the caller's own mappings (a
// thread's stack, a buffer) would wait for it.
constexpr std::size_t kReadiedBytes = std::size_t{8} << 20;
constexpr std::size_t kSmallPage = 4096;

std::thread StartReadying(char* data, std::size_t bytes, std::size_t spare) {
  try {
    return StartHelperThread([data, bytes, spare] {
      volatile char* const table = data;
      for (std::size_t at = spare; at < bytes; at += kSmallPage) table[at] = 0;
    });
  } catch (const std::system_error&) {
    // No thread to spare: the caller's own writes do the clearing.
    return {};
  }
}

}  // namespace

void TableMemory::Allocate(std::size_t bytes, std::size_t spare) {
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
  if (bytes >= kReadiedBytes && spare < kLine) {
    readying_ = StartReadying(data_, size_, spare);
  }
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
