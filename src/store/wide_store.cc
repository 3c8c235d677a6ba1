#include "store/wide_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/short_copy.h"
#include "store/slot_sort.h"

namespace twinscan {
namespace {

using store_code::kBadIndex;
using store_code::kBadStore;
using store_code::kNoRoom;
using store_code::kNotAllocated;
using store_code::kOk;
using store_code::kRefusedBack;
using store_code::kTooBig;

constexpr std::size_t kChunkBytes = WideStore::kChunkBytes;
constexpr std::size_t kSlotBytes = WideStore::kSlotBytes;
constexpr unsigned kChunkShift = 16;
constexpr unsigned kLengthBits = 16;
constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
static_assert(kChunkBytes == std::size_t{1} << kChunkShift);
static_assert(WideStore::kLongestText == kLengthMask);
static_assert(WideStore::kLongestText <= kChunkBytes, "every text fits an empty chunk");

std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void Put64(std::uint8_t* p, std::uint64_t value) { std::memcpy(p, &value, sizeof value); }

std::size_t LengthOf(std::uint64_t slot) { return static_cast<std::size_t>(slot & kLengthMask); }
std::uint64_t PositionOf(std::uint64_t slot) { return slot >> kLengthBits; }

// The index's size once it must reach slot `needed`: half again as large,
// at least the first size and the slot itself, at most the store's slots.
std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t needed, std::uint64_t slots) {
  const std::uint64_t grown = capacity == 0 ? WideStore::kFirstSlots : capacity + capacity / 2;
  return std::min(slots, std::max(needed + 1, grown));
}

struct StoreState {
  bool allocated = false;
  std::uint64_t slots = 0;  // count + 1
  std::uint8_t* index = nullptr;
  std::uint64_t capacity = 0;  // slots the index holds
  // Slots from here on read as empty whatever the index holds there: the
  // index is not cleared as it grows, only up to a slot put past the end.
  std::uint64_t written = 0;
  std::vector<std::uint8_t*> chunks;
  std::size_t fill = 0;  // bytes used in the last chunk

  std::uint64_t Slot(std::uint64_t i) const {
    return i < written ? Get64(index + kSlotBytes * i) : 0;
  }
  // Makes every slot below `end` count, those that did not yet empty.
  // REQUIRES: end <= capacity.
  void CountBelow(std::uint64_t end) {
    if (end <= written) return;
    std::memset(index + kSlotBytes * written, 0, kSlotBytes * (end - written));
    written = end;
  }
  std::uint8_t* TextOf(std::uint64_t slot) const {
    const std::uint64_t position = PositionOf(slot);
    return chunks[static_cast<std::size_t>(position >> kChunkShift)] +
           (position & (kChunkBytes - 1));
  }
};

bool InRange(std::int32_t index, const StoreState& s) {
  return index >= 0 && static_cast<std::uint64_t>(index) < s.slots;
}

}  // namespace

struct WideStore::Impl {
  explicit Impl(BlockMemory& block_memory) : memory(block_memory) {}

  StoreState* Allocated(std::int16_t number) {
    const auto n = static_cast<std::uint16_t>(number);
    if (n >= kStores || !stores[n].allocated) return nullptr;
    return &stores[n];
  }

  // Offers a block back; a refused one is kept to be offered again.
  bool GiveBack(std::uint8_t* block, std::size_t bytes) {
    if (memory.GiveBack(block, bytes)) return true;
    refused.emplace_back(block, bytes);
    return false;
  }

  // Gives back all a store holds and the blocks refused before; false when
  // any is refused (again).
  bool Release(StoreState& s) {
    std::vector<std::pair<std::uint8_t*, std::size_t>> again;
    again.swap(refused);
    bool all = true;
    for (const auto& [block, bytes] : again) all = GiveBack(block, bytes) && all;
    if (s.index != nullptr) all = GiveBack(s.index, kSlotBytes * s.capacity) && all;
    for (std::uint8_t* chunk : s.chunks) all = GiveBack(chunk, kChunkBytes) && all;
    s = StoreState{};
    return all;
  }

