// What only the wide store does: counts past 16 bits, memory taken as the
// texts come and refused when it runs out, and the figure of how many
// records fit.
#include "store/wide_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/store_testing.h"

namespace twinscan {
namespace {

constexpr std::int16_t kStore = 1;
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kSlot = 8;
constexpr std::int32_t kMostRecords = std::numeric_limits<std::int32_t>::max();

// The puts of texts of `length` characters at slots 1, 2, 3, ... that
// succeed, worked out from the layout rules alone: texts packed into chunks
// of 65,536 bytes, never across a chunk's end; an index of 8-byte slots,
// first 4,096 of them, then half again as many (at least up to the slot
// put, at most count + 1), the old index given back only once the new one
// is had; a block refused when it would take what is held past `limit`.
std::int64_t PredictedPuts(std::uint64_t limit, std::int64_t count, std::size_t length) {
  std::uint64_t held = 0;
  std::uint64_t capacity = 0;
  std::size_t fill = kChunk;  // no chunk yet
  for (std::int64_t i = 1; i <= count; ++i) {
    const auto slot = static_cast<std::uint64_t>(i);
    if (slot >= capacity) {
      std::uint64_t grown = capacity == 0 ? 4096 : capacity + capacity / 2;
      grown = std::min(static_cast<std::uint64_t>(count) + 1, std::max(slot + 1, grown));
      if (held + kSlot * grown > limit) return i - 1;
      held += kSlot * grown - kSlot * capacity;
      capacity = grown;
    }
    if (fill + length > kChunk) {
      if (held + kChunk > limit) return i - 1;
      held += kChunk;
      fill = 0;
    }
    fill += length;
  }
  return count;
}

TEST(WideStoreCapacity, FirstFailingPutIsThePredictedOne) {
  static const struct {
    const char* what;
    std::uint64_t limit;
    std::int32_t count;
    std::size_t length;
  } cases[] = {
      {"one MiB of records", 1 << 20, 100000, 33},
      {"the count runs out first", 1 << 30, 1000, 33},
      {"no room for the first index", 4096 * kSlot - 1, 10, 33},
      {"the first index and no chunk", 4096 * kSlot + kChunk - 1, 10, 33},
      {"the first index and one chunk", 4096 * kSlot + kChunk, 5000, 33},
      // 4,096 texts of 16 bytes fill the first chunk; the 4,096th put needs
      // the index of 6,144 slots while the old one is still held.
      {"no room to grow the index", (4096 + 6144) * kSlot + kChunk - 1, 10000, 16},
      {"room to grow the index", (4096 + 6144) * kSlot + kChunk, 10000, 16},
      {"a small count caps the index", 11 * kSlot + kChunk, 10, 33},
      {"the longest texts, one a chunk", 4096 * kSlot + 5 * kChunk, 100, 65535},
      {"half a chunk and a byte", 4096 * kSlot + 5 * kChunk, 100, kChunk / 2 + 1},
      {"texts of one byte", 4096 * kSlot + 3 * kChunk, 200000, 1},
      {"forty million bytes", 40000000, 2000000, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBlockMemory memory;
    memory.limit = c.limit;
    WideStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, c.count), 0);

    const std::int64_t fit = PredictedPuts(c.limit, c.count, c.length);
    EXPECT_EQ(WideStore::RecordsThatFit(c.limit, c.length, c.count), fit);
    const std::string text(c.length, 'W');
    std::int64_t index = 1;
    ECode code = 0;
    for (; index <= std::int64_t{c.count} + 1; ++index) {
      code = store.StorePut(kStore, static_cast<std::int32_t>(index), text);
      if (code != 0) break;
    }
    EXPECT_EQ(index, fit + 1);
    EXPECT_EQ(code, fit == c.count ? 8 : 10);
    EXPECT_LE(memory.PeakBytes(), c.limit);
  }
}

TEST(WideStoreCapacity, RecordsThatFitLargeMemories) {
  static const struct {
    std::uint64_t limit;
    std::size_t length;
  } cases[] = {
      {std::uint64_t{2} << 30, 33},  // 2 GiB, as the scale target's machine has free
      {std::uint64_t{3} << 30, 200},
      {48000000, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(WideStore::RecordsThatFit(c.limit, c.length),
              PredictedPuts(c.limit, kMostRecords, c.length));
  }
  // With memory enough, the count is the limit.
  EXPECT_EQ(WideStore::RecordsThatFit(std::numeric_limits<std::uint64_t>::max(), 33), kMostRecords);
  EXPECT_EQ(WideStore::RecordsThatFit(std::numeric_limits<std::uint64_t>::max(), 33, 70000), 70000);
  EXPECT_EQ(WideStore::RecordsThatFit(0, 33), 0);
  EXPECT_EQ(WideStore::RecordsThatFit(1 << 30, 65536), 0);  // longer than a text can be
}

TEST(WideStoreCapacity, FailedPutKeepsTheOtherTextsAndLeavesItsSlotEmpty) {
  FakeBlockMemory memory;
  memory.limit = 4096 * kSlot + kChunk;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 5000), 0);
  std::mt19937 random(17);
  std::vector<std::string> texts(1987);
  for (std::int32_t i = 1; i <= 1985; ++i) {
    texts[static_cast<std::size_t>(i)] = RandomText(random, 33);
    ASSERT_EQ(store.StorePut(kStore, i, texts[static_cast<std::size_t>(i)]), 0) << i;
  }
  // Slot 7 held 33 characters: 34 take new room, which there is none of.
  EXPECT_EQ(store.StorePut(kStore, 7, std::string(34, 'x')), 10);
  EXPECT_EQ(Fetch(store, kStore, 7, 34), "");
  EXPECT_EQ(store.StorePut(kStore, 1986, std::string(32, 'y')), 10);
  // The 31 bytes the chunk has left still take a text that fits them.
  EXPECT_EQ(store.StorePut(kStore, 7, std::string(31, 'z')), 0);
  texts[7] = std::string(31, 'z');
  for (std::int32_t i = 1; i <= 1986; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 33), texts[static_cast<std::size_t>(i)]) << i;
  }
  // A text no longer than the one a slot holds takes its place.
  EXPECT_EQ(store.StorePut(kStore, 8, "in place"), 0);
  EXPECT_EQ(Fetch(store, kStore, 8, 33), "in place");
}

