#include "store/record_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "base/short_copy.h"
#include "store/slot_sort.h"

namespace twinscan {
namespace {

using store_code::kBadIndex;
using store_code::kBadStore;
using store_code::kCannotObtain;
using store_code::kNoRoom;
using store_code::kNotAllocated;
using store_code::kOk;
using store_code::kRefusedBack;
using store_code::kSizeZero;
using store_code::kTooBig;

constexpr std::size_t kUnit = store_layout::kUnitBytes;
constexpr std::size_t kSlotBytes = store_layout::kSlotBytes;
constexpr std::size_t kBlockBytes = store_layout::kBlockBytes;
constexpr std::size_t kWholeBlockEnd = store_layout::kWholeBlockEnd;
constexpr std::size_t kHeaderBytes = store_layout::kBlockHeaderBytes;
constexpr std::size_t kEntryHeader = store_layout::kEntryHeaderBytes;

// IndexSlot fields.
constexpr std::size_t kSlotBlock = 0;
constexpr std::size_t kSlotOffset = 1;
constexpr std::size_t kSlotLength = 3;

// HeapBlock header fields.
constexpr std::size_t kBlockEnd = 0;
constexpr std::size_t kBlockFree = 2;
constexpr std::size_t kBlockNext = 4;
constexpr std::size_t kBlockPrevious = 6;
constexpr std::size_t kBlockReleased = 8;

// HeapEntry fields.
constexpr std::size_t kEntryStatus = 0;
constexpr std::size_t kEntryReference = 1;
constexpr std::uint8_t kLive = 0;
constexpr std::uint8_t kReleased = 1;

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Put16(std::uint8_t* p, std::size_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Callers hold store numbers and counts as signed 16-bit values; the store
// reads them unsigned, so that -1 is 65,535 and fails the range tests.
std::uint32_t Unsigned(std::int16_t value) { return static_cast<std::uint16_t>(value); }

// A slot number below `slots`, or false for one past the count (negative
// ones included).
bool InRange(std::int32_t index, std::uint32_t slots) {
  return index >= 0 && static_cast<std::uint32_t>(index) < slots;
}

struct StoreState {
  std::uint8_t* memory = nullptr;
  std::uint32_t units = 0;  // held memory in 16-byte units; 0 = not allocated
  std::uint32_t size = 0;   // bytes asked for by the last StoreAllocate
  // count + 1; 0 also while an allocation that ended in code 7 left the
  // memory held but not laid out.
  std::uint32_t slots = 0;
  std::size_t heap = 0;    // byte position of block 0
  std::size_t blocks = 0;  // heap blocks laid out
  // The blocks before passed_blocks had no more than passed_need bytes
  // free at the last put; a block gains room only by a compaction, so a
  // first-fit walk for as many bytes or more passes them by.
  std::size_t passed_blocks = 0;
  std::size_t passed_need = 0;

  bool LaidOut() const { return units != 0 && slots != 0; }
  std::uint8_t* Slot(std::uint32_t index) const { return memory + kSlotBytes * index; }
  std::uint8_t* Block(std::size_t number) const { return memory + heap + kBlockBytes * number; }
  std::uint16_t Length(std::uint32_t index) const { return Get16(Slot(index) + kSlotLength); }
  std::uint8_t* Text(std::uint32_t index) const {
    const std::uint8_t* slot = Slot(index);
    return Block(slot[kSlotBlock]) + Get16(slot + kSlotOffset);
  }
  std::uint8_t* Entry(std::uint32_t index) const { return Text(index) - kEntryHeader; }
};

}  // namespace

struct RecordStore::Impl {
  explicit Impl(BlockMemory& block_memory) : memory(block_memory) {}

  // The store a put, get or sort may work on, or nullptr for code 3. A store
  // whose allocation ended in code 7 counts as not allocated: its index and
  // heap were never laid out, so there is nothing safe to read.
  StoreState* LaidOut(std::int16_t number) {
    std::uint32_t n = Unsigned(number);
    if (n >= kStores || !stores[n].LaidOut()) return nullptr;
    return &stores[n];
  }