  // Makes the index reach slot i; false when the memory has no block for it.
  bool Reach(StoreState& s, std::uint64_t i) {
    if (i < s.capacity) return true;
    const std::uint64_t capacity = GrownCapacity(s.capacity, i, s.slots);
    std::uint8_t* index = memory.Obtain(kSlotBytes * capacity);
    if (index == nullptr) return false;
    const std::size_t kept = kSlotBytes * s.written;
    if (kept != 0) std::memcpy(index, s.index, kept);
    if (s.index != nullptr) GiveBack(s.index, kSlotBytes * s.capacity);
    s.index = index;
    s.capacity = capacity;
    return true;
  }

  // Room for `length` bytes at the end of the last chunk, starting a chunk
  // when it has not got them; false when the memory has no chunk to give.
  bool Room(StoreState& s, std::size_t length) {
    if (!s.chunks.empty() && s.fill + length <= kChunkBytes) return true;
    std::uint8_t* chunk = memory.Obtain(kChunkBytes);
    if (chunk == nullptr) return false;
    try {
      s.chunks.push_back(chunk);
    } catch (const std::bad_alloc&) {
      GiveBack(chunk, kChunkBytes);
      return false;
    }
    s.fill = 0;
    return true;
  }

  BlockMemory& memory;
  std::array<StoreState, kStores> stores;
  std::vector<std::pair<std::uint8_t*, std::size_t>> refused;
  slot_sort::BoundStack bounds{};
  std::uint64_t sort_comparisons = 0;
};

WideStore::WideStore(BlockMemory& memory)
    : TextStore(Kind::kWide), impl_(std::make_unique<Impl>(memory)) {}

WideStore::~WideStore() {
  for (StoreState& s : impl_->stores) impl_->Release(s);
}

ECode WideStore::StoreAllocate(std::int16_t store, std::int32_t count) {
  const auto number = static_cast<std::uint16_t>(store);
  if (number >= kStores) return kBadStore;
  StoreState& s = impl_->stores[number];
  impl_->Release(s);
  if (count < 0) return kTooBig;
  s.allocated = true;
  s.slots = static_cast<std::uint64_t>(count) + 1;
  return kOk;
}

ECode WideStore::StoreFree(std::int16_t store) {
  const auto number = static_cast<std::uint16_t>(store);
  if (number >= kStores) return kBadStore;
  return impl_->Release(impl_->stores[number]) ? kOk : kRefusedBack;
}

ECode WideStore::Put(std::int16_t store, std::int32_t index, std::string_view text) {
  StoreState* s = impl_->Allocated(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, *s)) return kBadIndex;
  const auto i = static_cast<std::uint64_t>(index);
  const std::uint64_t old = s->Slot(i);
  if (!text.empty() && text.size() <= LengthOf(old)) {
    CopyShort(s->TextOf(old), text.data(), text.size());
    Put64(s->index + kSlotBytes * i, (PositionOf(old) << kLengthBits) | text.size());
    return kOk;
  }
  if (i < s->written) Put64(s->index + kSlotBytes * i, 0);
  if (text.empty()) return kOk;
  if (text.size() > kLongestText || !impl_->Reach(*s, i) || !impl_->Room(*s, text.size())) {
    return kNoRoom;
  }
  const std::uint64_t position = (std::uint64_t{s->chunks.size() - 1} << kChunkShift) + s->fill;
  CopyShort(s->chunks.back() + s->fill, text.data(), text.size());
  s->fill += text.size();
  // A put that follows on from the last has no slots between to clear.
  if (i > s->written) s->CountBelow(i);
  Put64(s->index + kSlotBytes * i, (position << kLengthBits) | text.size());
  s->written = std::max(s->written, i + 1);
  return kOk;
}

