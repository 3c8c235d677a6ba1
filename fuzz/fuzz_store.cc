// Fuzz target: a byte-coded sequence of record store calls, run once on the
// block store and once on the wide store, each call checked at once against
// a plain model of that store: slot to text, and the byte accounting that
// decides when a store is full. For the block store: 16-byte units, index
// and work area, blocks of 65,536 bytes with 10-byte headers, first fit with
// a strict free test, compaction of the blocks that hold released entries.
// For the wide store: texts packed into chunks of 65,536 bytes, an index of
// 8-byte slots grown by half again, a text put over a longer one in its
// place, and every byte the memory has out.
//
// Input: operations one after the other, each an opcode byte and its
// argument bytes (bytes past the end read as 0):
//   opcode % 8 = 0  StoreAllocate  store, size (3 bytes), count (number)
//                1, 2  StorePut    store, index (number), length, pattern
//                3  StoreGet       store, index (number), wanted length;
//                                  the store's View of the slot beside it
//                4  StoreFree      store
//                5  StoreSort      store, r (number), direction, start
//                6  the memory refuses (or again accepts) blocks given back
//                7  every slot of a store read back and compared
// A store byte below 192 names store 0, 1 or 2; above, one of a few other
// numbers, valid or not. A number is a selector and two bytes: mostly 0 to
// the store's count + 1, sometimes any 16-bit value. The wide store reads
// the same bytes with wider numbers: StoreAllocate's size is its count when
// the selector is 5 modulo 8 (2,147,483,647 for 245), and an index whose
// selector is 7 modulo 8 lies at the top of its store's count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "store/block_memory.h"
#include "store/record_store.h"
#include "store/wide_store.h"

namespace {

using twinscan::ECode;
using twinscan::RecordStore;
using twinscan::WideStore;

constexpr std::size_t kUnit = 16;
constexpr std::size_t kBlockBytes = 65536;
constexpr std::size_t kWholeBlockEnd = 65535;
constexpr std::size_t kHeaderBytes = 10;
constexpr std::size_t kEntryHeader = 3;
constexpr std::uint32_t kMaxSlots = 13050;
constexpr std::size_t kOperationLimit = 3000;
// Sorting and reading back whole stores of 13,050 slots is what makes an
// input slow; a session ends once it has sorted or checked this many slots.
constexpr std::size_t kSlotWorkLimit = 60000;

// Memory that runs out after `limit` bytes and can be told to refuse
// blocks back. Blocks come uninitialised (filled with a pattern), as the
// host's would.
class FuzzMemory final : public twinscan::BlockMemory {
 public:
  explicit FuzzMemory(std::size_t limit) : limit_(limit) {}

  std::uint8_t* Obtain(std::size_t bytes) override {
    if (bytes > limit_ - outstanding_) return nullptr;
    auto block = std::make_unique<std::uint8_t[]>(bytes);
    std::memset(block.get(), 0xA5, bytes);
    std::uint8_t* address = block.get();
    blocks_[address] = {std::move(block), bytes};
    outstanding_ += bytes;
    return address;
  }
  bool GiveBack(std::uint8_t* block, std::size_t bytes) override {
    if (refuse) return false;
    const auto found = blocks_.find(block);
    FUZZ_CHECK(found != blocks_.end());
    FUZZ_CHECK(found->second.bytes == bytes);
    outstanding_ -= bytes;
    blocks_.erase(found);
    return true;
  }

  std::size_t Outstanding() const { return outstanding_; }

  bool refuse = false;

