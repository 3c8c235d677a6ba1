// The run's working-memory pool. On the host it is simulated: its size comes
// from the setting, giving bytes back leaves the rest, and the record store's
// one block comes out of what was given back.
#ifndef TWINSCAN_CONTROL_MEMORY_POOL_H_
#define TWINSCAN_CONTROL_MEMORY_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "run/file_record.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {

// The start-up's arithmetic of the working memory: what stays with the
// program, and what one record costs in the store's heap (its characters
// and the entry's header).
inline constexpr std::int64_t kReservedBytes = 65536;
inline constexpr std::int64_t kBytesPerRecord =
    std::int64_t{file_record::kLength} + std::int64_t{RecordStore::kEntryHeaderBytes};
static_assert(kBytesPerRecord == 36);

// The capacity announced for a budget B: B / 36 to the nearest whole
// number, an exact half to the even neighbour.
constexpr std::int64_t RecordCapacity(std::int64_t budget) {
  if (budget <= 0) return 0;
  const std::int64_t q = budget / kBytesPerRecord;
  const std::int64_t twice_rest = 2 * (budget % kBytesPerRecord);
  if (twice_rest > kBytesPerRecord || (twice_rest == kBytesPerRecord && (q & 1) != 0)) return q + 1;
  return q;
}

// The capacity as the 16-bit count the store is asked for: a larger one
// still gets the store's refusal rather than a count that wrapped around.
constexpr std::int16_t StoreCount(std::int64_t capacity) {
  return static_cast<std::int16_t>(capacity > 32767 ? 32767 : capacity);
}

// Whether a pool of `size` bytes gets through the start-up (the release of
// the budget and 16 bytes more, the store's set-up) to a store with room
// for one record.
constexpr bool PoolHoldsARecord(std::int64_t size) {
  const std::int64_t budget = size - kReservedBytes;
  if (budget + 16 < 0 || budget <= 0 || budget > std::int64_t{UINT32_MAX}) return false;
  const std::int64_t capacity = RecordCapacity(budget);
  if (capacity < 1) return false;
  const store_layout::Layout layout =
      store_layout::LayoutOfNew(static_cast<std::uint32_t>(budget), StoreCount(capacity));
  return layout.LongestFirstText() >= file_record::kLength;
}

class MemoryPool final : public BlockMemory {
 public:
  // The default size: the largest pool the start-up accepts (13,049 records).
  static constexpr std::int64_t kDefaultSize = 535317;
  // The smallest pool that holds a record: 65,536 bytes stay with the
  // program, and the store laid out in the rest needs room for one beside
  // its index and work area. (From 65,520 bytes the start-up goes on, from
  // 65,838 the store can be set up, but it takes no record before this.)
  static constexpr std::int64_t kSmallestSize = [] {
    std::int64_t size = kReservedBytes - 16;
    while (size < kDefaultSize && !PoolHoldsARecord(size)) ++size;
    return size;
  }();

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