ECode WideStore::Get(std::int16_t& length, std::int16_t store, std::int32_t index,
                     std::string& text) {
  StoreState* s = impl_->Allocated(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, *s)) return kBadIndex;
  const std::uint64_t slot = s->Slot(static_cast<std::uint64_t>(index));
  const std::size_t stored = LengthOf(slot);
  DeliverStoredText(stored == 0 ? nullptr : s->TextOf(slot), stored, length, text);
  return kOk;
}

ECode WideStore::View(std::int16_t store, std::int32_t index, std::string_view& text) const {
  const StoreState* s = impl_->Allocated(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, *s)) return kBadIndex;
  const std::uint64_t slot = s->Slot(static_cast<std::uint64_t>(index));
  const std::size_t stored = LengthOf(slot);
  text = stored == 0 ? std::string_view()
                     : std::string_view(reinterpret_cast<const char*>(s->TextOf(slot)), stored);
  return kOk;
}

ECode WideStore::TextsOf(std::int16_t store, Texts& texts) const {
  const StoreState* s = impl_->Allocated(store);
  if (s == nullptr) return kNotAllocated;
  texts.index_ = s->index;
  texts.written_ = s->written;
  texts.slots_ = s->slots;
  texts.chunks_ = s->chunks.data();
  return kOk;
}

namespace {

// The slots and texts of one store as the sort sees them; the positions are
// copies, as the block store's are, out of reach of the sort's own writes.
class WideSlots {
 public:
  WideSlots(std::uint8_t* index, const std::uint8_t* const* chunks)
      : index_(index), chunks_(chunks) {}

  slot_sort::Stored Text(std::size_t i) const {
    const std::uint64_t slot = Get64(index_ + kSlotBytes * i);
    const std::size_t length = LengthOf(slot);
    const std::uint64_t position = PositionOf(slot);
    const std::uint8_t* data = chunks_[position >> kChunkShift] + (position & (kChunkBytes - 1));
    return {data, length, slot_sort::Head(data, length)};
  }

  void Swap(std::size_t a, std::size_t b) const {
    std::uint8_t* slot_a = index_ + kSlotBytes * a;
    std::uint8_t* slot_b = index_ + kSlotBytes * b;
    const std::uint64_t held = Get64(slot_a);
    Put64(slot_a, Get64(slot_b));
    Put64(slot_b, held);
  }

 private:
  std::uint8_t* index_;
  const std::uint8_t* const* chunks_;
};

// The run's order for texts whose heads agree.
struct PastHeadsOrder {
  int operator()(slot_sort::Stored a, slot_sort::Stored b) const {
    return slot_sort::WholeTextOrder::PastHeads(a, b);
  }
};

// The run's order over the store's slots and their heads (the table that
// HeadedSlots fills): a radix sort of the heads from their first byte, in
// place, each byte's split moving a slot and its head together, so that
// the sort walks two arrays in sequence where the quicksort compares
// through texts that lie anywhere. A range of few slots is sorted by
// insertion; one whose heads all agree, by the quicksort over its texts.
// Once a split leaves ranges of its own to many records, those are
// shared out among a few threads; each range's order is its own, so the
// result does not depend on which thread sorted it.
class RadixSort {
 public:
  static constexpr std::size_t kFewSlots = 16;
  static constexpr std::size_t kLsdMost = 1 << 14;
  static constexpr std::size_t kLsdLeast = 256;
  static constexpr std::uint32_t kThreadedFrom = 1U << 17;
  static constexpr unsigned kMostThreads = 8;
  static constexpr std::size_t kPairValues = 1 << 16;

  RadixSort(std::uint8_t* index, const std::uint8_t* const* chunks, std::uint8_t* heads)
      : index_(index), chunks_(chunks), heads_(heads) {}

