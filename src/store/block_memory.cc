#include "store/block_memory.h"

#include <new>

namespace twinscan {

std::uint8_t* HeapBlockMemory::Obtain(std::size_t bytes) {
  // A failed allocation is an answer (code 1 for the store), not a crash.
  return new (std::nothrow) std::uint8_t[bytes];
}

bool HeapBlockMemory::GiveBack(std::uint8_t* block, std::size_t /*bytes*/) {
  delete[] block;
  return true;
}

}  // namespace twinscan
