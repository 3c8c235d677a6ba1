// The run's working-memory pool. On the host it is simulated: its size comes
// from the setting, giving bytes back leaves the rest, and the record store's
// one block comes out of what was given back.
#ifndef TWINSCAN_CONTROL_MEMORY_POOL_H_
#define TWINSCAN_CONTROL_MEMORY_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "store/block_memory.h"

namespace twinscan {

class MemoryPool final : public BlockMemory {
 public:
  // The default size: the largest pool the start-up accepts (13,049 records).
  static constexpr std::int64_t kDefaultSize = 535317;
  // The smallest pool a run can work with: 65,536 bytes stay with the
  // program, and the 302 left index the 8 records they are worth
  // (5 bytes an entry, one spare, and the 256-byte work area take 301).
  static constexpr std::int64_t kSmallestSize = 65838;

  explicit MemoryPool(std::int64_t size) : size_(size) {}

  std::int64_t Size() const { return size_; }
  // Gives `bytes` back to the host; refused (size unchanged) unless
  // 0 <= bytes <= the pool's size. Returns the pool's new size.
  std::int64_t Release(std::int64_t bytes);

  // The store's block, taken out of what was released; nullptr when it asks
  // for more than that, already holds a block, or the host has no memory
  // for it. The bytes are not cleared: the store clears what it reads.
  std::uint8_t* Obtain(std::size_t bytes) override;
  bool GiveBack(std::uint8_t* block, std::size_t bytes) override;

 private:
  std::int64_t size_;
  std::int64_t released_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t block_size_ = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_MEMORY_POOL_H_