  // Fills `heads` with the heads of slots 1 to `last`, a slice of them on
  // each thread where they are many; false when the probe said to stop.
  static bool FillHeads(const WideSlots& slots, std::uint8_t* heads, std::uint32_t last,
                        StopProbe probe) {
    const unsigned threads = last >= kThreadedFrom ? Threads() : 1;
    std::atomic<bool> stopped{false};
    RunOnThreads(threads, [&](unsigned t) {
      const std::uint64_t from = 1 + std::uint64_t{last} * t / threads;
      const std::uint64_t to = 1 + std::uint64_t{last} * (t + 1) / threads;
      slot_sort::StopCheck stop(probe);
      // A copy of its own, which the heads' byte stores cannot change.
      const WideSlots texts = slots;
      for (std::uint64_t block = from; block < to; block += slot_sort::StopCheck::kSpan) {
        if (block != from && (stop.Ask() || stopped.load(std::memory_order_relaxed))) {
          stopped.store(true, std::memory_order_relaxed);
          return;
        }
        const std::uint64_t block_end = std::min(to, block + slot_sort::StopCheck::kSpan);
        for (std::uint64_t i = block; i < block_end; ++i) {
          Put64(heads + kSlotBytes * i, texts.Text(i).head);
        }
      }
    });
    return !stopped.load();
  }

  // Sorts slots 1 to `last`; gives the comparisons made and whether it
  // stopped on the probe's word.
  std::uint64_t Sort(std::uint32_t last, StopProbe probe, bool& stopped) {
    Worker first(probe);
    Split(1, std::size_t{last} + 1, 0, first, true);
    std::uint64_t comparisons = first.comparisons;
    stopped = first.stop.stopped();
    if (!shared_.empty()) RunShared(probe, first, comparisons, stopped);
    return comparisons;
  }

 private:
  struct Worker {
    explicit Worker(StopProbe probe) : stop(probe) {}
    slot_sort::StopCheck stop;
    std::uint64_t comparisons = 0;
    std::size_t unasked = 0;
    slot_sort::BoundStack bound{};
    // Room for the least significant digit first sort of a short range:
    // heads, then slots, kLsdMost of each; taken at its first use.
    std::unique_ptr<std::uint64_t[]> scratch;
    bool no_scratch = false;
  };
  struct Range {
    std::size_t begin;
    std::size_t end;
    unsigned bit;
  };

  std::uint64_t Head(std::size_t i) const { return Get64(heads_ + kSlotBytes * i); }
  std::uint64_t SlotAt(std::size_t i) const { return Get64(index_ + kSlotBytes * i); }
  slot_sort::Stored TextOf(std::uint64_t slot) const {
    const std::uint64_t position = PositionOf(slot);
    return {chunks_[position >> kChunkShift] + (position & (kChunkBytes - 1)), LengthOf(slot), 0};
  }
  void Swap(std::size_t a, std::size_t b) const {
    const std::uint64_t head = Head(a);
    const std::uint64_t slot = SlotAt(a);
    Put64(heads_ + kSlotBytes * a, Head(b));
    Put64(index_ + kSlotBytes * a, SlotAt(b));
    Put64(heads_ + kSlotBytes * b, head);
    Put64(index_ + kSlotBytes * b, slot);
  }

  // Asks the probe once `slots` more have been gone over since it last was.
  static bool StopAfter(Worker& w, std::size_t slots) {
    w.unasked += slots;
    if (w.unasked < slot_sort::StopCheck::kSpan) return false;
    w.unasked = 0;
    return w.stop.Ask();
  }