 private:
  struct Held {
    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t bytes;
  };
  std::map<std::uint8_t*, Held> blocks_;
  std::size_t limit_;
  std::size_t outstanding_ = 0;
};

// What the block store's memory holds, as its model counts it.
constexpr std::size_t kBlockStoreMemory = std::size_t{1} << 20;

struct ModelBlock {
  std::size_t end;
  std::size_t free;
  bool marked = false;  // holds a released entry
};

struct ModelSlot {
  std::string text;
  int block = -1;  // -1 while empty
};

struct ModelStore {
  std::size_t units = 0;  // memory held; 0 = not allocated
  bool laid_out = false;  // false also after code 7
  std::vector<ModelSlot> slots;
  std::vector<ModelBlock> blocks;
};

struct Model {
  std::vector<ModelStore> stores = std::vector<ModelStore>(RecordStore::kStores);
  std::size_t held_bytes = 0;  // as the memory double counts them
  bool refuse = false;
};

// The store that a number names, or nullptr for numbers outside 0 to 19
// (read as unsigned 16-bit, so negative ones are large).
ModelStore* Named(Model& model, std::int16_t store) {
  const auto number = static_cast<std::uint16_t>(store);
  return number < RecordStore::kStores ? &model.stores[number] : nullptr;
}

ECode ModelAllocate(Model& model, std::int16_t store, std::uint32_t size, std::int16_t count) {
  if (size == 0) return 6;
  ModelStore* s = Named(model, store);
  if (s == nullptr) return -1;
  const std::size_t units = (std::size_t{size} + kUnit - 1) / kUnit;
  if (s->units != 0) {
    if (units > s->units) return 1;
  } else {
    if (units * kUnit > kBlockStoreMemory - model.held_bytes) return 1;
    s->units = units;
    model.held_bytes += units * kUnit;
  }
  s->laid_out = false;
  s->slots.clear();
  s->blocks.clear();
  const std::uint32_t slots = std::uint32_t{static_cast<std::uint16_t>(count)} + 1;
  if (slots > kMaxSlots) return 7;
  const std::size_t t = 5 * std::size_t{slots} + 256;
  if (t >= size) return 7;
  const std::size_t e = t + (t % 2 == 0 ? 2 : 1);
  const std::size_t heap = (e + kUnit - 1) / kUnit * kUnit;
  const std::size_t held = s->units * kUnit;
  const std::size_t heap_bytes = held > heap ? held - heap : 0;
  for (std::size_t n = 0; n < heap_bytes / kBlockBytes; ++n) {
    s->blocks.push_back({kWholeBlockEnd, kWholeBlockEnd - kHeaderBytes});
  }
  if (const std::size_t rest = heap_bytes % kBlockBytes; rest != 0) {
    s->blocks.push_back({rest, rest - kHeaderBytes});
  }
  s->slots.resize(slots);
  s->laid_out = true;
  return 0;
}

ECode ModelFree(Model& model, std::int16_t store) {
  ModelStore* s = Named(model, store);
  if (s == nullptr) return -1;
  if (s->units != 0) {
    if (model.refuse) return 5;
    model.held_bytes -= s->units * kUnit;
  }
  *s = ModelStore{};
  return 0;
}

// The laid-out store for put, get and sort, or the code that refuses the call.
ECode Usable(Model& model, std::int16_t store, ModelStore*& s) {
  s = Named(model, store);
  if (s == nullptr || !s->laid_out) return 3;
  return 0;
}

std::size_t LiveBytes(const ModelStore& s, int block) {
  std::size_t bytes = 0;
  for (const ModelSlot& slot : s.slots) {
    if (slot.block == block) bytes += slot.text.size() + kEntryHeader;
  }
  return bytes;
}

ECode ModelPut(ModelStore& s, std::size_t index, const std::string& text) {
  ModelSlot& slot = s.slots[index];
  if (slot.block >= 0) s.blocks[static_cast<std::size_t>(slot.block)].marked = true;
  slot = ModelSlot{};
  if (text.empty()) return 0;
  const std::size_t need = text.size() + kEntryHeader;
  std::size_t chosen = s.blocks.size();
  for (std::size_t b = 0; b < s.blocks.size() && chosen == s.blocks.size(); ++b) {
    if (s.blocks[b].free > need) chosen = b;
  }
  // Compaction: marked blocks in chain order lose their released entries,
  // until one has room.
  for (std::size_t b = 0; b < s.blocks.size() && chosen == s.blocks.size(); ++b) {
    ModelBlock& block = s.blocks[b];
    if (!block.marked) continue;
    block.free = block.end - kHeaderBytes - LiveBytes(s, static_cast<int>(b));
    if (block.free > need) chosen = b;
  }
  if (chosen == s.blocks.size()) return 10;
  s.blocks[chosen].free -= need;
  slot.text = text;
  slot.block = static_cast<int>(chosen);
  return 0;
}

bool ByteWiseLess(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), common);
  return c != 0 ? c < 0 : a.size() < b.size();
}

