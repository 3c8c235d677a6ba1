#include "store/slot_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "store/store_testing.h"

namespace twinscan {
namespace {

// Texts that stay where they are, and the slots that name them: the sort
// sees slot i's text through the slots, and every swap is logged, so that
// two sorts can be held against each other move by move.
class LoggedSlots {
 public:
  LoggedSlots(const std::vector<std::string>& texts, std::vector<std::uint32_t>& slots,
              std::vector<std::pair<std::uint32_t, std::uint32_t>>& swaps)
      : texts_(&texts), slots_(&slots), swaps_(&swaps) {}

  slot_sort::Stored Text(std::size_t i) const {
    const std::string& text = (*texts_)[(*slots_)[i]];
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return {data, text.size(), slot_sort::Head(data, text.size())};
  }

  void Swap(std::size_t a, std::size_t b) const {
    swaps_->emplace_back(a, b);
    std::swap((*slots_)[a], (*slots_)[b]);
  }

 private:
  const std::vector<std::string>* texts_;
  std::vector<std::uint32_t>* slots_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>* swaps_;
};

// One sort of texts 1 to the end (text 0 is slot 0's, which stays put).
struct Sorted {
  std::vector<std::string> order;
  std::uint64_t comparisons = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps;
};

Sorted SortTexts(const std::vector<std::string>& texts, std::int16_t direction, std::int16_t start,
                 std::int16_t key_length, std::uint8_t* heads) {
  std::vector<std::uint32_t> slots(texts.size());
  std::iota(slots.begin(), slots.end(), 0U);
  Sorted sorted;
  slot_sort::BoundStack bound;
  const auto last = static_cast<std::uint32_t>(texts.size() - 1);
  slot_sort::StopCheck never;
  sorted.comparisons = slot_sort::Sort(LoggedSlots(texts, slots, sorted.swaps), last, direction,
                                       start, key_length, bound, heads, never);
  for (const std::uint32_t slot : slots) sorted.order.push_back(texts[slot]);
  return sorted;
}

// Slot 0's text and `n` texts of a shape for slots 1 to n.
std::vector<std::string> MakeTexts(Shape shape, std::size_t n) {
  std::vector<std::string> texts{"slot zero"};
  for (std::string& text : ShapedTexts(shape, n)) texts.push_back(std::move(text));
  return texts;
}

struct ShapeCase {
  const char* name;
  Shape shape;
};

constexpr ShapeCase kShapes[] = {
    {"random", Shape::kRandom},
    {"identical", Shape::kIdentical},
    {"sorted", Shape::kSorted},
    {"reversed", Shape::kReversed},
    {"few values", Shape::kFewValues},
    {"mostly one value", Shape::kMostlyOneValue},
    {"mostly one value, the rest above", Shape::kMostlyOneValueTheRestAbove},
    {"heads agree, tails differ", Shape::kHeadsAgreeTailsDiffer},
    {"short texts", Shape::kShortTexts},
};

constexpr std::size_t kSizes[] = {0, 1, 2, 3, 4, 17, 1000, 6000};

// The run's order over the heads' table makes the very comparisons and
// moves that the same order makes without it, and ends in byte order.
TEST(SlotSort, HeadTableMakesTheSameComparisonsAndMovesAsTheTextsAlone) {
  for (const ShapeCase& shape : kShapes) {
    for (const std::size_t n : kSizes) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << n << " texts");
      const std::vector<std::string> texts = MakeTexts(shape.shape, n);
      const auto last = static_cast<std::uint32_t>(n);
      std::vector<std::uint8_t> heads(slot_sort::HeadTableBytes(last));
      ASSERT_TRUE(slot_sort::TakesHeads(store_sort::kAscending, 1, 0));
      const Sorted with_heads = SortTexts(texts, store_sort::kAscending, 1, 0, heads.data());
      const Sorted without = SortTexts(texts, store_sort::kAscending, 1, 0, nullptr);

      std::vector<std::string> expected = texts;
      std::sort(expected.begin() + 1, expected.end());
      EXPECT_EQ(with_heads.order, expected);
      EXPECT_EQ(without.order, expected);
      EXPECT_EQ(with_heads.comparisons, without.comparisons);
      EXPECT_EQ(with_heads.swaps, without.swaps);
    }
  }
}

// Any other order leaves the table alone and sorts as it would without it.
TEST(SlotSort, OtherOrdersLeaveTheHeadTableAlone) {
  static const struct {
    const char* name;
    std::int16_t direction;
    std::int16_t start;
    std::int16_t key_length;
  } kOrders[] = {
      {"descending", store_sort::kDescending, 1, 0},
      {"from the second character", store_sort::kAscending, 2, 0},
      {"a key of five", store_sort::kAscending, 1, 5},
  };
  const std::vector<std::string> texts = MakeTexts(Shape::kHeadsAgreeTailsDiffer, 500);
  for (const auto& order : kOrders) {
    SCOPED_TRACE(order.name);
    EXPECT_FALSE(slot_sort::TakesHeads(order.direction, order.start, order.key_length));
    std::vector<std::uint8_t> heads(slot_sort::HeadTableBytes(500), 0xA5);
    const Sorted given =
        SortTexts(texts, order.direction, order.start, order.key_length, heads.data());
    const Sorted without =
        SortTexts(texts, order.direction, order.start, order.key_length, nullptr);
    EXPECT_EQ(given.order, without.order);
    EXPECT_EQ(given.comparisons, without.comparisons);
    EXPECT_TRUE(std::all_of(heads.begin(), heads.end(), [](std::uint8_t b) { return b == 0xA5; }));
  }
}

// Where the wide store's memory has no room for the heads' table, the sort
// reads the texts instead, in the same order and the same comparisons.
TEST(SlotSort, WideStoreWithoutRoomForTheHeadsSortsTheSame) {
  constexpr std::int16_t kStore = 1;
  constexpr std::int32_t kCount = 3000;
  const std::vector<std::string> texts = MakeTexts(Shape::kHeadsAgreeTailsDiffer, kCount);
  std::vector<std::string> sorted[2];
  std::uint64_t comparisons[2] = {};
  for (const bool room : {true, false}) {
    FakeBlockMemory memory;
    WideStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, kCount), 0);
    for (std::int32_t i = 1; i <= kCount; ++i) {
      ASSERT_EQ(store.StorePut(kStore, i, texts[static_cast<std::size_t>(i)]), 0);
    }
    const std::size_t held = memory.HeldBytes();
    if (!room) memory.limit = held;
    ASSERT_EQ(store.StoreSort(kCount, kStore, store_sort::kAscending, 1, 0), 0);
    // The table was asked for, taken only where there was room, and given
    // back when the sort was over.
    EXPECT_EQ(memory.last_obtained, slot_sort::HeadTableBytes(kCount));
    EXPECT_EQ(memory.PeakBytes(), room ? held + memory.last_obtained : held);
    EXPECT_EQ(memory.HeldBytes(), held);
    for (std::int32_t i = 1; i <= kCount; ++i) {
      sorted[room].push_back(Fetch(store, kStore, i, 40));
    }
    comparisons[room] = store.DebugSortComparisons();
  }
  std::vector<std::string> expected(texts.begin() + 1, texts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted[true], expected);
  EXPECT_EQ(sorted[false], expected);
  EXPECT_EQ(comparisons[true], comparisons[false]);
}

}  // namespace
}  // namespace twinscan