  BlockMemory& memory;
  std::array<StoreState, kStores> stores;
  slot_sort::BoundStack bounds{};
  // Comparisons made by the last sort, for the tests of its cost.
  std::uint64_t sort_comparisons = 0;
};

namespace {

// Walks the chain from block `from` (0: its start) through the next links,
// calling visit(number, block) until it answers true; gives that block's
// number, or blocks when none. The links lead from each block to the one
// laid out after it, so the walk from 0 reaches block `from` there.
template <typename Visit>
std::size_t WalkChain(const StoreState& s, Visit visit, std::size_t from = 0) {
  if (s.blocks == 0) return 0;
  if (from >= s.blocks) return s.blocks;
  std::uint8_t* block = s.Block(from);
  for (std::size_t number = from;; ++number) {
    if (visit(number, block)) return number;
    std::uint16_t next = Get16(block + kBlockNext);
    if (next == 0 || number + 1 >= s.blocks) return s.blocks;
    block += kUnit * next;
  }
}

void Release(StoreState& s, std::uint32_t index) {
  std::uint16_t length = s.Length(index);
  if (length == 0) return;
  std::uint8_t* entry = s.Entry(index);
  entry[kEntryStatus] = kReleased;
  Put16(entry + kEntryReference, length);
  s.Block(s.Slot(index)[kSlotBlock])[kBlockReleased] = 1;
  std::memset(s.Slot(index), 0, kSlotBytes);
}

void Place(StoreState& s, std::size_t number, std::uint32_t index, std::string_view text) {
  std::uint8_t* block = s.Block(number);
  std::uint16_t end = Get16(block + kBlockEnd);
  std::uint16_t free = Get16(block + kBlockFree);
  auto position = static_cast<std::size_t>(end - free);
  std::uint8_t* entry = block + position;
  entry[kEntryStatus] = kLive;
  Put16(entry + kEntryReference, kSlotBytes * index);
  CopyShort(entry + kEntryHeader, text.data(), text.size());
  Put16(block + kBlockFree, std::size_t{free} - (text.size() + kEntryHeader));
  std::uint8_t* slot = s.Slot(index);
  slot[kSlotBlock] = static_cast<std::uint8_t>(number);
  Put16(slot + kSlotOffset, position + kEntryHeader);
  Put16(slot + kSlotLength, text.size());
}

// Squeezes the released entries out of the marked blocks, in chain order,
// until one has more than `need` bytes free.
bool Compact(StoreState& s, std::size_t need, std::size_t& found) {
  const std::size_t slot_area = kSlotBytes * s.slots;
  found = WalkChain(s, [&](std::size_t, std::uint8_t* block) {
    if (block[kBlockReleased] == 0) return false;
    const std::size_t end = Get16(block + kBlockEnd);
    const std::size_t used = end - std::size_t{Get16(block + kBlockFree)};
    std::size_t read = kHeaderBytes;
    std::size_t write = kHeaderBytes;
    while (read + kEntryHeader <= used) {
      const std::uint8_t* entry = block + read;
      const std::size_t reference = Get16(entry + kEntryReference);
      if (entry[kEntryStatus] != kLive) {
        read += kEntryHeader + reference;
        continue;
      }
      // The store keeps references right; this only keeps a damaged block
      // from sending the walk outside the store.
      if (reference % kSlotBytes != 0 || reference >= slot_area) break;
      std::uint8_t* slot = s.memory + reference;
      const std::size_t length = kEntryHeader + Get16(slot + kSlotLength);
      if (read + length > used) break;
      if (write != read) std::memmove(block + write, block + read, length);
      Put16(slot + kSlotOffset, write + kEntryHeader);
      write += length;
      read += length;
    }
    Put16(block + kBlockFree, end - write);
    return end - write > need;
  });
  return found < s.blocks;
}

}  // namespace

RecordStore::RecordStore(BlockMemory& memory)
    : TextStore(Kind::kBlock), impl_(std::make_unique<Impl>(memory)) {}

RecordStore::~RecordStore() {
  for (StoreState& s : impl_->stores) {
    if (s.units != 0) impl_->memory.GiveBack(s.memory, kUnit * s.units);
  }
}

ECode RecordStore::StoreAllocate(std::int16_t store, std::uint32_t size, std::int16_t count) {
  if (size == 0) return kSizeZero;
  const std::uint32_t number = Unsigned(store);
  if (number >= kStores) return kBadStore;
  StoreState& s = impl_->stores[number];
  const auto units_needed = static_cast<std::uint32_t>((std::uint64_t{size} + kUnit - 1) / kUnit);
  if (s.units != 0) {
    // Reuse what is held when it is large enough; its contents are lost.
    if (units_needed > s.units) return kCannotObtain;
  } else {
    std::uint8_t* block = impl_->memory.Obtain(kUnit * std::size_t{units_needed});
    if (block == nullptr) return kCannotObtain;
    s.memory = block;
    s.units = units_needed;
  }

  s.size = size;
  s.slots = 0;
  s.blocks = 0;
  s.passed_blocks = 0;
  s.passed_need = 0;
  const store_layout::Layout layout = store_layout::LayoutOf(size, count, kUnit * s.units);
  if (layout.slots == 0) return kTooBig;
  std::memset(s.memory, 0, layout.cleared);
  s.slots = layout.slots;
  s.heap = layout.heap;
  s.blocks = layout.blocks;
  const std::size_t whole = layout.whole_blocks;
  const std::size_t rest = layout.last_block_end;
  for (std::size_t n = 0; n < s.blocks; ++n) {
    std::uint8_t* block = s.Block(n);
    const std::size_t end = n < whole ? kWholeBlockEnd : rest;
    const bool last = n + 1 == s.blocks;
    Put16(block + kBlockEnd, end);
    Put16(block + kBlockFree, end - kHeaderBytes);
    // Links count 16-byte units from this block's beginning, forward to the
    // next block and back to the previous one (block 0: to the store's start).
    Put16(block + kBlockNext, last ? 0 : kBlockBytes / kUnit);
    Put16(block + kBlockPrevious, n == 0 ? s.heap / kUnit : kBlockBytes / kUnit);
    block[kBlockReleased] = 0;
    block[kBlockReleased + 1] = 0;
  }
  return kOk;
}

ECode RecordStore::StoreFree(std::int16_t store) {
  const std::uint32_t number = Unsigned(store);
  if (number >= kStores) return kBadStore;
  StoreState& s = impl_->stores[number];
  if (s.units != 0) {
    if (!impl_->memory.GiveBack(s.memory, kUnit * std::size_t{s.units})) return kRefusedBack;
  }
  s = StoreState{};
  return kOk;
}

ECode RecordStore::Put(std::int16_t store, std::int32_t index, std::string_view text) {
  StoreState* s = impl_->LaidOut(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, s->slots)) return kBadIndex;
  const auto slot = static_cast<std::uint32_t>(index);