// Four letters that make ties, shared beginnings, a NUL and a byte above 127
// likely: `pattern` picks one for each of four positions, repeated.
std::string PatternText(std::size_t length, std::uint8_t pattern) {
  static constexpr char kAlphabet[4] = {'A', 'B', '\0', '\xE9'};
  std::string text;
  for (int i = 0; i < 4; ++i) text.push_back(kAlphabet[(pattern >> (2 * i)) & 3]);
  // Doubling rather than a loop per byte keeps large texts cheap.
  while (text.size() < length) text += text;
  text.resize(length);
  return text;
}

std::size_t TextLength(std::uint8_t code) {
  if (code < 200) return code;
  // Large texts, a few of which fill a block, and the sizes around the
  // largest that fits an empty whole block (65,521).
  if (code < 250) return std::size_t{code - 200u} * 1400 + 700;
  return 65518 + std::size_t{code - 250u};
}

// What a StoreGet of `wanted` characters gave for a slot holding `stored`:
// its length, and the text padded with blanks to `wanted`; a call that asks
// for nothing gets the length alone and nothing copied.
void CheckFetched(const std::string& stored, std::size_t wanted, std::int16_t length,
                  const std::string& text) {
  if (wanted == 0) {
    FUZZ_CHECK(length == static_cast<std::int16_t>(stored.size()));
    FUZZ_CHECK(text.empty());
    return;
  }
  const std::size_t copied = std::min(stored.size(), wanted);
  FUZZ_CHECK(length == static_cast<std::int16_t>(copied));
  FUZZ_CHECK(text == stored.substr(0, copied) + std::string(wanted - copied, ' '));
}