TEST(WideStorePlacement, LongestText) {
  static const struct {
    std::size_t length;
    ECode expected;
  } cases[] = {{65535, 0}, {65536, 10}, {65536 + 5, 10}, {200000, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FakeBlockMemory memory;
    WideStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, 10), 0);
    ASSERT_EQ(store.StorePut(kStore, 1, "before"), 0);
    EXPECT_EQ(store.StorePut(kStore, 1, std::string(c.length, 'L')), c.expected);
    // A length that wrapped round 16 bits must not have slipped in.
    EXPECT_EQ(store.StorePut(kStore, 2, "after"), 0);
    EXPECT_EQ(Fetch(store, kStore, 2, 5), "after");
    EXPECT_EQ(Fetch(store, kStore, 1, c.length), c.expected == 0 ? std::string(c.length, 'L') : "");
  }
}

TEST(WideStorePlacement, TextsNeverCrossTheEndOfAChunk) {
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 100), 0);
  // Each half a chunk and a byte: no two share a chunk.
  for (std::int32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(store.StorePut(kStore, i, std::string(kChunk / 2 + 1, static_cast<char>('a' + i))),
              0);
  }
  EXPECT_EQ(memory.HeldBytes(), 101 * kSlot + 3 * kChunk);
  // Texts of every length up to a few thousand bytes, across many chunks'
  // ends; AddressSanitizer sees any byte written past a chunk.
  std::mt19937 random(23);
  std::vector<std::string> texts(101);
  for (std::int32_t i = 4; i <= 100; ++i) {
    texts[static_cast<std::size_t>(i)] = RandomText(random, 1 + random() % 5000);
    ASSERT_EQ(store.StorePut(kStore, i, texts[static_cast<std::size_t>(i)]), 0);
  }
  for (std::int32_t i = 4; i <= 100; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 5000), texts[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(Fetch(store, kStore, 2, kChunk), std::string(kChunk / 2 + 1, 'c'));
}

