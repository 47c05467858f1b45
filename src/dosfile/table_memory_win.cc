#include "dosfile/table_memory.h"

#include <new>

#include "dosfile/windows_api.h"

namespace dosfile {

void TableMemory::Allocate(std::size_t bytes, std::size_t) {
  Release();
  if (bytes == 0) return;
  // Committed pages read as zeros. Large pages would need a privilege that
  // an ordinary account lacks.
  void* const base =
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base == nullptr) throw std::bad_alloc();
  base_ = base;
  mapped_ = bytes;
  data_ = static_cast<char*>(base);
  size_ = bytes;
}

void TableMemory::Release() {
  if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  base_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace dosfile