  Release(*s, slot);
  if (text.empty()) return kOk;

  // size_t arithmetic: a text of 65,536 bytes or more must not wrap into one that fits.
  const std::size_t need = text.size() + kEntryHeader;
  std::size_t block = WalkChain(
      *s, [need](std::size_t, const std::uint8_t* b) { return Get16(b + kBlockFree) > need; },
      need >= s->passed_need ? s->passed_blocks : 0);
  s->passed_blocks = block;
  s->passed_need = need;
  if (block >= s->blocks) {
    s->passed_blocks = 0;
    if (!Compact(*s, need, block)) return kNoRoom;
  }
  Place(*s, block, slot, text);
  return kOk;
}

ECode RecordStore::Get(std::int16_t& length, std::int16_t store, std::int32_t index,
                       std::string& text) {
  StoreState* s = impl_->LaidOut(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, s->slots)) return kBadIndex;
  const auto slot = static_cast<std::uint32_t>(index);

  const std::size_t stored = s->Length(slot);
  DeliverStoredText(stored == 0 ? nullptr : s->Text(slot), stored, length, text);
  return kOk;
}

ECode RecordStore::View(std::int16_t store, std::int32_t index, std::string_view& text) const {
  const StoreState* s = impl_->LaidOut(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(index, s->slots)) return kBadIndex;
  const auto slot = static_cast<std::uint32_t>(index);
  const std::size_t stored = s->Length(slot);
  text = stored == 0 ? std::string_view()
                     : std::string_view(reinterpret_cast<const char*>(s->Text(slot)), stored);
  return kOk;
}