  // Sorts slots begin to end - 1, whose heads agree in their first `bit`
  // bits. With `share`, the ranges of a split that holds many records are
  // kept for the threads instead (shared_).
  void Split(std::size_t begin, std::size_t end, unsigned bit, Worker& w, bool share) {
    for (;;) {
      const std::size_t n = end - begin;
      if (n < 2) return;
      if (n <= kFewSlots) return Insert(begin, end, w);
      if (bit == 64) return SortLongPastHeads(begin, end, w);
      if (!share && n >= kLsdLeast && n <= kLsdMost && HasScratch(w)) {
        return SortShort(begin, end, bit, w);
      }
      // A split takes the next byte of the heads, and the first split of
      // many records two, which saves a pass over them all and gives the
      // threads many ranges.
      std::array<std::uint32_t, 257> digit_starts;
      std::array<std::uint32_t, 256> digit_next;
      std::unique_ptr<std::uint32_t[]> pair_table;
      if (share && n >= kThreadedFrom && bit <= 48) {
        pair_table.reset(new (std::nothrow) std::uint32_t[2 * kPairValues + 1]);
      }
      const unsigned width = pair_table ? 16 : 8;
      const std::size_t values = std::size_t{1} << width;
      std::uint32_t* const starts = pair_table ? pair_table.get() : digit_starts.data();
      std::uint32_t* const next =
          pair_table ? pair_table.get() + kPairValues + 1 : digit_next.data();
      std::fill(starts, starts + values + 1, 0U);
      const unsigned shift = 64 - bit - width;
      const std::uint64_t mask = values - 1;
      for (std::size_t i = begin; i < end; ++i) ++starts[((Head(i) >> shift) & mask) + 1];
      if (StopAfter(w, n)) return;
      // The values from `low` to `high` only.
      std::size_t low = 0;
      while (starts[low + 1] == 0) ++low;
      std::size_t high = low;
      for (std::size_t seen = starts[low + 1]; seen != n; seen += starts[++high + 1]) {
      }
      // One value for every head: on to the next bits, nothing moved.
      if (low == high) {
        bit += width;
        continue;
      }
      starts[low] = static_cast<std::uint32_t>(begin);
      for (std::size_t v = low + 1; v <= high + 1; ++v) starts[v] += starts[v - 1];
      // Each slot carried straight into the range of its value, taking up
      // the one it finds there, until one for this range turns up; the
      // probe is asked between ranges, with every slot in place.
      std::copy(starts + low, starts + high + 1, next + low);
      for (std::size_t v = low; v < high; ++v) {
        const std::size_t range_end = starts[v + 1];
        for (std::size_t at = next[v]; at < range_end; at = ++next[v]) {
          std::uint64_t head = Head(at);
          std::uint64_t slot = SlotAt(at);
          for (std::size_t value = (head >> shift) & mask; value != v;
               value = (head >> shift) & mask) {
            const std::size_t to = next[value]++;
            const std::uint64_t head_there = Head(to);
            const std::uint64_t slot_there = SlotAt(to);
            Put64(heads_ + kSlotBytes * to, head);
            Put64(index_ + kSlotBytes * to, slot);
            head = head_there;
            slot = slot_there;
          }
          Put64(heads_ + kSlotBytes * at, head);
          Put64(index_ + kSlotBytes * at, slot);
        }
        if (StopAfter(w, range_end - starts[v])) return;
      }
      for (std::size_t v = low; v <= high; ++v) {
        const std::size_t from = starts[v];
        const std::size_t to = starts[v + 1];
        if (to - from < 2) continue;
        if (share && n >= kThreadedFrom) {
          shared_.push_back({from, to, bit + width});
          continue;
        }
        Split(from, to, bit + width, w, false);
        if (w.stop.stopped()) return;
      }
      return;
    }
  }

  static bool HasScratch(Worker& w) {
    if (w.scratch == nullptr && !w.no_scratch) {
      w.scratch.reset(new (std::nothrow) std::uint64_t[2 * kLsdMost]);
      w.no_scratch = w.scratch == nullptr;
    }
    return w.scratch != nullptr;
  }

  // How many heads of a range have each value of each byte.
  using Counts = std::array<std::array<std::uint32_t, 256>, 8>;
  // Bytes kFirst to 7, in one pass; a number of bytes the compiler knows,
  // so that each head's counts are a few steps without a loop.
  template <unsigned kFirst>
  void Count(std::size_t begin, std::size_t end, Counts& counts) const {
    for (unsigned b = kFirst; b < 8; ++b) counts[b].fill(0);
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t head = Head(i);
      for (unsigned b = kFirst; b < 8; ++b) ++counts[b][(head >> (56 - 8 * b)) & 0xff];
    }
  }

