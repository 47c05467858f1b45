/*
 * Moves a table's pages from one owner to another and leaves the source empty, so that its
 * destructor releases nothing.
 */
#include "dosfile/table_memory.h"

#include <utility>

namespace dosfile {

TableMemory::TableMemory(TableMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      base_(std::exchange(other.base_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      readying_(std::move(other.readying_)) {}

TableMemory& TableMemory::operator=(TableMemory&& other) noexcept {
  if (this != &other) {
    // Where a helper readies the old pages this also joins it: assigning over a joinable
    // std::thread calls std::terminate.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    base_ = std::exchange(other.base_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    readying_ = std::move(other.readying_);
  }
  return *this;
}

}  // namespace dosfile
