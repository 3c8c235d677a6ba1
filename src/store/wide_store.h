// WideStore: the record store of a run with --large. The same calls and
// codes as the block store, the same sort and order, without the DOS
// memory model: slots are counted in 32 bits (a count up to 2,147,483,647),
// and memory is taken as texts are put, so that how many fit depends only
// on what the host has.
//
// Layout: texts lie one after the other in chunks of 65,536 bytes, never
// across a chunk's end; a slot is 8 bytes, the text's position over all
// chunks (48 bits) and its length (16 bits), 0 for an empty slot. The
// slots are one array, grown by half again whenever a put reaches past it.
// A 33-character record so costs 33 bytes in a chunk and 8 to 12 in the
// index. A text put over a longer or equally long one takes its place;
// any other put takes new room, and the room of a text put over is not
// used again until the store is set up anew.
#ifndef TWINSCAN_STORE_WIDE_STORE_H_
#define TWINSCAN_STORE_WIDE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/ecode.h"
#include "store/block_memory.h"
#include "store/text_store.h"

namespace twinscan {

class WideStore final : public TextStore {
 public:
  static constexpr std::int32_t kMostRecords = std::numeric_limits<std::int32_t>::max();
  static constexpr std::size_t kChunkBytes = 65536;
  static constexpr std::size_t kLongestText = 65535;  // a slot holds its length in 16 bits
  static constexpr std::size_t kSlotBytes = 8;
  static constexpr std::uint64_t kFirstSlots = 4096;  // the index's first size

  explicit WideStore(BlockMemory& memory);
  ~WideStore() override;  // gives back whatever is still held; codes ignored
  WideStore(const WideStore&) = delete;
  WideStore& operator=(const WideStore&) = delete;

  // Sets the store up for slots 0 to `count`, all empty, and takes no
  // memory yet; a store that was set up is emptied first. Codes: -1 for a
  // store number outside 0 to 19, 7 for a negative count (the store is then
  // not set up).
  ECode StoreAllocate(std::int16_t store, std::int32_t count);
  // Gives every block back. Code 5 when the memory refused one; the store
  // is not set up afterwards either way (its texts are gone), and the next
  // StoreFree offers the refused blocks again.
  ECode StoreFree(std::int16_t store) override;
  // Code 10 when the memory has no block for the text (or the index), and
  // for a text longer than 65,535 bytes; the slot is then empty.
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
  // A store's slots as a reader that walks them in turn sees them: each
  // slot's text where it lies ("" for an empty one), as View gives it,
  // without the checks of a call a slot. Good until the store next
  // changes.
  class Texts {
   public:
    std::uint64_t slots() const { return slots_; }  // the count + 1
    // REQUIRES: i < slots().
    std::string_view At(std::uint64_t i) const {
      if (i >= written_) return {};
      std::uint64_t slot;
      std::memcpy(&slot, index_ + kSlotBytes * i, kSlotBytes);
      const auto length = static_cast<std::size_t>(slot & kLongestText);
      if (length == 0) return {};
      const std::uint64_t position = slot >> 16;
      return {
          reinterpret_cast<const char*>(chunks_[position >> 16] + (position & (kChunkBytes - 1))),
          length};
    }

   private:
    friend class WideStore;
    const std::uint8_t* index_ = nullptr;
    std::uint64_t written_ = 0;
    std::uint64_t slots_ = 0;
    const std::uint8_t* const* chunks_ = nullptr;
  };
  // Code 3 when the store is not set up.
  ECode TextsOf(std::int16_t store, Texts& texts) const;
  // Code 10 when r lies past the index and the memory cannot extend it.
  ECode StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction, std::int16_t start,
                  std::int16_t key_length) override;

  std::uint64_t DebugSortComparisons() const override;

  // How many texts of `text_length` characters (1 to 65,535), put at
  // slots 1, 2, 3, ... of a store of `count`, fit in memory that refuses
  // a block once `bytes` are out: the record at which a run fills its
  // store, not counting the few bytes of its list of chunks.
  static std::int64_t RecordsThatFit(std::uint64_t bytes, std::size_t text_length,
                                     std::int32_t count = kMostRecords);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_WIDE_STORE_H_
