#include "control/memory_pool.h"

#include <new>

namespace twinscan {

std::int64_t MemoryPool::Release(std::int64_t bytes) {
  if (bytes < 0 || bytes > size_) return size_;
  size_ -= bytes;
  released_ += bytes;
  return size_;
}

std::uint8_t* MemoryPool::Obtain(std::size_t bytes) {
  if (block_ != nullptr || bytes == 0 || bytes > static_cast<std::uint64_t>(released_)) {
    return nullptr;
  }
  // Not make_unique: it would throw where the store expects a refusal, and
  // clear (touch) every page of a block that may be two gigabytes.
  block_.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (block_ == nullptr) return nullptr;
  block_size_ = bytes;
  return block_.get();
}

bool MemoryPool::GiveBack(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr || block != block_.get() || bytes != block_size_) return false;
  block_.reset();
  block_size_ = 0;
  return true;
}

}  // namespace twinscan