class BlockSession {
 public:
  BlockSession(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  void Run() {
    for (std::size_t n = 0; n < kOperationLimit && slot_work_ < kSlotWorkLimit && !in_.AtEnd();
         ++n) {
      const std::uint8_t op = in_.Byte();
      switch (op % 8) {
        case 0: Allocate(); break;
        case 1:
        case 2: Put(); break;
        case 3: Get(); break;
        case 4: Free(); break;
        case 5: Sort(); break;
        case 6:
          memory_.refuse = !memory_.refuse;
          model_.refuse = memory_.refuse;
          break;
        default: {
          const std::int16_t store = StoreNumber();
          ModelStore* s = nullptr;
          if (Usable(model_, store, s) == 0) CheckAll(store, *s);
          break;
        }
      }
    }
  }

 private:
  std::int16_t StoreNumber() {
    static constexpr std::int16_t kOthers[8] = {3, 7, 19, 20, 21, 127, -1, -32768};
    const std::uint8_t b = in_.Byte();
    return b < 192 ? static_cast<std::int16_t>(b % 3) : kOthers[b % 8];
  }

  // Mostly 0 to limit + 1, so that both the last valid value and the first
  // invalid one come up; sometimes any value, negative ones too.
  std::int16_t Number(std::size_t limit) {
    const std::uint8_t selector = in_.Byte();
    const std::uint16_t raw = in_.Word();
    if (selector % 4 == 3) return static_cast<std::int16_t>(raw);
    if (selector % 8 == 7) return static_cast<std::int16_t>(13045 + raw % 8);
    return static_cast<std::int16_t>(raw % (limit + 2));
  }

  std::size_t CountOf(std::int16_t store) {
    const ModelStore* s = Named(model_, store);
    return s != nullptr && s->laid_out ? s->slots.size() - 1 : 8;
  }

  void Allocate() {
    const std::int16_t store = StoreNumber();
    const std::uint32_t low = in_.Word();
    const std::uint32_t size = (low | std::uint32_t{in_.Byte()} << 16) % 720000;
    const std::uint8_t selector = in_.Byte();
    const std::uint16_t raw = in_.Word();
    auto count = static_cast<std::int16_t>(raw % 400);
    if (selector % 4 == 3) count = static_cast<std::int16_t>(raw);
    if (selector % 8 == 7) count = static_cast<std::int16_t>(13045 + raw % 8);
    const ECode expected = ModelAllocate(model_, store, size, count);
    FUZZ_CHECK(store_.StoreAllocate(store, size, count) == expected);
    // The first and last slots are empty now; all of them, when an op 7
    // asks (reading every slot after every allocation would be slow).
    ModelStore* s = nullptr;
    if (Usable(model_, store, s) == 0) {
      CheckSlot(store, *s, 0);
      CheckSlot(store, *s, s->slots.size() - 1);
    }
  }

  void Free() {
    const std::int16_t store = StoreNumber();
    const ECode expected = ModelFree(model_, store);
    FUZZ_CHECK(store_.StoreFree(store) == expected);
  }

  void Put() {
    const std::int16_t store = StoreNumber();
    const std::int16_t index = Number(CountOf(store));
    const std::size_t length = TextLength(in_.Byte());
    const std::string text = PatternText(length, in_.Byte());
    ModelStore* s = nullptr;
    ECode expected = Usable(model_, store, s);
    const auto slot = static_cast<std::uint16_t>(index);
    if (expected == 0 && slot >= s->slots.size()) expected = 8;
    if (expected == 0) expected = ModelPut(*s, slot, text);
    FUZZ_CHECK(store_.StorePut(store, index, text) == expected);
    if (s != nullptr && s->laid_out && slot < s->slots.size()) CheckSlot(store, *s, slot);
  }

  void Get() {
    const std::int16_t store = StoreNumber();
    const std::int16_t index = Number(CountOf(store));
    const std::uint8_t wanted_code = in_.Byte();
    ModelStore* s = nullptr;
    ECode expected = Usable(model_, store, s);
    const auto slot = static_cast<std::uint16_t>(index);
    if (expected == 0 && slot >= s->slots.size()) expected = 8;
    std::size_t wanted = wanted_code;
    if (expected == 0 && wanted_code == 255) wanted = s->slots[slot].text.size() + 3;
    std::string text(wanted, '#');
    std::int16_t length = -7;
    FUZZ_CHECK(store_.StoreGet(length, store, index, text) == expected);
    std::string_view viewed = "#";
    FUZZ_CHECK(store_.View(store, index, viewed) == expected);
    if (expected != 0) {
      FUZZ_CHECK(viewed == "#");
      return;
    }
    FUZZ_CHECK(viewed == s->slots[slot].text);
    CheckFetched(s->slots[slot].text, wanted, length, text);
  }

  void Sort() {
    const std::int16_t store = StoreNumber();
    const std::int16_t r = Number(CountOf(store));
    static constexpr std::int16_t kDirections[5] = {0, 1, 2, 3, -2};
    const std::int16_t direction = kDirections[in_.Byte() % 5];
    // Start positions past the first and key lengths would compare past the
    // ends of texts, which the store leaves open; only the whole-text
    // comparison is checked.
    const auto start = static_cast<std::int16_t>(in_.Byte() & 1);
    ModelStore* s = nullptr;
    ECode expected = Usable(model_, store, s);
    const auto last = static_cast<std::uint16_t>(r);
    if (expected == 0 && last >= s->slots.size()) expected = 8;
    FUZZ_CHECK(store_.StoreSort(r, store, direction, start, 0) == expected);
    if (expected != 0) return;
    slot_work_ += last;

    // Slot 0 and the slots past r stay; slots 1 to r hold the same texts,
    // in order, each still in its own block.
    const auto by_text_and_block = [](const ModelSlot& a, const ModelSlot& b) {
      return a.text != b.text ? ByteWiseLess(a.text, b.text) : a.block < b.block;
    };
    std::vector<ModelSlot> before(s->slots.begin() + 1, s->slots.begin() + 1 + last);
    std::sort(before.begin(), before.end(), by_text_and_block);
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= last; ++i) {
      const auto index = static_cast<std::int16_t>(i);
      std::string none;
      std::int16_t length = -7;
      FUZZ_CHECK(store_.StoreGet(length, store, index, none) == 0);
      s->slots[i].text = Read(store, i, static_cast<std::uint16_t>(length));
      s->slots[i].block = store_.DebugSlotBlock(store, index);
      texts.push_back(s->slots[i].text);
    }
    std::vector<ModelSlot> after(s->slots.begin() + 1, s->slots.begin() + 1 + last);
    std::sort(after.begin(), after.end(), by_text_and_block);
    FUZZ_CHECK(std::equal(before.begin(), before.end(), after.begin(),
                          [](const ModelSlot& a, const ModelSlot& b) {
                            return a.text == b.text && a.block == b.block;
                          }));
    if (direction == 2) {
      FUZZ_CHECK(std::is_sorted(texts.rbegin(), texts.rend(), ByteWiseLess));
    } else {
      FUZZ_CHECK(std::is_sorted(texts.begin(), texts.end(), ByteWiseLess));
    }
    CheckAll(store, *s);
  }