TEST(WideStorePlacement, OnlyALongerTextTakesNewRoom) {
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 10), 0);
  ASSERT_EQ(store.StorePut(kStore, 1, std::string(40000, 'a')), 0);
  const std::size_t held = memory.HeldBytes();
  for (const std::size_t length : {std::size_t{40000}, std::size_t{39999}, std::size_t{1}}) {
    ASSERT_EQ(store.StorePut(kStore, 1, std::string(length, 'b')), 0);
    EXPECT_EQ(Fetch(store, kStore, 1, 40000), std::string(length, 'b'));
    EXPECT_EQ(memory.HeldBytes(), held) << length;
  }
  // Now holding one character, the slot takes new room for two.
  ASSERT_EQ(store.StorePut(kStore, 1, "cc"), 0);
  EXPECT_EQ(memory.HeldBytes(), held);  // the 25,536 bytes left in the chunk
  ASSERT_EQ(store.StorePut(kStore, 1, std::string(40001, 'd')), 0);
  EXPECT_EQ(memory.HeldBytes(), held + kChunk);
  EXPECT_EQ(Fetch(store, kStore, 1, 40001), std::string(40001, 'd'));
}

TEST(WideStoreCounts, EverySlotPastSixteenBitsKeepsItsOwnText) {
  // 200,000 slots: numbers that a 16-bit index would fold onto others.
  constexpr std::int32_t kCount = 200000;
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, kCount), 0);
  const auto text_of = [](std::int32_t i) { return "RECORD " + std::to_string(i); };
  for (std::int32_t i = 1; i <= kCount; ++i) ASSERT_EQ(store.StorePut(kStore, i, text_of(i)), 0);
  EXPECT_EQ(store.StorePut(kStore, kCount + 1, "x"), 8);
  for (std::int32_t i = 1; i <= kCount; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 20), text_of(i)) << i;
  }
  EXPECT_EQ(Fetch(store, kStore, 0, 20), "");
  ASSERT_EQ(store.StoreSort(kCount, kStore, store_sort::kDescending, 1, 0), 0);
  std::vector<std::string> texts;
  for (std::int32_t i = 1; i <= kCount; ++i) texts.push_back(text_of(i));
  std::sort(texts.begin(), texts.end(), std::greater<>());
  for (std::int32_t i = 1; i <= kCount; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 20), texts[static_cast<std::size_t>(i - 1)]) << i;
  }
}