  // Slots begin to end - 1 (at most kLsdMost), whose heads agree in their
  // first `bit` bits (a whole number of bytes), by their heads' remaining
  // bytes from the last: each byte's pass moves every slot into the
  // worker's room or back, in sequence, where a split from the first byte
  // moves them in place and needs a pass of its own for each range it
  // makes. Slots whose heads agree are put in order after.
  void SortShort(std::size_t begin, std::size_t end, unsigned bit, Worker& w) const {
    const std::size_t n = end - begin;
    const unsigned first = bit / 8;
    Counts counts;
    switch (first) {
      case 0: Count<0>(begin, end, counts); break;
      case 1: Count<1>(begin, end, counts); break;
      case 2: Count<2>(begin, end, counts); break;
      case 3: Count<3>(begin, end, counts); break;
      case 4: Count<4>(begin, end, counts); break;
      case 5: Count<5>(begin, end, counts); break;
      case 6: Count<6>(begin, end, counts); break;
      default: Count<7>(begin, end, counts); break;
    }
    std::uint64_t* const room_heads = w.scratch.get();
    std::uint64_t* const room_slots = room_heads + kLsdMost;
    bool in_room = false;
    for (unsigned b = 8; b-- > first;) {
      std::array<std::uint32_t, 256>& c = counts[b];
      if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // one value: nothing to move
      std::uint32_t sum = 0;
      for (std::uint32_t& count : c) {
        const std::uint32_t here = count;
        count = sum;
        sum += here;
      }
      const unsigned shift = 56 - 8 * b;
      if (!in_room) {
        for (std::size_t i = begin; i < end; ++i) {
          const std::uint64_t head = Head(i);
          const std::uint32_t to = c[(head >> shift) & 0xff]++;
          room_heads[to] = head;
          room_slots[to] = SlotAt(i);
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t head = room_heads[i];
          const std::size_t to = begin + c[(head >> shift) & 0xff]++;
          Put64(heads_ + kSlotBytes * to, head);
          Put64(index_ + kSlotBytes * to, room_slots[i]);
        }
      }
      in_room = !in_room;
    }
    if (in_room) {
      for (std::size_t i = 0; i < n; ++i) {
        Put64(heads_ + kSlotBytes * (begin + i), room_heads[i]);
        Put64(index_ + kSlotBytes * (begin + i), room_slots[i]);
      }
    }
    if (StopAfter(w, n)) return;
    for (std::size_t from = begin; from < end;) {
      const std::uint64_t head = Head(from);
      std::size_t to = from + 1;
      while (to < end && Head(to) == head) ++to;
      if (to - from >= 2) {
        if (to - from <= kFewSlots) {
          Insert(from, to, w);
        } else {
          SortPastHeads(from, to, w);
          if (w.stop.stopped()) return;
        }
      }
      from = to;
    }
  }

  // Slots begin to end - 1 by insertion, heads first.
  void Insert(std::size_t begin, std::size_t end, Worker& w) const {
    for (std::size_t i = begin + 1; i < end; ++i) {
      const std::uint64_t head = Head(i);
      const std::uint64_t slot = SlotAt(i);
      std::size_t j = i;
      while (j > begin) {
        const std::uint64_t before = Head(j - 1);
        ++w.comparisons;
        if (before < head) break;
        if (before == head &&
            slot_sort::WholeTextOrder::PastHeads(TextOf(SlotAt(j - 1)), TextOf(slot)) <= 0) {
          break;
        }
        Put64(heads_ + kSlotBytes * j, before);
        Put64(index_ + kSlotBytes * j, SlotAt(j - 1));
        --j;
      }
      Put64(heads_ + kSlotBytes * j, head);
      Put64(index_ + kSlotBytes * j, slot);
    }
  }

  // Slots whose heads all agree: their heads become the texts' next eight
  // bytes, and the quicksort orders them by those, reading the texts
  // where those agree too.
  void SortPastHeads(std::size_t begin, std::size_t end, Worker& w) const {
    for (std::size_t i = begin; i < end; ++i) Put64(heads_ + kSlotBytes * i, HeadFrom(i, 8));
    const slot_sort::HeadedSlots<WideSlots> slots(
        WideSlots(index_ + kSlotBytes * (begin - 1), chunks_), heads_ + kSlotBytes * (begin - 1));
    w.comparisons += slot_sort::SortRange(slots, slot_sort::WholeTextOrder{},
                                          static_cast<std::uint32_t>(end - begin), w.bound, w.stop);
  }

