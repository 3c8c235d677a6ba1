// Test doubles and helpers shared by the store's tests: a memory double,
// texts, and the two kinds of store as the shared cases set them up.
#ifndef TWINSCAN_STORE_STORE_TESTING_H_
#define TWINSCAN_STORE_STORE_TESTING_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "store/block_memory.h"
#include "store/record_store.h"
#include "store/text_store.h"
#include "store/wide_store.h"

namespace twinscan {

// Hands out exactly sized heap blocks filled with junk, so that anything the
// store forgets to clear shows, and AddressSanitizer sees any step outside.
// Can refuse to give or to take back, and refuses a block that would take
// what it has out past `limit` bytes.
class FakeBlockMemory final : public BlockMemory {
 public:
  ~FakeBlockMemory() override {
    for (auto& [block, bytes] : held_) delete[] block;
  }

  std::uint8_t* Obtain(std::size_t bytes) override {
    ++obtain_calls;
    last_obtained = bytes;
    if (refuse_obtain || bytes > limit - held_bytes_) return nullptr;
    auto* block = new std::uint8_t[bytes];
    std::memset(block, 0xA5, bytes);
    held_[block] = bytes;
    held_bytes_ += bytes;
    peak_bytes_ = std::max(peak_bytes_, held_bytes_);
    return block;
  }

  bool GiveBack(std::uint8_t* block, std::size_t bytes) override {
    ++give_back_calls;
    if (refusals_left > 0) {
      --refusals_left;
      return false;
    }
    auto it = held_.find(block);
    EXPECT_NE(it, held_.end()) << "a block that was never handed out came back";
    if (it == held_.end()) return false;
    EXPECT_EQ(it->second, bytes) << "a block came back with another size";
    delete[] block;
    held_.erase(it);
    held_bytes_ -= bytes;
    return true;
  }

  std::size_t Outstanding() const { return held_.size(); }
  std::size_t HeldBytes() const { return held_bytes_; }
  std::size_t PeakBytes() const { return peak_bytes_; }

  bool refuse_obtain = false;
  int refusals_left = 0;
  int obtain_calls = 0;
  int give_back_calls = 0;
  std::size_t last_obtained = 0;
  std::size_t limit = std::numeric_limits<std::size_t>::max();

 private:
  std::map<std::uint8_t*, std::size_t> held_;
  std::size_t held_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
};

// A text of `length` characters drawn from what a file record holds.
inline std::string RandomText(std::mt19937& random, std::size_t length) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ./-_";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  std::string text(length, ' ');
  for (char& c : text) c = kCharacters[pick(random)];
  return text;
}

// Shapes of input that a sort must stand: the quicksort's hard cases and
// texts that only a full comparison orders.
enum class Shape {
  kRandom,
  kIdentical,
  kSorted,
  kReversed,
  kFewValues,
  kMostlyOneValue,
  kMostlyOneValueTheRestAbove,
  kHeadsAgreeTailsDiffer,
  kShortTexts,
};

// `n` texts of a shape, of 33 characters but for the last two shapes.
inline std::vector<std::string> ShapedTexts(Shape shape, std::size_t n) {
  std::mt19937 random(2024);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) texts.push_back(RandomText(random, 33));
  switch (shape) {
    case Shape::kRandom: break;
    case Shape::kIdentical:
      std::fill(texts.begin(), texts.end(), "PKZ204G .EXE 01/02/93  202,574   12");
      for (std::string& text : texts) text.resize(33);
      break;
    case Shape::kSorted: std::sort(texts.begin(), texts.end()); break;
    case Shape::kReversed: std::sort(texts.begin(), texts.end(), std::greater<>()); break;
    case Shape::kFewValues:
      for (std::string& text : texts) text = std::string(33, "AMZ"[random() % 3]);
      break;
    case Shape::kMostlyOneValue:
      // Splits of one slot at a time run the bound stack full, with distinct
      // texts still left in the range that has to be finished another way.
      for (std::size_t i = 0; i < n; ++i) {
        if (random() % 50 != 0) texts[i] = std::string(33, 'M');
      }
      break;
    case Shape::kMostlyOneValueTheRestAbove:
      // With the pivot on the one value, the scan from the right finds
      // nothing below it, and each pass splits off the few equal texts
      // before the first one above it, on the side kept for later.
      for (std::size_t i = 0; i < n; ++i) {
        texts[i] = random() % 50 != 0 ? std::string(33, 'M') : "N" + texts[i].substr(1);
      }
      break;
    case Shape::kHeadsAgreeTailsDiffer:
      // The first eight bytes all alike: what follows them decides.
      for (std::string& text : texts) {
        text.replace(0, 8, "PKZIP204");
        text.resize(8 + random() % 26);
      }
      break;
    case Shape::kShortTexts:
      // Empty texts, texts shorter than eight bytes, and the bytes below
      // and above every character of a record.
      for (std::string& text : texts) {
        text.assign(random() % 11, ' ');
        for (char& c : text) c = "\0A\xff"[random() % 3];
      }
      break;
  }
  return texts;
}