namespace {

// The slots and texts of one store as the sort sees them. The positions are
// copied out of the store's state: the sort writes the store's bytes, and
// the compiler must assume that such writes change anything it reads
// through the state, but not its own copies.
class BlockSlots {
 public:
  explicit BlockSlots(const StoreState& s) : memory_(s.memory), heap_(s.memory + s.heap) {}

  slot_sort::Stored Text(std::size_t index) const {
    const std::uint8_t* slot = Slot(index);
    const std::uint8_t* data = TextOf(slot);
    const std::size_t length = Get16(slot + kSlotLength);
    return {data, length, slot_sort::Head(data, length)};
  }

  // Exchanges two slots. Their entries' back references are left as they
  // were until the sort is over (ReferAll), so that a swap is the move of
  // ten bytes and no write into the heap.
  void Swap(std::size_t a, std::size_t b) const {
    std::uint8_t* slot_a = Slot(a);
    std::uint8_t* slot_b = Slot(b);
    std::array<std::uint8_t, kSlotBytes> held_a;
    std::array<std::uint8_t, kSlotBytes> held_b;
    std::memcpy(held_a.data(), slot_a, kSlotBytes);
    std::memcpy(held_b.data(), slot_b, kSlotBytes);
    std::memcpy(slot_a, held_b.data(), kSlotBytes);
    std::memcpy(slot_b, held_a.data(), kSlotBytes);
  }

  // Gives the entry of each text in slots first to last (an empty slot
  // has none) its slot as its reference again.
  void ReferAll(std::uint32_t first, std::uint32_t last) const {
    for (std::uint32_t i = first; i <= last; ++i) {
      const std::uint8_t* slot = Slot(i);
      if (Get16(slot + kSlotLength) != 0) {
        Put16(TextOf(slot) - kEntryHeader + kEntryReference, kSlotBytes * i);
      }
    }
  }

 private:
  std::uint8_t* Slot(std::size_t index) const { return memory_ + kSlotBytes * index; }
  std::uint8_t* TextOf(const std::uint8_t* slot) const {
    return heap_ + kBlockBytes * slot[kSlotBlock] + Get16(slot + kSlotOffset);
  }

  std::uint8_t* memory_;
  std::uint8_t* heap_;
};

}  // namespace

ECode RecordStore::StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction,
                             std::int16_t start, std::int16_t key_length) {
  set_sort_stopped(false);
  StoreState* s = impl_->LaidOut(store);
  if (s == nullptr) return kNotAllocated;
  if (!InRange(r, s->slots)) return kBadIndex;
  const auto last = static_cast<std::uint32_t>(r);
  // The heads' table comes from the host's heap, beside the store's own
  // memory, whose layout it leaves as it is; without it the sort reads
  // every text it compares.
  const std::unique_ptr<std::uint8_t[]> heads(
      slot_sort::TakesHeads(direction, start, key_length)
          ? new (std::nothrow) std::uint8_t[slot_sort::HeadTableBytes(last)]
          : nullptr);
  const BlockSlots slots(*s);
  slot_sort::StopCheck stop(stop_probe());
  impl_->sort_comparisons =
      slot_sort::Sort(slots, last, direction, start, key_length, impl_->bounds, heads.get(), stop);
  // A sort that stopped early has moved slots all the same.
  slots.ReferAll(1, last);
  set_sort_stopped(stop.stopped());
  return kOk;
}

std::uint64_t RecordStore::DebugSortComparisons() const { return impl_->sort_comparisons; }

int RecordStore::DebugEntryReference(std::int16_t store, std::int16_t index) const {
  const StoreState* s = impl_->LaidOut(store);
  const std::uint32_t slot = Unsigned(index);
  if (s == nullptr || slot >= s->slots || s->Length(slot) == 0) return -1;
  return Get16(s->Entry(slot) + kEntryReference);
}

int RecordStore::DebugSlotBlock(std::int16_t store, std::int16_t index) const {
  const StoreState* s = impl_->LaidOut(store);
  const std::uint32_t slot = Unsigned(index);
  if (s == nullptr || slot >= s->slots || s->Length(slot) == 0) return -1;
  return s->Slot(slot)[kSlotBlock];
}

}  // namespace twinscan
