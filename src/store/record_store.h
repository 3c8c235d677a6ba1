// RecordStore: variable-length texts kept in one block of memory, reached by
// slot number through a table of 5-byte index slots, with an in-place sort of
// the index. Every operation returns its ECode and never stops the run.
//
// Callers pass store numbers, indexes and counts as 16-bit signed integers;
// the store reads them as unsigned, so a negative value counts as a large one.
#ifndef TWINSCAN_STORE_RECORD_STORE_H_
#define TWINSCAN_STORE_RECORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ecode.h"
#include "store/block_memory.h"

namespace twinscan {

// The codes the store answers with; 0 is success.
namespace store_code {
inline constexpr ECode kOk = 0;
inline constexpr ECode kCannotObtain = 1;  // StoreAllocate: the memory could not be had
inline constexpr ECode kNotAllocated = 3;  // no such store, or not set up
inline constexpr ECode kRefusedBack = 5;   // StoreFree: the memory was not taken back
inline constexpr ECode kSizeZero = 6;      // StoreAllocate of 0 bytes
inline constexpr ECode kTooBig = 7;        // StoreAllocate: more slots than can be indexed
inline constexpr ECode kBadIndex = 8;      // a slot past the store's count
inline constexpr ECode kNoRoom = 10;       // StorePut: the heap is full, even compacted
inline constexpr ECode kBadStore = -1;     // StoreAllocate, StoreFree: no such store number
}  // namespace store_code

// StoreSort's direction, key start and key length by name.
namespace store_sort {
inline constexpr std::int16_t kAscending = 1;  // anything but kDescending
inline constexpr std::int16_t kDescending = 2;
inline constexpr std::int16_t kFromFirstCharacter = 1;
inline constexpr std::int16_t kWholeText = 0;  // as key length
}  // namespace store_sort

// What a code means, in a few words, for the line on stderr.
const char* StoreCodeMeaning(ECode code);

class RecordStore {
 public:
  static constexpr int kStores = 20;       // store numbers 0 to 19
  static constexpr int kBoundStack = 503;  // entries of the sort's bound stack
  // What a stored text costs in the heap beside its characters.
  static constexpr std::size_t kEntryHeaderBytes = 3;

  explicit RecordStore(BlockMemory& memory);
  ~RecordStore();  // gives back whatever is still held; codes ignored
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  ECode StoreAllocate(std::int16_t store, std::uint32_t size, std::int16_t count);
  ECode StoreFree(std::int16_t store);
  ECode StorePut(std::int16_t store, std::int16_t index, std::string_view text);
  // `text` comes in holding as many characters as are wanted and goes out
  // holding the stored text, blank-filled when that is shorter.
  ECode StoreGet(std::int16_t& length, std::int16_t store, std::int16_t index, std::string& text);
  // Sorts slots 1 to r: direction 2 descending, anything else ascending;
  // start position 1-based (0 counts as 1); key length 0 = the whole text.
  // Code 8 when r is greater than the store's count: slots past the count
  // lie in the work area and the heap, and sorting them would wreck both.
  ECode StoreSort(std::int16_t r, std::int16_t store, std::int16_t direction, std::int16_t start,
                  std::int16_t key_length);

  // For tests only: what lies behind a slot, read from the block's bytes:
  // the back reference in the slot's entry, and the heap block of its text.
  // Both answer -1 when the store, the index or the slot holds nothing.
  int DebugEntryReference(std::int16_t store, std::int16_t index) const;
  int DebugSlotBlock(std::int16_t store, std::int16_t index) const;
  // For tests only: the comparisons of texts that the last StoreSort made.
  std::uint64_t DebugSortComparisons() const;

 private:
  // Layout and accounting live in record_store.cc.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_RECORD_STORE_H_