// What StoreGet delivers for a slot into a text of `wanted` blanks.
inline std::string Fetch(TextStore& store, std::int16_t number, std::int32_t index,
                         std::size_t wanted) {
  std::string text(wanted, ' ');
  std::int16_t length = -7;
  EXPECT_EQ(store.StoreGet(length, number, index, text), 0) << "StoreGet of slot " << index;
  EXPECT_LE(static_cast<std::size_t>(static_cast<std::uint16_t>(length)), wanted);
  return text.substr(0, static_cast<std::uint16_t>(length));
}

// Room in the block store for 13,049 records of 33 characters: the index
// area ends before byte 65,520 and eight whole blocks hold 14,560 of them.
inline constexpr std::int16_t kMostBlockRecords = 13049;
inline constexpr std::uint32_t kRoomForMostBlockRecords = 65520 + 8 * 65536;

// A kind of store as the cases that hold for both set it up: over a
// memory, for slots 0 to `count` (at most 13,049 for the block store),
// with room for every case's texts; and a check of what only that kind
// keeps beside its slots (the block store's back references), for slots 0
// to `last`.
struct StoreKind {
  const char* name;
  std::unique_ptr<TextStore> (*make)(BlockMemory& memory);
  ECode (*allocate)(TextStore& store, std::int16_t number, std::int32_t count);
  void (*check_bookkeeping)(TextStore& store, std::int16_t number, std::int32_t last);
};

// A kind by its name in a failure's text, not as the bytes of its fields.
inline void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

inline const StoreKind kBlockStoreKind{
    "BlockStore",
    [](BlockMemory& memory) -> std::unique_ptr<TextStore> {
      return std::make_unique<RecordStore>(memory);
    },
    [](TextStore& store, std::int16_t number, std::int32_t count) {
      return static_cast<RecordStore&>(store).StoreAllocate(number, kRoomForMostBlockRecords,
                                                            static_cast<std::int16_t>(count));
    },
    [](TextStore& store, std::int16_t number, std::int32_t last) {
      // Every moved slot's entry must still name the slot it now belongs to.
      auto& block_store = static_cast<RecordStore&>(store);
      for (std::int32_t i = 0; i <= last; ++i) {
        const int reference = block_store.DebugEntryReference(number, static_cast<std::int16_t>(i));
        if (reference != -1) {
          ASSERT_EQ(reference, static_cast<int>(5 * i)) << "slot " << i;
        }
      }
    }};

inline const StoreKind kWideStoreKind{
    "WideStore",
    [](BlockMemory& memory) -> std::unique_ptr<TextStore> {
      return std::make_unique<WideStore>(memory);
    },
    [](TextStore& store, std::int16_t number, std::int32_t count) {
      return static_cast<WideStore&>(store).StoreAllocate(number, count);
    },
    // Slots hold their texts' positions directly: nothing beside them.
    [](TextStore&, std::int16_t, std::int32_t) {}};

inline std::string KindName(const testing::TestParamInfo<StoreKind>& param) {
  return param.param.name;
}

}  // namespace twinscan

#endif  // TWINSCAN_STORE_STORE_TESTING_H_
