// TextStore: what the run asks of a record store once it is set up: put a
// text at a numbered slot, get it back, sort the slots, give the memory
// back. Two stores answer it: RecordStore, the block store of the DOS memory
// model (at most 13,049 records), and WideStore, which takes host memory as
// it fills and counts slots in 32 bits. Setting a store up differs between
// the two and is each one's own call.
//
// Store numbers are 16-bit and read as unsigned, so that a negative one
// counts as a large one. Slot numbers and counts are 32-bit; a negative one
// lies past every store's count.
#ifndef TWINSCAN_STORE_TEXT_STORE_H_
#define TWINSCAN_STORE_TEXT_STORE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ecode.h"
#include "base/short_copy.h"

namespace twinscan {

// The codes the stores answer with; 0 is success.
namespace store_code {
inline constexpr ECode kOk = 0;
inline constexpr ECode kCannotObtain = 1;  // StoreAllocate: the memory could not be had
inline constexpr ECode kNotAllocated = 3;  // no such store, or not set up
inline constexpr ECode kRefusedBack = 5;   // StoreFree: the memory was not taken back
inline constexpr ECode kSizeZero = 6;      // StoreAllocate of 0 bytes
inline constexpr ECode kTooBig = 7;        // StoreAllocate: more slots than can be indexed
inline constexpr ECode kBadIndex = 8;      // a slot past the store's count
inline constexpr ECode kNoRoom = 10;  // StorePut: the memory is full (block store: even compacted)
inline constexpr ECode kBadStore = -1;  // StoreAllocate, StoreFree: no such store number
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

// StoreGet's delivery, for the stores: into an empty `text` only the stored
// length; otherwise as many characters as `text` holds, blank-filled past
// the stored ones, and their number.
inline void DeliverStoredText(const std::uint8_t* stored, std::size_t stored_length,
                              std::int16_t& length, std::string& text) {
  if (text.empty()) {
    length = static_cast<std::int16_t>(stored_length);
    return;
  }
  const std::size_t copied = std::min(stored_length, text.size());
  CopyShort(text.data(), stored, copied);
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(copied), text.end(), ' ');
  length = static_cast<std::int16_t>(copied);
}

// Whether a stop has been asked for (a signal, say); the sort asks it now
// and then and, once it answers true, ends early.
using StopProbe = bool (*)();

class TextStore {
 public:
  static constexpr int kStores = 20;       // store numbers 0 to 19
  static constexpr int kBoundStack = 503;  // entries of the sort's bound stack

  // Which store this is. The run's steps for each record call the two
  // stores by their own type (their Put and Get), since a call through the
  // interface is one the compiler cannot make part of the record's loop.
  enum class Kind { kOther, kBlock, kWide };
  Kind kind() const { return kind_; }

  virtual ~TextStore() = default;

  virtual ECode StoreFree(std::int16_t store) = 0;
  virtual ECode StorePut(std::int16_t store, std::int32_t index, std::string_view text) = 0;
  // `text` comes in holding as many characters as are wanted and goes out
  // holding the stored text, blank-filled when that is shorter.
  virtual ECode StoreGet(std::int16_t& length, std::int16_t store, std::int32_t index,
                         std::string& text) = 0;
  // Sorts slots 1 to r: direction 2 descending, anything else ascending;
  // start position 1-based (0 counts as 1); key length 0 = the whole text.
  // Code 8 when r is greater than the store's count.
  virtual ECode StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction,
                          std::int16_t start, std::int16_t key_length) = 0;

  // For tests and benchmarks: the comparisons of texts that the last
  // StoreSort made.
  virtual std::uint64_t DebugSortComparisons() const = 0;

  // The probe that StoreSort asks, every few thousand records it goes
  // over, whether to stop; nullptr (the default) never stops. A sort that
  // stops leaves slots 1 to r holding the same texts as before, in an
  // order of its own, and answers 0 all the same.
  void SetStopProbe(StopProbe probe) { stop_probe_ = probe; }
  // Whether the last StoreSort ended early on the probe's word.
  bool SortStopped() const { return sort_stopped_; }

 protected:
  TextStore() = default;
  explicit TextStore(Kind kind) : kind_(kind) {}

  StopProbe stop_probe() const { return stop_probe_; }
  void set_sort_stopped(bool stopped) { sort_stopped_ = stopped; }

 private:
  Kind kind_ = Kind::kOther;
  StopProbe stop_probe_ = nullptr;
  bool sort_stopped_ = false;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_TEXT_STORE_H_