  // The same for a long range (one a split found alike): where the next
  // eight bytes agree as well, the eight after them, and so on; texts that
  // agree to their ends and are as long as each other are in order
  // already (many copies of one record).
  [[gnu::noinline]] void SortLongPastHeads(std::size_t begin, std::size_t end, Worker& w) const {
    for (std::size_t offset = 8;; offset += 8) {
      const std::uint64_t first = HeadFrom(begin, offset);
      bool alike = true;
      for (std::size_t i = begin; i < end; ++i) {
        const std::uint64_t head = HeadFrom(i, offset);
        alike = alike && head == first;
        Put64(heads_ + kSlotBytes * i, head);
      }
      if (StopAfter(w, end - begin) || !alike) break;
      std::size_t shortest = TextOf(SlotAt(begin)).length;
      std::size_t longest = shortest;
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t length = TextOf(SlotAt(i)).length;
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
      }
      if (longest <= offset + 8) {
        if (shortest == longest) return;
        break;
      }
    }
    if (w.stop.stopped()) return;
    const slot_sort::HeadedSlots<WideSlots> slots(
        WideSlots(index_ + kSlotBytes * (begin - 1), chunks_), heads_ + kSlotBytes * (begin - 1));
    w.comparisons += slot_sort::SortRange(slots, slot_sort::WholeTextOrder{},
                                          static_cast<std::uint32_t>(end - begin), w.bound, w.stop);
  }

  // Slot i's text's eight bytes from `offset` as a head.
  std::uint64_t HeadFrom(std::size_t i, std::size_t offset) const {
    const slot_sort::Stored text = TextOf(SlotAt(i));
    return slot_sort::Head(text.data + offset, text.length > offset ? text.length - offset : 0);
  }

  // The threads a large sort takes: as many as the machine runs at once,
  // up to kMostThreads.
  static unsigned Threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
  }

  // Runs work(t) for t from 0 to count - 1, each on a thread of its own
  // but work(0), which runs on this one; where a thread cannot be had,
  // its work runs here too, after.
  template <typename Work>
  static void RunOnThreads(unsigned count, const Work& work) {
    std::vector<std::thread> running;
    unsigned started = 1;
    for (; started < count; ++started) {
      try {
        running.emplace_back(work, started);
      } catch (const std::system_error&) {
        break;
      }
    }
    work(0U);
    for (std::thread& t : running) t.join();
    for (unsigned t = started; t < count; ++t) work(t);
  }

  // The ranges kept by the first split, shared out among the threads, the
  // largest first, each thread taking the next range left.
  void RunShared(StopProbe probe, Worker& first, std::uint64_t& comparisons, bool& stopped) {
    std::stable_sort(shared_.begin(), shared_.end(), [](const Range& a, const Range& b) {
      return a.end - a.begin > b.end - b.begin;
    });
    const unsigned threads = Threads();
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> any_stopped{false};
    auto work = [&](Worker& w) {
      for (std::size_t k; !any_stopped.load(std::memory_order_relaxed) &&
                          (k = taken.fetch_add(1, std::memory_order_relaxed)) < shared_.size();) {
        const Range& r = shared_[k];
        Split(r.begin, r.end, r.bit, w, false);
        if (w.stop.stopped()) any_stopped.store(true, std::memory_order_relaxed);
      }
    };
    std::vector<Worker> workers;
    workers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(probe);
    // Where a thread cannot be had, the ones there are share the ranges:
    // its work, run after theirs, finds none left.
    RunOnThreads(threads, [&](unsigned t) { work(t == 0 ? first : workers[t - 1]); });
    comparisons = first.comparisons;
    stopped = first.stop.stopped();
    for (const Worker& w : workers) {
      comparisons += w.comparisons;
      stopped = stopped || w.stop.stopped();
    }
  }

  std::uint8_t* index_;
  const std::uint8_t* const* chunks_;
  std::uint8_t* heads_;
  std::vector<Range> shared_;
};

}  // namespace