  // The text of a slot, asked for with room for one character more than
  // `expected_length`, so that a longer stored text shows.
  std::string Read(std::int16_t store, std::size_t index, std::size_t expected_length) {
    std::string text(expected_length + 1, '#');
    std::int16_t length = -7;
    FUZZ_CHECK(store_.StoreGet(length, store, static_cast<std::int16_t>(index), text) == 0);
    // Lengths past 32,767 come back as negative 16-bit numbers.
    const std::size_t got = static_cast<std::uint16_t>(length);
    FUZZ_CHECK(got <= expected_length + 1);
    FUZZ_CHECK(text.find_first_not_of(' ', got) == std::string::npos);
    text.resize(got);
    return text;
  }

  void CheckSlot(std::int16_t store, const ModelStore& s, std::size_t index) {
    const ModelSlot& slot = s.slots[index];
    FUZZ_CHECK(Read(store, index, slot.text.size()) == slot.text);
    const auto i = static_cast<std::int16_t>(index);
    FUZZ_CHECK(store_.DebugSlotBlock(store, i) == slot.block);
    // The entry points back at its slot, which compaction and sort rely on.
    FUZZ_CHECK(store_.DebugEntryReference(store, i) ==
               (slot.block < 0 ? -1 : static_cast<int>(5 * index)));
  }

  void CheckAll(std::int16_t store, const ModelStore& s) {
    slot_work_ += s.slots.size();
    for (std::size_t i = 0; i < s.slots.size(); ++i) CheckSlot(store, s, i);
  }

  twinscan::fuzz::ByteReader in_;
  // Declared before the store, so that it outlives the store's destructor.
  FuzzMemory memory_{kBlockStoreMemory};
  RecordStore store_{memory_};
  Model model_;
  std::size_t slot_work_ = 0;
};

// The wide store's model.
constexpr std::size_t kWideStoreMemory = std::size_t{4} << 20;
constexpr std::size_t kChunkBytes = 65536;
constexpr std::size_t kWideSlotBytes = 8;
constexpr std::uint64_t kFirstSlots = 4096;
constexpr std::size_t kLongestWideText = 65535;

struct WideModelStore {
  bool allocated = false;
  std::uint64_t slots = 0;                     // count + 1
  std::map<std::uint64_t, std::string> texts;  // the slots that hold one
  std::uint64_t capacity = 0;                  // slots of the index
  std::size_t chunks = 0;
  std::size_t fill = 0;  // bytes used in the last chunk
};

class WideModel {
 public:
  WideModelStore* Named(std::int16_t store) {
    const auto number = static_cast<std::uint16_t>(store);
    return number < WideStore::kStores ? &stores_[number] : nullptr;
  }