// Puts that skip slots, far ones before near ones, as the index grows
// under them: every slot holds what was last put there, and one never put
// (or put empty) reads as empty however the index came to reach it, in a
// fetch and in a sort.
TEST(WideStoreCounts, PutsInAnyOrderKeepEverySlotAsTheIndexGrows) {
  constexpr std::int32_t kCount = 30000;
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, kCount), 0);
  std::vector<std::string> model(kCount + 1);
  const auto put = [&](std::int32_t i, const std::string& text) {
    ASSERT_EQ(store.StorePut(kStore, i, text), 0) << i;
    model[static_cast<std::size_t>(i)] = text;
  };
  for (const std::int32_t i : {5, 3, 5000, 4097, 20000, 12, kCount, 6000}) {
    put(i, "AT " + std::to_string(i));
  }
  std::mt19937 random(13);
  std::uniform_int_distribution<std::int32_t> slot(0, kCount);
  for (int k = 0; k < 3000; ++k) {
    put(slot(random),
        k % 7 == 0 ? std::string() : RandomText(random, static_cast<std::size_t>(1 + k % 20)));
  }
  // A walk over the slots in turn sees what a fetch does, slots past the
  // last one put and those put empty as empty texts.
  WideStore::Texts texts;
  ASSERT_EQ(store.TextsOf(kStore, texts), 0);
  ASSERT_EQ(texts.slots(), std::uint64_t{kCount} + 1);
  for (std::int32_t i = 0; i <= kCount; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 20), model[static_cast<std::size_t>(i)]) << i;
    ASSERT_EQ(texts.At(static_cast<std::uint64_t>(i)), model[static_cast<std::size_t>(i)]) << i;
  }
  ASSERT_EQ(store.TextsOf(2, texts), 3);  // a store not set up
  // Slots past the last one put, which the index may not hold yet.
  WideStore small(memory);
  ASSERT_EQ(small.StoreAllocate(kStore, 10), 0);
  ASSERT_EQ(small.StorePut(kStore, 3, "THREE"), 0);
  ASSERT_EQ(small.TextsOf(kStore, texts), 0);
  for (std::uint64_t i = 0; i <= 10; ++i) {
    EXPECT_EQ(texts.At(i), i == 3 ? "THREE" : "") << i;
  }
  ASSERT_EQ(store.StoreSort(kCount, kStore, store_sort::kAscending, 1, 0), 0);
  std::vector<std::string> sorted(model.begin() + 1, model.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::int32_t i = 1; i <= kCount; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 20), sorted[static_cast<std::size_t>(i - 1)]) << i;
  }
}

TEST(WideStoreAllocate, Codes) {
  static const struct {
    const char* what;
    std::int32_t count;
    ECode expected;
    std::int32_t top;  // the highest slot a put may use afterwards, -1 for none
  } cases[] = {
      {"count 0", 0, 0, 0},
      {"count 13,050, past the block store's", 13050, 0, 13050},
      {"count 65,536", 65536, 0, 65536},
      {"the largest count", kMostRecords, 0, kMostRecords},
      {"count -1 does not wrap to a large one", -1, 7, -1},
      {"the smallest count", -kMostRecords - 1, 7, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBlockMemory memory;
    // The largest count's index alone would take 16 GiB: the memory
    // refuses it, and a put there is a full store, not a bad slot.
    memory.limit = std::size_t{64} << 20;
    WideStore store(memory);
    EXPECT_EQ(store.StoreAllocate(kStore, c.count), c.expected);
    EXPECT_EQ(memory.obtain_calls, 0);  // nothing is taken before a put
    if (c.top < 0) {
      EXPECT_EQ(store.StorePut(kStore, 0, "X"), 3);
      continue;
    }
    EXPECT_EQ(store.StorePut(kStore, 0, "zero"), 0);
    if (c.top > 0) {
      EXPECT_EQ(store.StorePut(kStore, c.top, "top"), c.top < 1000000 ? 0 : 10);
      EXPECT_EQ(Fetch(store, kStore, c.top, 4), c.top < 1000000 ? "top" : "");
    }
    if (c.top < kMostRecords) {
      EXPECT_EQ(store.StorePut(kStore, c.top + 1, "past"), 8);
    }
    EXPECT_EQ(Fetch(store, kStore, 0, 4), "zero");
    EXPECT_EQ(store.StoreFree(kStore), 0);
    EXPECT_EQ(memory.Outstanding(), 0u);
  }
}

TEST(WideStoreSort, ARangePastTheIndexGrowsIt) {
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 1000000), 0);
  for (const char* text : {"c", "a", "b"}) {
    ASSERT_EQ(store.StorePut(kStore, static_cast<std::int32_t>(1 + *text - 'a'), text), 0);
  }
  // Slots 4 to 10,000 were never put: empty texts, first when ascending.
  ASSERT_EQ(store.StoreSort(10000, kStore, store_sort::kAscending, 1, 0), 0);
  EXPECT_EQ(Fetch(store, kStore, 1, 1), "");
  EXPECT_EQ(Fetch(store, kStore, 9997, 1), "");
  EXPECT_EQ(Fetch(store, kStore, 9998, 1), "a");
  EXPECT_EQ(Fetch(store, kStore, 10000, 1), "c");
  ASSERT_EQ(store.StoreSort(10000, kStore, store_sort::kDescending, 1, 0), 0);
  EXPECT_EQ(Fetch(store, kStore, 1, 1), "c");
  EXPECT_EQ(Fetch(store, kStore, 3, 1), "a");
  EXPECT_EQ(Fetch(store, kStore, 4, 1), "");

  // No memory for an index that reaches r: code 10, and nothing moves.
  memory.refuse_obtain = true;
  EXPECT_EQ(store.StoreSort(1000000, kStore, store_sort::kAscending, 1, 0), 10);
  EXPECT_EQ(Fetch(store, kStore, 1, 1), "c");
}