ECode WideStore::StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction,
                           std::int16_t start, std::int16_t key_length) {
  set_sort_stopped(false);
  StoreState* s = impl_->Allocated(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(r, *s)) return kBadIndex;
  impl_->sort_comparisons = 0;
  if (r < 2) return kOk;
  if (!impl_->Reach(*s, static_cast<std::uint64_t>(r))) return kNoRoom;
  s->CountBelow(static_cast<std::uint64_t>(r) + 1);  // the sort reads every slot up to r
  // An empty slot reads position 0 of chunk 0, which a store without a
  // text yet does not have: it gets a chunk table of one empty text.
  static const std::uint8_t kNothing = 0;
  static const std::uint8_t* const kNoChunks[1] = {&kNothing};
  const std::uint8_t* const* chunks = s->chunks.empty() ? kNoChunks : s->chunks.data();
  // The heads' table is taken from the store's memory, which holds the
  // run to what the host has, and given back at once; where the memory
  // has no room for it the sort reads every text it compares.
  const auto last = static_cast<std::uint32_t>(r);
  const std::size_t head_bytes = slot_sort::HeadTableBytes(last);
  std::uint8_t* heads = slot_sort::TakesHeads(direction, start, key_length)
                            ? impl_->memory.Obtain(head_bytes)
                            : nullptr;
  if (heads != nullptr) {
    bool stopped = !RadixSort::FillHeads(WideSlots(s->index, chunks), heads, last, stop_probe());
    if (!stopped) {
      impl_->sort_comparisons =
          RadixSort(s->index, chunks, heads).Sort(last, stop_probe(), stopped);
    }
    impl_->GiveBack(heads, head_bytes);
    set_sort_stopped(stopped);
    return kOk;
  }
  slot_sort::StopCheck stop(stop_probe());
  impl_->sort_comparisons = slot_sort::Sort(WideSlots(s->index, chunks), last, direction, start,
                                            key_length, impl_->bounds, nullptr, stop);
  set_sort_stopped(stop.stopped());
  return kOk;
}

std::uint64_t WideStore::DebugSortComparisons() const { return impl_->sort_comparisons; }

std::int64_t WideStore::RecordsThatFit(std::uint64_t bytes, std::size_t text_length,
                                       std::int32_t count) {
  if (count <= 0) return 0;
  if (text_length == 0) return count;
  if (text_length > kLongestText) return 0;
  const std::uint64_t per_chunk = kChunkBytes / text_length;
  const auto chunks_for = [per_chunk](std::uint64_t records) {
    return (records + per_chunk - 1) / per_chunk;
  };
  const std::uint64_t slots = static_cast<std::uint64_t>(count) + 1;
  // Puts first to last find the index at `capacity` slots; the first of
  // them grows it, holding the old index and the new one at once.
  std::uint64_t capacity = 0;
  std::uint64_t first = 1;
  while (first <= static_cast<std::uint64_t>(count)) {
    const std::uint64_t grown = GrownCapacity(capacity, first, slots);
    const std::uint64_t index_bytes = kSlotBytes * (capacity + grown);
    const std::uint64_t chunk_bytes = kChunkBytes * chunks_for(first - 1);
    if (index_bytes > bytes || chunk_bytes > bytes - index_bytes) {
      return static_cast<std::int64_t>(first - 1);
    }
    capacity = grown;
    const std::uint64_t last = std::min(capacity - 1, static_cast<std::uint64_t>(count));
    // Within these puts only chunks are taken, each beside the index.
    const std::uint64_t chunks = (bytes - kSlotBytes * capacity) / kChunkBytes;
    if (chunks < chunks_for(last)) return static_cast<std::int64_t>(chunks * per_chunk);
    first = last + 1;
  }
  return count;
}

}  // namespace twinscan