  ECode Allocate(std::int16_t store, std::int32_t count) {
    WideModelStore* s = Named(store);
    if (s == nullptr) return -1;
    Release(*s);
    if (count < 0) return 7;
    s->allocated = true;
    s->slots = static_cast<std::uint64_t>(count) + 1;
    return 0;
  }

  ECode Free(std::int16_t store) {
    WideModelStore* s = Named(store);
    if (s == nullptr) return -1;
    return Release(*s) ? 0 : 5;
  }

  ECode Put(WideModelStore& s, std::uint64_t index, const std::string& text) {
    const auto found = s.texts.find(index);
    const std::size_t old = found == s.texts.end() ? 0 : found->second.size();
    if (!text.empty() && text.size() <= old) {
      found->second = text;
      return 0;
    }
    if (found != s.texts.end()) s.texts.erase(found);
    if (text.empty()) return 0;
    if (text.size() > kLongestWideText || !Reach(s, index)) return 10;
    if (s.chunks == 0 || s.fill + text.size() > kChunkBytes) {
      if (!Obtain(kChunkBytes)) return 10;
      ++s.chunks;
      s.fill = 0;
    }
    s.fill += text.size();
    s.texts[index] = text;
    return 0;
  }

  // The index reaching slot i: half again as large, at least to i, at most
  // the store's slots; the old one goes back once the new one is had.
  bool Reach(WideModelStore& s, std::uint64_t i) {
    if (i < s.capacity) return true;
    const std::uint64_t grown = s.capacity == 0 ? kFirstSlots : s.capacity + s.capacity / 2;
    const std::uint64_t capacity = std::min(s.slots, std::max(i + 1, grown));
    if (!Obtain(kWideSlotBytes * capacity)) return false;
    if (s.capacity != 0) GiveBack(kWideSlotBytes * s.capacity);
    s.capacity = capacity;
    return true;
  }

  std::size_t held = 0;  // what the memory has out
  // A block taken for a while, where there is room, and offered back.
  void TakeAndOfferBack(std::uint64_t bytes) {
    if (Obtain(bytes)) GiveBack(static_cast<std::size_t>(bytes));
  }
  bool refuse = false;

 private:
  bool Obtain(std::uint64_t bytes) {
    if (bytes > kWideStoreMemory - held) return false;
    held += bytes;
    return true;
  }
  bool GiveBack(std::size_t bytes) {
    if (refuse) {
      refused_.push_back(bytes);
      return false;
    }
    held -= bytes;
    return true;
  }
  // Offers back the blocks refused before, then all the store holds.
  bool Release(WideModelStore& s) {
    std::vector<std::size_t> again;
    again.swap(refused_);
    bool all = true;
    for (const std::size_t bytes : again) all = GiveBack(bytes) && all;
    if (s.capacity != 0) all = GiveBack(kWideSlotBytes * s.capacity) && all;
    for (std::size_t n = 0; n < s.chunks; ++n) all = GiveBack(kChunkBytes) && all;
    s = WideModelStore{};
    return all;
  }

  std::vector<WideModelStore> stores_ = std::vector<WideModelStore>(WideStore::kStores);
  std::vector<std::size_t> refused_;
};

