#include "store/block_memory.h"

#include <new>

namespace twinscan {

std::uint8_t* HeapBlockMemory::Obtain(std::size_t bytes) {
  if (bytes > limit_ - held_) return nullptr;
  // A failed allocation is an answer (code 1 or 10 for the store), not a crash.
  auto* block = new (std::nothrow) std::uint8_t[bytes];
  if (block != nullptr) held_ += bytes;
  return block;
}

bool HeapBlockMemory::GiveBack(std::uint8_t* block, std::size_t bytes) {
  delete[] block;
  held_ -= bytes;
  return true;
}

}  // namespace twinscan
