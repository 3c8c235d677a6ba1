// Where the record store's one block of memory comes from. The run hands the
// store a pool it has given back from its working memory; tests hand it a
// double that refuses to give or take back.
#ifndef TWINSCAN_STORE_BLOCK_MEMORY_H_
#define TWINSCAN_STORE_BLOCK_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace twinscan {

class BlockMemory {
 public:
  virtual ~BlockMemory() = default;
  // A block of `bytes` bytes, or nullptr when the host cannot supply it.
  virtual std::uint8_t* Obtain(std::size_t bytes) = 0;
  // Takes a block from Obtain back; false when the host refuses it (the
  // block then stays with the caller).
  virtual bool GiveBack(std::uint8_t* block, std::size_t bytes) = 0;
};

// Plain heap memory, with no limit of its own.
class HeapBlockMemory final : public BlockMemory {
 public:
  std::uint8_t* Obtain(std::size_t bytes) override;
  bool GiveBack(std::uint8_t* block, std::size_t bytes) override;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_BLOCK_MEMORY_H_