class WideSession {
 public:
  WideSession(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  void Run() {
    for (std::size_t n = 0; n < kOperationLimit && slot_work_ < kSlotWorkLimit && !in_.AtEnd();
         ++n) {
      const std::uint8_t op = in_.Byte();
      switch (op % 8) {
        case 0: Allocate(); break;
        case 1:
        case 2: Put(); break;
        case 3: Get(); break;
        case 4: {
          const std::int16_t store = StoreNumber();
          const ECode expected = model_.Free(store);
          FUZZ_CHECK(store_.StoreFree(store) == expected);
          break;
        }
        case 5: Sort(); break;
        case 6:
          memory_.refuse = !memory_.refuse;
          model_.refuse = memory_.refuse;
          break;
        default: {
          const std::int16_t store = StoreNumber();
          WideModelStore* s = Usable(store);
          if (s != nullptr) CheckAll(store, *s);
          break;
        }
      }
      FUZZ_CHECK(memory_.Outstanding() == model_.held);
    }
  }

 private:
  std::int16_t StoreNumber() {
    static constexpr std::int16_t kOthers[8] = {3, 7, 19, 20, 21, 127, -1, -32768};
    const std::uint8_t b = in_.Byte();
    return b < 192 ? static_cast<std::int16_t>(b % 3) : kOthers[b % 8];
  }

  WideModelStore* Usable(std::int16_t store) {
    WideModelStore* s = model_.Named(store);
    return s != nullptr && s->allocated ? s : nullptr;
  }

  // Mostly 0 to limit + 1; sometimes any 16-bit value, negative ones too;
  // sometimes the top of a count that may lie far past 16 bits.
  std::int32_t Index(std::uint64_t limit) {
    const std::uint8_t selector = in_.Byte();
    const std::uint16_t raw = in_.Word();
    if (selector % 4 == 3) return static_cast<std::int16_t>(raw);
    if (selector % 8 == 7)
      return static_cast<std::int32_t>(static_cast<std::int64_t>(limit + 1) - raw % 8);
    return static_cast<std::int32_t>(raw % (limit + 2));
  }

  std::uint64_t CountOf(std::int16_t store) {
    const WideModelStore* s = Usable(store);
    return s != nullptr ? s->slots - 1 : 8;
  }

  void Allocate() {
    const std::int16_t store = StoreNumber();
    const std::uint32_t low = in_.Word();
    const std::uint32_t size = low | std::uint32_t{in_.Byte()} << 16;
    const std::uint8_t selector = in_.Byte();
    const std::uint16_t raw = in_.Word();
    std::int32_t count = raw % 400;
    if (selector % 4 == 3) count = static_cast<std::int16_t>(raw);
    if (selector % 8 == 7) count = 13045 + raw % 8;
    if (selector % 8 == 5) count = static_cast<std::int32_t>(size);
    if (selector == 245) count = WideStore::kMostRecords;
    const ECode expected = model_.Allocate(store, count);
    FUZZ_CHECK(store_.StoreAllocate(store, count) == expected);
    if (WideModelStore* s = Usable(store)) {
      CheckSlot(store, *s, 0);
      CheckSlot(store, *s, s->slots - 1);
    }
  }

  void Put() {
    const std::int16_t store = StoreNumber();
    const std::int32_t index = Index(CountOf(store));
    const std::size_t length = TextLength(in_.Byte());
    const std::string text = PatternText(length, in_.Byte());
    WideModelStore* s = Usable(store);
    ECode expected = s == nullptr ? 3 : 0;
    if (expected == 0 && (index < 0 || static_cast<std::uint64_t>(index) >= s->slots)) expected = 8;
    if (expected == 0) expected = model_.Put(*s, static_cast<std::uint64_t>(index), text);
    FUZZ_CHECK(store_.StorePut(store, index, text) == expected);
    if (s != nullptr && index >= 0 && static_cast<std::uint64_t>(index) < s->slots) {
      CheckSlot(store, *s, static_cast<std::uint64_t>(index));
    }
  }

  void Get() {
    const std::int16_t store = StoreNumber();
    const std::int32_t index = Index(CountOf(store));
    const std::uint8_t wanted_code = in_.Byte();
    WideModelStore* s = Usable(store);
    ECode expected = s == nullptr ? 3 : 0;
    if (expected == 0 && (index < 0 || static_cast<std::uint64_t>(index) >= s->slots)) expected = 8;
    const std::string stored = expected == 0 ? TextOf(*s, static_cast<std::uint64_t>(index)) : "";
    const std::size_t wanted = wanted_code == 255 ? stored.size() + 3 : wanted_code;
    std::string text(wanted, '#');
    std::int16_t length = -7;
    FUZZ_CHECK(store_.StoreGet(length, store, index, text) == expected);
    std::string_view viewed = "#";
    FUZZ_CHECK(store_.View(store, index, viewed) == expected);
    if (expected != 0) {
      FUZZ_CHECK(length == -7 && text == std::string(wanted, '#') && viewed == "#");
      return;
    }
    FUZZ_CHECK(viewed == stored);
    CheckFetched(stored, wanted, length, text);
  }

  void Sort() {
    const std::int16_t store = StoreNumber();
    const std::int32_t r = Index(CountOf(store));
    static constexpr std::int16_t kDirections[5] = {0, 1, 2, 3, -2};
    const std::int16_t direction = kDirections[in_.Byte() % 5];
    const auto start = static_cast<std::int16_t>(in_.Byte() & 1);
    WideModelStore* s = Usable(store);
    ECode expected = s == nullptr ? 3 : 0;
    if (expected == 0 && (r < 0 || static_cast<std::uint64_t>(r) >= s->slots)) expected = 8;
    if (expected == 0 && r >= 2 && !model_.Reach(*s, static_cast<std::uint64_t>(r))) expected = 10;
    FUZZ_CHECK(store_.StoreSort(r, store, direction, start, 0) == expected);
    if (expected != 0) return;
    const auto last = static_cast<std::uint64_t>(r);
    slot_work_ += last;
    // An ascending sort of two texts or more takes a table of 8-byte heads
    // for slots 0 to r while it runs, where the memory has room for it, and
    // offers it back when it is over.
    if (r >= 2 && direction != 2) model_.TakeAndOfferBack(8 * (last + 1));

    // Slot 0 and the slots past r stay; slots 1 to r hold the same texts, in order.
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (std::uint64_t i = 1; i <= last; ++i) {
      before.push_back(TextOf(*s, i));
      std::string none;
      std::int16_t length = -7;
      FUZZ_CHECK(store_.StoreGet(length, store, static_cast<std::int32_t>(i), none) == 0);
      after.push_back(Read(store, i, static_cast<std::uint16_t>(length)));
      if (after.back().empty()) {
        s->texts.erase(i);
      } else {
        s->texts[i] = after.back();
      }
    }
    if (direction == 2) {
      FUZZ_CHECK(std::is_sorted(after.rbegin(), after.rend(), ByteWiseLess));
    } else {
      FUZZ_CHECK(std::is_sorted(after.begin(), after.end(), ByteWiseLess));
    }
    std::sort(before.begin(), before.end(), ByteWiseLess);
    std::sort(after.begin(), after.end(), ByteWiseLess);
    FUZZ_CHECK(before == after);
    CheckAll(store, *s);
  }

  static std::string TextOf(const WideModelStore& s, std::uint64_t index) {
    const auto found = s.texts.find(index);
    return found == s.texts.end() ? std::string() : found->second;
  }

  // The text of a slot, asked for with room for one character more than
  // `expected_length`, so that a longer stored text shows.
  std::string Read(std::int16_t store, std::uint64_t index, std::size_t expected_length) {
    std::string text(expected_length + 1, '#');
    std::int16_t length = -7;
    FUZZ_CHECK(store_.StoreGet(length, store, static_cast<std::int32_t>(index), text) == 0);
    const std::size_t got = static_cast<std::uint16_t>(length);
    FUZZ_CHECK(got <= expected_length + 1);
    FUZZ_CHECK(text.find_first_not_of(' ', got) == std::string::npos);
    text.resize(got);
    return text;
  }

  void CheckSlot(std::int16_t store, const WideModelStore& s, std::uint64_t index) {
    const std::string expected = TextOf(s, index);
    FUZZ_CHECK(Read(store, index, expected.size()) == expected);
  }

  // Every slot that holds a text, and slot 0 and the last; a store of a
  // large count is not read slot by slot.
  void CheckAll(std::int16_t store, const WideModelStore& s) {
    slot_work_ += s.texts.size() + 2;
    for (const auto& [index, text] : s.texts) CheckSlot(store, s, index);
    CheckSlot(store, s, 0);
    CheckSlot(store, s, s.slots - 1);
  }

  twinscan::fuzz::ByteReader in_;
  FuzzMemory memory_{kWideStoreMemory};
  WideStore store_{memory_};
  WideModel model_;
  std::size_t slot_work_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BlockSession(data, size).Run();
  WideSession(data, size).Run();
  return 0;
}
