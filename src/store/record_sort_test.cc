#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "store/record_store.h"
#include "store/store_testing.h"

namespace twinscan {
namespace {

constexpr std::int16_t kStore = 1;
constexpr std::int16_t kAscending = 1;
constexpr std::int16_t kDescending = 2;

// A store of either kind with room for `count` records of 33 characters.
class SortTest {
 protected:
  explicit SortTest(const StoreKind& kind) : kind_(kind) {}

  void Allocate(std::int32_t count) { ASSERT_EQ(kind_.allocate(*store_, kStore, count), 0); }

  // Puts texts[i] at slot i + 1.
  void PutAll(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(store_->StorePut(kStore, static_cast<std::int32_t>(i + 1), texts[i]), 0);
    }
  }

  std::vector<std::string> ReadAll(std::size_t r, std::size_t wanted = 33) {
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= r; ++i) {
      texts.push_back(Fetch(*store_, kStore, static_cast<std::int32_t>(i), wanted));
    }
    return texts;
  }

  // What the kind keeps beside its slots must still fit the slots' texts.
  void ExpectBookkeepingRight(std::size_t r) {
    kind_.check_bookkeeping(*store_, kStore, static_cast<std::int32_t>(r));
  }

  const StoreKind& kind_;
  FakeBlockMemory memory_;
  std::unique_ptr<TextStore> store_ = kind_.make(memory_);
};

// The cases that hold for both kinds.
class StoreSortTest : public SortTest, public testing::TestWithParam<StoreKind> {
 protected:
  StoreSortTest() : SortTest(GetParam()) {}
};

// The block store at the run's own sizes, with its back references.
class BlockSortTest : public SortTest, public testing::Test {
 protected:
  BlockSortTest() : SortTest(kBlockStoreKind) {}
  RecordStore& block_store() { return static_cast<RecordStore&>(*store_); }
};

constexpr std::int32_t kMost = kMostBlockRecords;
// Past what 16 and 17 bits count, for the wide store.
constexpr std::int32_t kPastSixteenBits = 150000;

struct SortCase {
  std::string name;
  Shape shape;
  std::int16_t direction;
  const StoreKind* kind;
  std::int32_t count;
};

// A case by its name in a failure's text, not as the bytes of its fields.
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }

class SortShapes : public SortTest, public testing::TestWithParam<SortCase> {
 protected:
  SortShapes() : SortTest(*GetParam().kind) {}
};

TEST_P(SortShapes, OrdersAllRecordsAndKeepsReferences) {
  const SortCase& c = GetParam();
  Allocate(c.count);
  std::vector<std::string> texts = ShapedTexts(c.shape, static_cast<std::size_t>(c.count));
  PutAll(texts);

  EXPECT_EQ(store_->StoreSort(c.count, kStore, c.direction, 1, 0), 0);
  // Whatever the shape, the cost stays of the order of n log n comparisons:
  // splitting off one equal text per pass until the bound stack is full
  // would take some 500 passes over the range, millions of comparisons.
  const auto n = static_cast<std::uint64_t>(c.count);
  EXPECT_LE(store_->DebugSortComparisons(), 5 * n * std::bit_width(n));

  if (c.direction == kDescending) {
    std::sort(texts.begin(), texts.end(), std::greater<>());
  } else {
    std::sort(texts.begin(), texts.end());
  }
  ASSERT_EQ(ReadAll(texts.size()), texts);
  ExpectBookkeepingRight(texts.size());
  if (c.kind != &kBlockStoreKind) return;
  auto& block_store = static_cast<RecordStore&>(*store_);

  // Force a compaction over every block: release texts spread over the
  // slots, then ask for more than any block can ever give. Every live text
  // behind a released one moves, through its entry's reference.
  std::vector<std::int16_t> released;
  for (std::int16_t i = 5; i <= kMost; i += 97) {
    ASSERT_EQ(block_store.StorePut(kStore, i, ""), 0);
    released.push_back(i);
  }
  EXPECT_EQ(block_store.StorePut(kStore, 0, std::string(65522, '#')), 10);
  std::vector<std::string> expected = texts;
  for (std::int16_t i : released) expected[static_cast<std::size_t>(i - 1)].clear();
  ASSERT_EQ(ReadAll(texts.size()), expected);
  ExpectBookkeepingRight(texts.size());
  for (std::int16_t i : released) {
    ASSERT_EQ(block_store.StorePut(kStore, i, texts[static_cast<std::size_t>(i - 1)]), 0);
  }
  ASSERT_EQ(ReadAll(texts.size()), texts);
}