// Long ranges whose first eight bytes all agree go on to the next eight,
// and the next: texts that agree further in and differ late, texts that
// agree to the end of the shorter and differ in length, and many copies
// of one text, each in the order of whole texts.
TEST(WideStoreSort, LongRangesThatAgreeFarIn) {
  constexpr std::size_t kCount = 40000;
  std::mt19937 random(5);
  const std::string common = "PKZIP204.EXE 01/02/93 ";
  const struct {
    const char* name;
    std::string (*make)(std::mt19937& random, const std::string& common);
  } cases[] = {
      {"differ past byte 22",
       [](std::mt19937& r, const std::string& c) { return c + RandomText(r, 11); }},
      {"a prefix of each other",
       [](std::mt19937& r, const std::string& c) { return c.substr(0, 9 + r() % 14); }},
      {"texts with bytes 0 past 24",
       [](std::mt19937& r, const std::string& c) { return c + "AB" + std::string(r() % 5, '\0'); }},
      {"copies of one text", [](std::mt19937&, const std::string& c) { return c + "202,574 12"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBlockMemory memory;
    WideStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, static_cast<std::int32_t>(kCount)), 0);
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= kCount; ++i) {
      texts.push_back(c.make(random, common));
      ASSERT_EQ(store.StorePut(kStore, static_cast<std::int32_t>(i), texts.back()), 0);
    }
    ASSERT_EQ(
        store.StoreSort(static_cast<std::int32_t>(kCount), kStore, store_sort::kAscending, 1, 0),
        0);
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 1; i <= kCount; ++i) {
      ASSERT_EQ(Fetch(store, kStore, static_cast<std::int32_t>(i), 40), texts[i - 1]) << i;
    }
  }
}

TEST(WideStoreSort, EmptySlotsOfAStoreThatHoldsNoTextYet) {
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 100), 0);
  EXPECT_EQ(store.StoreSort(100, kStore, store_sort::kAscending, 1, 0), 0);
  EXPECT_EQ(store.StoreSort(100, kStore, store_sort::kDescending, 3, 4), 0);
  EXPECT_EQ(Fetch(store, kStore, 50, 1), "");
}

TEST(WideStoreFree, RefusedBlocksAreOfferedAgain) {
  FakeBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 10), 0);
  ASSERT_EQ(store.StorePut(kStore, 3, "held"), 0);
  ASSERT_EQ(memory.Outstanding(), 2u);  // the index and one chunk
  memory.refusals_left = 1;
  EXPECT_EQ(store.StoreFree(kStore), 5);
  EXPECT_EQ(memory.Outstanding(), 1u);
  EXPECT_EQ(store.StorePut(kStore, 3, "x"), 3);  // not set up, whatever was refused
  EXPECT_EQ(store.StoreFree(kStore), 0);
  EXPECT_EQ(memory.Outstanding(), 0u);
  EXPECT_EQ(memory.give_back_calls, 3);
}

}  // namespace
}  // namespace twinscan
