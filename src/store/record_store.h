// RecordStore: variable-length texts kept in one block of memory, reached by
// slot number through a table of 5-byte index slots, with an in-place sort of
// the index. Every operation returns its ECode and never stops the run. The
// DOS memory model is in its arithmetic: the index fits one 65,536-byte
// block, so a store has at most 13,050 slots.
//
// StoreAllocate's count is 16-bit and read as unsigned, so that a negative
// one counts as a large one; slot numbers are those of TextStore.
#ifndef TWINSCAN_STORE_RECORD_STORE_H_
#define TWINSCAN_STORE_RECORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ecode.h"
#include "store/block_memory.h"
#include "store/text_store.h"

namespace twinscan {

// How StoreAllocate lays a store out in its memory: an index of count + 1
// five-byte slots and a 256-byte work area first, then, from the next
// 16-byte boundary, heap blocks of 64 KiB (the last one shorter, 256 at
// most), each opening with a 10-byte header; a text takes its characters
// and a 3-byte entry header in one block. Worked out from the numbers
// alone, so that a caller can tell beforehand what a store will hold.
namespace store_layout {
inline constexpr std::size_t kUnitBytes = 16;
inline constexpr std::size_t kSlotBytes = 5;
inline constexpr std::size_t kWorkAreaBytes = 256;
inline constexpr std::uint32_t kMaxSlots = 13050;  // the index area must fit one 64K block
inline constexpr std::size_t kBlockBytes = 65536;
inline constexpr std::size_t kWholeBlockEnd = 65535;  // 65,536 does not fit the 16-bit field
inline constexpr std::size_t kBlockHeaderBytes = 10;
inline constexpr std::size_t kEntryHeaderBytes = 3;
// A slot names its block in one byte: more blocks could not be told apart.
inline constexpr std::size_t kMaxBlocks = 256;

struct Layout {
  std::uint32_t slots = 0;  // count + 1; 0 when the index does not fit (code 7)
  std::size_t cleared = 0;  // bytes cleared from the start
  std::size_t heap = 0;     // where heap block 0 begins
  std::size_t whole_blocks = 0;
  std::size_t blocks = 0;
  std::size_t last_block_end = 0;  // the end of a last block shorter than 64 KiB

  // The longest text that heap block 0 of the new store takes; 0 for none.
  constexpr std::size_t LongestFirstText() const {
    if (slots == 0 || blocks == 0) return 0;
    const std::size_t end = whole_blocks > 0 ? kWholeBlockEnd : last_block_end;
    // A text goes where more than its entry's bytes are free.
    const std::size_t free = end - kBlockHeaderBytes;
    return free > kEntryHeaderBytes ? free - kEntryHeaderBytes - 1 : 0;
  }
};

// The layout of a store of `size` bytes for `count` texts in `held` bytes
// of memory. REQUIRES: size <= held.
constexpr Layout LayoutOf(std::uint32_t size, std::int16_t count, std::size_t held) {
  Layout layout;
  // Wide arithmetic, so that a count of -1 (65,535) is refused rather than
  // wrapping count + 1 round to 0.
  const std::uint32_t slots = std::uint32_t{static_cast<std::uint16_t>(count)} + 1;
  if (slots > kMaxSlots) return layout;
  const std::size_t index_and_work = kSlotBytes * slots + kWorkAreaBytes;
  if (index_and_work >= size) return layout;
  layout.slots = slots;
  // T < size <= held bytes, and held bytes are a multiple of 16, so E never
  // passes the end of the block.
  layout.cleared = index_and_work + (index_and_work % 2 == 0 ? 2 : 1);
  layout.heap = (layout.cleared + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
  const std::size_t heap_bytes = held > layout.heap ? held - layout.heap : 0;
  layout.whole_blocks = heap_bytes / kBlockBytes;
  layout.last_block_end = heap_bytes % kBlockBytes;
  layout.blocks = layout.whole_blocks + (layout.last_block_end != 0 ? 1 : 0);
  if (layout.blocks > kMaxBlocks) layout.blocks = kMaxBlocks;
  return layout;
}

// The layout StoreAllocate gives a new store: its memory is the size in
// whole 16-byte units.
constexpr Layout LayoutOfNew(std::uint32_t size, std::int16_t count) {
  const std::size_t units = (std::size_t{size} + kUnitBytes - 1) / kUnitBytes;
  return LayoutOf(size, count, kUnitBytes * units);
}

}  // namespace store_layout

class RecordStore final : public TextStore {
 public:
  // What a stored text costs in the heap beside its characters.
  static constexpr std::size_t kEntryHeaderBytes = store_layout::kEntryHeaderBytes;

  explicit RecordStore(BlockMemory& memory);
  ~RecordStore() override;  // gives back whatever is still held; codes ignored
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  ECode StoreAllocate(std::int16_t store, std::uint32_t size, std::int16_t count);
  ECode StoreFree(std::int16_t store) override;
  ECode StorePut(std::int16_t store, std::int32_t index, std::string_view text) override {
    return Put(store, index, text);
  }
  ECode StoreGet(std::int16_t& length, std::int16_t store, std::int32_t index,
                 std::string& text) override {
    return Get(length, store, index, text);
  }
  // StorePut and StoreGet by this store's own name, for calls that know it.
  ECode Put(std::int16_t store, std::int32_t index, std::string_view text);
  ECode Get(std::int16_t& length, std::int16_t store, std::int32_t index, std::string& text);
  // The text of a slot where it lies in the store ("" for an empty slot),
  // with Get's codes, for a reader that wants it whole and copies nothing.
  // It stays as it is until the store is next changed (a put, a sort, a
  // free).
  ECode View(std::int16_t store, std::int32_t index, std::string_view& text) const;
  // Code 8 also when r is greater than the store's count: slots past the
  // count lie in the work area and the heap, and sorting them would wreck both.
  ECode StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction, std::int16_t start,
                  std::int16_t key_length) override;

  // For tests only: what lies behind a slot, read from the block's bytes:
  // the back reference in the slot's entry, and the heap block of its text.
  // Both answer -1 when the store, the index or the slot holds nothing.
  int DebugEntryReference(std::int16_t store, std::int16_t index) const;
  int DebugSlotBlock(std::int16_t store, std::int16_t index) const;
  std::uint64_t DebugSortComparisons() const override;

 private:
  // Layout and accounting live in record_store.cc.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_RECORD_STORE_H_