// Every shape in both directions, for each kind at the block store's most
// records, and for the wide store past what 16 bits count.
std::vector<SortCase> ShapeCases() {
  static const struct {
    const char* name;
    Shape shape;
  } shapes[] = {{"Random", Shape::kRandom},
                {"Identical", Shape::kIdentical},
                {"Sorted", Shape::kSorted},
                {"Reversed", Shape::kReversed},
                {"FewValues", Shape::kFewValues},
                {"MostlyOneValue", Shape::kMostlyOneValue},
                {"MostlyOneValueTheRestAbove", Shape::kMostlyOneValueTheRestAbove},
                {"HeadsAgreeTailsDiffer", Shape::kHeadsAgreeTailsDiffer},
                {"ShortTexts", Shape::kShortTexts}};
  static const struct {
    const StoreKind* kind;
    std::int32_t count;
    const char* suffix;
  } sizes[] = {{&kBlockStoreKind, kMost, "BlockStore"},
               {&kWideStoreKind, kMost, "WideStore"},
               {&kWideStoreKind, kPastSixteenBits, "WideStorePastSixteenBits"}};
  std::vector<SortCase> cases;
  for (const auto& size : sizes) {
    for (const auto& shape : shapes) {
      for (const std::int16_t direction : {kAscending, kDescending}) {
        cases.push_back(
            {std::string(shape.name) + (direction == kDescending ? "Descending" : "") + size.suffix,
             shape.shape, direction, size.kind, size.count});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SortShapes, testing::ValuesIn(ShapeCases()),
                         [](const testing::TestParamInfo<SortCase>& param) {
                           return param.param.name;
                         });

// A stop probe that says yes from its k-th question on, counting them; a
// plain function, as the stores take, so its state is the test's global,
// and atomic, since the wide store's sort asks from each of its threads.
struct ProbeState {
  std::atomic<int> asked{0};
  int yes_from = 0;
  void Reset(int k) {
    asked = 0;
    yes_from = k;
  }
};
ProbeState probe_state;

bool StopFromKthQuestion() { return ++probe_state.asked >= probe_state.yes_from; }

// A sort told to stop ends at once, its slots holding the texts they held
// (none lost, none twice), whichever part of it is running when the probe
// says yes: the table of heads (the first question), a partition's pass,
// the heap sort that finishes a range of equal texts (the last questions
// of identical texts), the sort of a key without heads (descending), or,
// past 16 bits, the wide store's radix sort, in its first split or in a
// range one of its threads sorts (each of which may ask once more).
class SortStops : public SortShapes {};

TEST_P(SortStops, WhenTheProbeSaysSoKeepingEveryText) {
  const SortCase& c = GetParam();
  Allocate(c.count);
  const std::vector<std::string> texts = ShapedTexts(c.shape, static_cast<std::size_t>(c.count));
  std::vector<std::string> sorted = texts;
  if (c.direction == kDescending) {
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
  } else {
    std::sort(sorted.begin(), sorted.end());
  }
  // A probe that never says yes is asked every few thousand slots gone
  // over and lets the sort finish.
  PutAll(texts);
  store_->SetStopProbe(StopFromKthQuestion);
  probe_state.Reset(1 << 30);
  EXPECT_EQ(store_->StoreSort(c.count, kStore, c.direction, 1, 0), 0);
  EXPECT_FALSE(store_->SortStopped());
  const int questions = probe_state.asked.load();
  EXPECT_GE(questions, c.count / 4096);
  EXPECT_EQ(ReadAll(texts.size()), sorted);

  std::vector<std::string> expected = texts;
  std::sort(expected.begin(), expected.end());
  // Threads share their questions out as they share the ranges: their
  // number varies from run to run past the first split, but not half of it.
  const bool one_thread = c.count == kMost;
  std::vector<int> stops = {1, 2, 3, questions / 2};
  if (one_thread) stops.push_back(questions);
  for (const int k : stops) {
    SCOPED_TRACE(testing::Message() << "stop at question " << k << " of " << questions);
    PutAll(texts);
    probe_state.Reset(k);
    EXPECT_EQ(store_->StoreSort(c.count, kStore, c.direction, 1, 0), 0);
    EXPECT_TRUE(store_->SortStopped());
    if (one_thread) {
      EXPECT_EQ(probe_state.asked, k);  // no question once told
    } else {
      EXPECT_GE(probe_state.asked, k);
      EXPECT_LE(probe_state.asked, k + 7);  // one more at most from each of 7 other threads
    }
    std::vector<std::string> held = ReadAll(texts.size());
    ExpectBookkeepingRight(texts.size());
    std::sort(held.begin(), held.end());
    ASSERT_EQ(held, expected);
  }
  // Without a probe nothing asks.
  PutAll(texts);
  store_->SetStopProbe(nullptr);
  probe_state.Reset(1);
  EXPECT_EQ(store_->StoreSort(c.count, kStore, c.direction, 1, 0), 0);
  EXPECT_FALSE(store_->SortStopped());
  EXPECT_EQ(probe_state.asked, 0);
  EXPECT_EQ(ReadAll(texts.size()), sorted);
}

std::vector<SortCase> StopCases() {
  std::vector<SortCase> cases;
  for (const SortCase& c : ShapeCases()) {
    // Past 16 bits ascending only: the wide store's radix sort.
    if (c.count == kMost || c.direction == kAscending) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SortStops, testing::ValuesIn(StopCases()),
                         [](const testing::TestParamInfo<SortCase>& param) {
                           return param.param.name;
                         });

TEST_P(StoreSortTest, EmptySlotsComeFirstAscendingAndLastDescending) {
  Allocate(20);
  const std::vector<std::string> texts = {"delta", "", "alpha", "", "charlie", "bravo", ""};
  PutAll(texts);
  EXPECT_EQ(store_->StoreSort(7, kStore, kAscending, 1, 0), 0);
  EXPECT_EQ(ReadAll(7, 8),
            (std::vector<std::string>{"", "", "", "alpha", "bravo", "charlie", "delta"}));
  ExpectBookkeepingRight(7);
  EXPECT_EQ(store_->StoreSort(7, kStore, kDescending, 1, 0), 0);
  EXPECT_EQ(ReadAll(7, 8),
            (std::vector<std::string>{"delta", "charlie", "bravo", "alpha", "", "", ""}));
  ExpectBookkeepingRight(7);
}

TEST_P(StoreSortTest, BytesCompareUnsignedWithoutCaseFolding) {
  Allocate(20);
  PutAll({"a", "\xE9t\xE9", "Z", "ABC", "AB", "z", "A B", "0"});
  EXPECT_EQ(store_->StoreSort(8, kStore, kAscending, 0, 0), 0);
  EXPECT_EQ(ReadAll(8, 4),
            (std::vector<std::string>{"0", "A B", "AB", "ABC", "Z", "a", "z", "\xE9t\xE9"}));
}

// The run's order compares the first eight bytes at once: texts that agree
// there, are shorter than that, or hold the smallest and the largest byte
// must still come out in plain byte order, in both directions.
TEST_P(StoreSortTest, WholeTextsOrderAsBytesAroundTheEighthByte) {
  constexpr std::size_t kTexts = 3000;
  constexpr std::size_t kLongest = 12;
  std::mt19937 random(8);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kTexts; ++i) {
    std::string text(random() % (kLongest + 1), 'A');
    for (char& c : text) c = "\0A\xFF"[random() % 3];
    texts.push_back(text);
  }
  for (const std::int16_t direction : {kAscending, kDescending}) {
    SCOPED_TRACE(direction);
    Allocate(static_cast<std::int32_t>(kTexts));
    PutAll(texts);
    EXPECT_EQ(store_->StoreSort(static_cast<std::int32_t>(kTexts), kStore, direction, 1, 0), 0);
    std::vector<std::string> sorted = texts;
    if (direction == kDescending) {
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
    } else {
      std::sort(sorted.begin(), sorted.end());
    }
    EXPECT_EQ(ReadAll(kTexts, kLongest), sorted);
    ExpectBookkeepingRight(kTexts);
  }
}

TEST_P(StoreSortTest, ShortRangesAndUntouchedSlots) {
  static const struct {
    std::int32_t r;
    std::vector<std::string> after;
  } cases[] = {
      {0, {"c", "b", "a", "0"}},
      {1, {"c", "b", "a", "0"}},
      {2, {"b", "c", "a", "0"}},
      {3, {"a", "b", "c", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    Allocate(10);
    ASSERT_EQ(store_->StorePut(kStore, 0, "zero"), 0);
    PutAll({"c", "b", "a", "0"});
    EXPECT_EQ(store_->StoreSort(c.r, kStore, kAscending, 1, 0), 0);
    EXPECT_EQ(ReadAll(4, 1), c.after);
    EXPECT_EQ(Fetch(*store_, kStore, 0, 4), "zero");  // slot 0 is never sorted
    ExpectBookkeepingRight(10);
  }
}

TEST_P(StoreSortTest, StartPositionAndKeyLength) {
  static const struct {
    const char* what;
    std::int16_t start;
    std::int16_t key_length;
    std::vector<std::string> texts;
    std::vector<std::string> sorted;
  } cases[] = {
      {"start 0 counts as 1", 0, 0, {"b1", "a2", "a1"}, {"a1", "a2", "b1"}},
      {"from the third character", 3, 0, {"zzC", "aaA", "mmB"}, {"aaA", "mmB", "zzC"}},
      // A text shorter than the start has an empty key and comes first.
      {"start past a text", 3, 0, {"zzB", "yy", "xxA"}, {"yy", "xxA", "zzB"}},
      {"key longer than the texts", 2, 30, {"xb", "xa", "yc"}, {"xa", "xb", "yc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Allocate(10);
    PutAll(c.texts);
    const auto r = static_cast<std::int32_t>(c.texts.size());
    EXPECT_EQ(store_->StoreSort(r, kStore, kAscending, c.start, c.key_length), 0);
    EXPECT_EQ(ReadAll(c.texts.size(), 8), c.sorted);
    ExpectBookkeepingRight(c.texts.size());
  }
}

TEST_P(StoreSortTest, KeyLengthLimitsTheComparedCharacters) {
  Allocate(200);
  std::mt19937 random(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 150; ++i) texts.push_back(RandomText(random, 10));
  PutAll(texts);
  EXPECT_EQ(store_->StoreSort(150, kStore, kAscending, 2, 3), 0);
  const std::vector<std::string> sorted = ReadAll(150, 10);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(sorted[i - 1].substr(1, 3), sorted[i].substr(1, 3)) << i;
  }
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> all = sorted;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, texts);  // nothing lost or doubled
  ExpectBookkeepingRight(150);
}

TEST_P(StoreSortTest, OutlandishStartAndKeyStayInsideTheTexts) {
  Allocate(100);
  std::mt19937 random(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 60; ++i) texts.push_back(RandomText(random, 1 + random() % 20));
  PutAll(texts);
  for (int start : {-1, 32767, 21}) {
    for (int key : {-1, 32767, 1}) {
      EXPECT_EQ(store_->StoreSort(60, kStore, kAscending, static_cast<std::int16_t>(start),
                                  static_cast<std::int16_t>(key)),
                0);
    }
  }
  std::vector<std::string> all = ReadAll(60, 20);
  std::sort(all.begin(), all.end());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(all, texts);
  ExpectBookkeepingRight(60);
}

TEST_P(StoreSortTest, RefusedStoresAndRanges) {
  Allocate(5);
  PutAll({"e", "d", "c", "b", "a"});
  static const struct {
    std::int32_t r;
    std::int16_t store;
    ECode expected;
  } cases[] = {
      {5, 20, 3},
      {5, -1, 3},
      {5, 2, 3},  // store numbers
      {6, kStore, 8},
      {-1, kStore, 8},
      {32767, kStore, 8},  // past the count
      // What a 16-bit slot number would have wrapped onto 5 and onto 0.
      {65536 + 5, kStore, 8},
      {65536, kStore, 8},
      {2147483647, kStore, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " store " << c.store);
    EXPECT_EQ(store_->StoreSort(c.r, c.store, kAscending, 1, 0), c.expected);
    EXPECT_EQ(ReadAll(5, 1), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
  }
  // r = count is allowed.
  EXPECT_EQ(store_->StoreSort(5, kStore, kAscending, 1, 0), 0);
  EXPECT_EQ(ReadAll(5, 1), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoreSortTest, testing::Values(kBlockStoreKind, kWideStoreKind),
                         KindName);

TEST_F(BlockSortTest, RunsSizeWithRealFileRecords) {
  // The run's own numbers: 469,781 bytes for 13,049 records; the heap holds
  // 11,226 records of 33 characters.
  ASSERT_EQ(block_store().StoreAllocate(kStore, 469781, kMostBlockRecords), 0);
  std::mt19937 random(3);
  std::vector<std::string> texts;
  for (int i = 0; i < 11226; ++i) texts.push_back(RandomText(random, 33));
  PutAll(texts);
  EXPECT_EQ(store_->StorePut(kStore, 11227, texts[0]), 10);
  EXPECT_EQ(store_->StoreSort(11226, kStore, kAscending, 1, 0), 0);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(ReadAll(11226), texts);
  ExpectBookkeepingRight(11226);
}

}  // namespace
}  // namespace twinscan
