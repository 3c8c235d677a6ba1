#include "store/record_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/store_testing.h"

namespace twinscan {
namespace {

constexpr std::int16_t kStore = 1;

// Capacity worked out from the layout rules alone: index and work area, the
// heap from the 16-byte boundary at or after E, whole blocks of 65,536 bytes
// (end 65,535) and one remainder block, each losing 10 bytes to its header,
// and a block taking an entry of `need` bytes only while free > need.
std::size_t PredictedCapacity(std::uint32_t size, std::uint32_t count, std::size_t text_length) {
  const std::uint64_t t = 5ull * (count + 1) + 256;
  const std::uint64_t e = t + (t % 2 == 0 ? 2 : 1);
  const std::uint64_t heap_start = (e + 15) / 16 * 16;
  const std::uint64_t held = (std::uint64_t{size} + 15) / 16 * 16;
  std::uint64_t heap = held > heap_start ? held - heap_start : 0;
  const std::uint64_t need = text_length + 3;
  std::size_t capacity = 0;
  while (heap > 0) {
    const std::uint64_t block = heap >= 65536 ? 65536 : heap;
    const std::uint64_t end = block == 65536 ? 65535 : block;
    const std::uint64_t free = end - 10;
    // k entries fit while free - (k - 1) * need > need, that is k * need < free.
    if (free > need) capacity += static_cast<std::size_t>((free - 1) / need);
    heap -= block;
  }
  return capacity;
}

TEST(RecordStoreCapacity, WorkedExampleFillsAtRecord9558) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 400000, 11111), 0);
  EXPECT_EQ(memory.last_obtained, 400000u);

  std::mt19937 random(7);
  std::vector<std::string> texts;
  for (std::int16_t i = 1; i <= 9557; ++i) {
    texts.push_back(RandomText(random, 33));
    ASSERT_EQ(store.StorePut(kStore, i, texts.back()), 0) << "record " << i;
  }
  EXPECT_EQ(store.StorePut(kStore, 9558, RandomText(random, 33)), 10);

  // 1,820 to a whole block, in chain order, and 457 in the last one.
  EXPECT_EQ(store.DebugSlotBlock(kStore, 1820), 0);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 1821), 1);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 9100), 4);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 9101), 5);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 9557), 5);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 9558), -1);
  for (std::int16_t i = 1; i <= 9557; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 33), texts[static_cast<std::size_t>(i - 1)]) << i;
  }
}

TEST(RecordStoreCapacity, FirstFailingPutIsThePredictedOne) {
  static const struct {
    std::uint32_t size;
    std::uint32_t count;
    std::size_t text_length;
  } cases[] = {
      {400000, 11111, 33},            // the worked example
      {469781, 13049, 33},            // the largest budget the start-up accepts
      {384464, 10680, 33},            // a pool of 450,000 bytes
      {384464, 10680, 1},             // count runs out before the heap
      {384464, 10680, 200},           // heap runs out early
      {65507, 13049, 1},              // index and work area just fit: no heap at all
      {65521, 13049, 2},              // one 16-byte block: room for one 2-byte text
      {65521, 13049, 3},              // ... and none for a 3-byte one
      {70001, 100, 7},                // a size that is not a multiple of 16
      {512 + 65536, 50, 64},          // heap (from 512) of exactly one whole block
      {25264 + 2 * 65536, 5000, 33},  // heap (from 25,264) of exactly two whole blocks
      {1000, 10, 33},
      {1000, 0, 33},          // only slot 0 exists
      {300000, 2000, 65521},  // the longest text that fits a whole block
      {300000, 2000, 65522},  // one byte more fits nowhere
      {200000, 20, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "size " << c.size << " count " << c.count << " length " << c.text_length);
    FakeBlockMemory memory;
    RecordStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, c.size, static_cast<std::int16_t>(c.count)), 0);

    const std::size_t capacity = PredictedCapacity(c.size, c.count, c.text_length);
    const bool count_first = c.count <= capacity;
    const std::size_t failing = count_first ? c.count + 1 : capacity + 1;
    const std::string text(c.text_length, 'Q');
    std::size_t index = 1;
    ECode code = 0;
    for (; index <= c.count + 1; ++index) {
      code = store.StorePut(kStore, static_cast<std::int16_t>(index), text);
      if (code != 0) break;
    }
    EXPECT_EQ(index, failing);
    EXPECT_EQ(code, count_first ? 8 : 10);
  }
}

TEST(RecordStoreCapacity, NeverUsesMoreThan256HeapBlocks) {
  // A slot names its block in one byte; a 257th block would alias block 0.
  FakeBlockMemory memory;
  RecordStore store(memory);
  const std::uint32_t size = 65520 + 257 * 65536 + 4096;
  ASSERT_EQ(store.StoreAllocate(kStore, size, 13049), 0);
  const std::size_t longest = 65521;
  for (int i = 1; i <= 256; ++i) {
    ASSERT_EQ(store.StorePut(kStore, static_cast<std::int16_t>(i),
                             std::string(longest, static_cast<char>('A' + i % 26))),
              0)
        << i;
  }
  EXPECT_EQ(store.StorePut(kStore, 257, std::string(longest, 'z')), 10);
  EXPECT_EQ(store.StorePut(kStore, 258, "small"), 10);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 256), 255);
  for (int i = 1; i <= 256; ++i) {
    std::string text = Fetch(store, kStore, static_cast<std::int16_t>(i), longest);
    ASSERT_EQ(text, std::string(longest, static_cast<char>('A' + i % 26))) << i;
  }
}

TEST(RecordStoreAllocate, Codes) {
  static const struct {
    const char* what;
    std::int16_t store;
    std::uint32_t size;
    std::int16_t count;
    ECode expected;
    bool holds_memory;  // afterwards
    ECode put;          // a one-character text at slot 0 afterwards
  } cases[] = {
      {"size 0", 1, 0, 10, 6, false, 3},
      {"size 0 wins over a bad store number", 20, 0, 10, 6, false, 3},
      {"store 20", 20, 1000, 10, -1, false, 3},
      {"store -1", -1, 1000, 10, -1, false, 3},
      {"store 0", 0, 1000, 10, 0, true, 0},
      {"store 19", 19, 1000, 10, 0, true, 0},
      {"count 13,049", 1, 469781, 13049, 0, true, 0},
      {"count 13,050", 1, 600000, 13050, 7, true, 3},
      {"count -1 does not wrap to 0 slots", 1, 600000, -1, 7, true, 3},
      {"T equal to the size", 1, 261, 0, 7, true, 3},
      {"T above the size", 1, 300, 10, 7, true, 3},
      // Laid out, but the heap would begin at the end of the 272 bytes held.
      {"T one below the size", 1, 262, 0, 0, true, 10},
      {"heap of one 16-byte block", 1, 273, 0, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBlockMemory memory;
    RecordStore store(memory);
    EXPECT_EQ(store.StoreAllocate(c.store, c.size, c.count), c.expected);
    EXPECT_EQ(memory.Outstanding(), c.holds_memory ? 1u : 0u);
    if (c.holds_memory) {
      EXPECT_EQ(memory.last_obtained, (c.size + 15) / 16 * 16);
    }
    EXPECT_EQ(store.StorePut(c.store, 0, "X"), c.put);
    EXPECT_EQ(store.StoreFree(c.store), c.store < 0 || c.store > 19 ? -1 : 0);
    EXPECT_EQ(memory.Outstanding(), 0u);
  }
}

TEST(StoreLayoutTest, TheLongestFirstTextIsWhatANewStoreTakes) {
  // Over every size of a small store, and some of one or more whole
  // blocks: the layout worked out from the numbers says exactly what the
  // store, once allocated, lets in as its first text.
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t size = 250; size <= 1200; ++size) sizes.push_back(size);
  for (const std::uint32_t size : {65800u, 131072u, 131400u}) sizes.push_back(size);
  for (const int count_value : {0, 1, 8, 30}) {
    const auto count = static_cast<std::int16_t>(count_value);
    for (const std::uint32_t size : sizes) {
      SCOPED_TRACE("size " + std::to_string(size) + ", count " + std::to_string(count));
      const store_layout::Layout layout = store_layout::LayoutOfNew(size, count);
      FakeBlockMemory memory;
      RecordStore store(memory);
      const ECode allocated = store.StoreAllocate(kStore, size, count);
      ASSERT_EQ(allocated, layout.slots == 0 ? store_code::kTooBig : store_code::kOk);
      if (layout.slots == 0) continue;
      EXPECT_EQ(layout.slots, static_cast<std::uint32_t>(count) + 1);
      const std::size_t longest = layout.LongestFirstText();
      const std::int16_t slot = count > 0 ? std::int16_t{1} : std::int16_t{0};
      if (longest > 0) {
        EXPECT_EQ(store.StorePut(kStore, slot, std::string(longest, 'x')), store_code::kOk);
        ASSERT_EQ(store.StorePut(kStore, slot, ""), store_code::kOk);
      }
      if (layout.blocks == 1) {
        EXPECT_EQ(store.StorePut(kStore, slot, std::string(longest + 1, 'x')), store_code::kNoRoom);
      }
    }
  }
}

TEST(RecordStoreAllocate, StoreLeftByCode7AnswersCode3UntilFreed) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 600000, 13050), 7);
  std::string text = "abc";
  std::int16_t length = 99;
  EXPECT_EQ(store.StorePut(kStore, 1, "X"), 3);
  EXPECT_EQ(store.StoreGet(length, kStore, 1, text), 3);
  EXPECT_EQ(length, 99);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(store.StoreSort(1, kStore, 1, 1, 0), 3);
  EXPECT_EQ(memory.Outstanding(), 1u);

  // The memory it holds can still be laid out by a sound allocation.
  EXPECT_EQ(store.StoreAllocate(kStore, 600000, 100), 0);
  EXPECT_EQ(memory.obtain_calls, 1);
  EXPECT_EQ(store.StorePut(kStore, 1, "X"), 0);
  EXPECT_EQ(store.StoreFree(kStore), 0);
  EXPECT_EQ(memory.Outstanding(), 0u);
}

TEST(RecordStoreAllocate, RefusedObtainLeavesStoreUnallocated) {
  FakeBlockMemory memory;
  memory.refuse_obtain = true;
  RecordStore store(memory);
  EXPECT_EQ(store.StoreAllocate(kStore, 1000, 10), 1);
  EXPECT_EQ(store.StorePut(kStore, 1, "X"), 3);
  EXPECT_EQ(store.StoreFree(kStore), 0);
  EXPECT_EQ(memory.give_back_calls, 0);
}

TEST(RecordStoreAllocate, ReallocationReusesHeldMemory) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 100000, 10), 0);
  ASSERT_EQ(store.StorePut(kStore, 1, "kept?"), 0);

  // Larger: code 1, and the store goes on as it was.
  EXPECT_EQ(store.StoreAllocate(kStore, 100001, 10), 1);
  EXPECT_EQ(Fetch(store, kStore, 1, 5), "kept?");

  // Same size: emptied and laid out again.
  EXPECT_EQ(store.StoreAllocate(kStore, 100000, 10), 0);
  EXPECT_EQ(Fetch(store, kStore, 1, 5), "");

  // Smaller: the heap is laid out over all that is held, so a text that 1,000
  // bytes could never hold still fits.
  ASSERT_EQ(store.StorePut(kStore, 1, "gone"), 0);
  EXPECT_EQ(store.StoreAllocate(kStore, 1000, 5), 0);
  EXPECT_EQ(Fetch(store, kStore, 1, 4), "");
  EXPECT_EQ(store.StorePut(kStore, 5, std::string(50000, 'w')), 0);
  EXPECT_EQ(store.StorePut(kStore, 6, "x"), 8);
  EXPECT_EQ(memory.obtain_calls, 1);
  EXPECT_EQ(memory.Outstanding(), 1u);
}

TEST(RecordStoreFree, Codes) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  EXPECT_EQ(store.StoreFree(kStore), 0);  // not allocated: nothing to do
  EXPECT_EQ(store.StoreFree(20), -1);
  EXPECT_EQ(store.StoreFree(-1), -1);
  EXPECT_EQ(memory.give_back_calls, 0);

  ASSERT_EQ(store.StoreAllocate(kStore, 1000, 10), 0);
  ASSERT_EQ(store.StorePut(kStore, 3, "still here"), 0);
  memory.refusals_left = 2;
  EXPECT_EQ(store.StoreFree(kStore), 5);
  EXPECT_EQ(store.StoreFree(kStore), 5);
  EXPECT_EQ(Fetch(store, kStore, 3, 10), "still here");
  EXPECT_EQ(store.StoreFree(kStore), 0);
  EXPECT_EQ(memory.Outstanding(), 0u);
  EXPECT_EQ(store.StorePut(kStore, 3, "x"), 3);
  EXPECT_EQ(store.StoreFree(kStore), 0);
  EXPECT_EQ(memory.give_back_calls, 3);
}

TEST(RecordStoreFree, DestructorGivesBackEveryHeldBlock) {
  FakeBlockMemory memory;
  {
    RecordStore store(memory);
    ASSERT_EQ(store.StoreAllocate(0, 1000, 10), 0);
    ASSERT_EQ(store.StoreAllocate(19, 2000, 10), 0);
    ASSERT_EQ(store.StoreAllocate(7, 2000, 13050), 7);  // held, not laid out
    ASSERT_EQ(store.StoreAllocate(3, 1000, 10), 0);
    ASSERT_EQ(store.StoreFree(3), 0);
    EXPECT_EQ(memory.Outstanding(), 3u);
  }
  EXPECT_EQ(memory.Outstanding(), 0u);
}

// A small laid-out store for the put and get semantics.
class RecordStorePutGet : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store_.StoreAllocate(kStore, 20000, 10), 0); }

  FakeBlockMemory memory_;
  RecordStore store_{memory_};
};

TEST_F(RecordStorePutGet, EntryRefersBackToItsSlot) {
  ASSERT_EQ(store_.StorePut(kStore, 0, "zero"), 0);
  ASSERT_EQ(store_.StorePut(kStore, 7, "seven"), 0);
  EXPECT_EQ(store_.DebugEntryReference(kStore, 0), 0);
  EXPECT_EQ(store_.DebugEntryReference(kStore, 7), 35);
}

TEST_F(RecordStorePutGet, EmptySlotHasNoEntryAndNoBlock) {
  EXPECT_EQ(store_.DebugSlotBlock(kStore, 4), -1);  // never put
  ASSERT_EQ(store_.StorePut(kStore, 1, "first"), 0);
  ASSERT_EQ(store_.StorePut(kStore, 1, ""), 0);
  EXPECT_EQ(store_.DebugEntryReference(kStore, 1), -1);
  EXPECT_EQ(store_.DebugSlotBlock(kStore, 1), -1);
}

// One block of 160 bytes: 150 free after its header.
class OneSmallBlock : public testing::Test {
 protected:
  // count 0: T = 261, E = 262, the heap begins at 272.
  void SetUp() override { ASSERT_EQ(store_.StoreAllocate(kStore, 272 + 160, 0), 0); }

  FakeBlockMemory memory_;
  RecordStore store_{memory_};
};

TEST_F(OneSmallBlock, FreeCountExactlyTheNeedIsNotEnough) {
  EXPECT_EQ(store_.StorePut(kStore, 0, std::string(147, 'x')), 10);
  EXPECT_EQ(store_.StorePut(kStore, 0, std::string(146, 'x')), 0);
}

TEST_F(OneSmallBlock, FailedPutLeavesTheSlotEmpty) {
  ASSERT_EQ(store_.StorePut(kStore, 0, "earlier"), 0);
  EXPECT_EQ(store_.StorePut(kStore, 0, std::string(147, 'x')), 10);
  EXPECT_EQ(Fetch(store_, kStore, 0, 7), "");
}

TEST_F(OneSmallBlock, ReplacingReclaimsReleasedSpace) {
  // Without compaction the second put would find only 150 - 103 = 47 bytes.
  ASSERT_EQ(store_.StorePut(kStore, 0, std::string(100, 'a')), 0);
  EXPECT_EQ(store_.StorePut(kStore, 0, std::string(100, 'b')), 0);
  EXPECT_EQ(Fetch(store_, kStore, 0, 100), std::string(100, 'b'));
}

TEST(RecordStorePlacement, FirstFitFromBlockZeroPassesOverAnExactFit) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  // count 10: T = 311, heap from 320: one whole block and one of 4,096 bytes.
  ASSERT_EQ(store.StoreAllocate(kStore, 320 + 65536 + 4096, 10), 0);
  // Leaves exactly 100 bytes free in block 0.
  ASSERT_EQ(store.StorePut(kStore, 1, std::string(65525 - 100 - 3, 'a')), 0);
  ASSERT_EQ(store.StorePut(kStore, 2, std::string(97, 'b')), 0);  // needs 100
  ASSERT_EQ(store.StorePut(kStore, 3, std::string(96, 'c')), 0);  // needs 99
  EXPECT_EQ(store.DebugSlotBlock(kStore, 1), 0);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 2), 1);
  EXPECT_EQ(store.DebugSlotBlock(kStore, 3), 0);
  EXPECT_EQ(Fetch(store, kStore, 2, 97), std::string(97, 'b'));
  EXPECT_EQ(Fetch(store, kStore, 3, 96), std::string(96, 'c'));
}

TEST(RecordStorePlacement, LongestTextThatFitsAWholeBlock) {
  static const struct {
    std::size_t length;
    ECode expected;
  } cases[] = {{65521, 0}, {65522, 10}, {65535, 10}, {65536, 10}, {65536 + 5, 10}, {200000, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FakeBlockMemory memory;
    RecordStore store(memory);
    ASSERT_EQ(store.StoreAllocate(kStore, 400000, 10), 0);
    EXPECT_EQ(store.StorePut(kStore, 1, std::string(c.length, 'L')), c.expected);
    // A length that wrapped round 16 bits must not have slipped in.
    EXPECT_EQ(store.StorePut(kStore, 2, "after"), 0);
    EXPECT_EQ(Fetch(store, kStore, 2, 5), "after");
    if (c.expected == 0) {
      EXPECT_EQ(Fetch(store, kStore, 1, c.length), std::string(c.length, 'L'));
    }
  }
}

TEST(RecordStorePlacement, NoHeapAtAllRefusesEveryText) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  // count 13,049: T = 65,506, the heap would begin at 65,520 = the held size.
  ASSERT_EQ(store.StoreAllocate(kStore, 65507, 13049), 0);
  EXPECT_EQ(store.StorePut(kStore, 13049, "x"), 10);
  EXPECT_EQ(store.StorePut(kStore, 13049, ""), 0);
  EXPECT_EQ(Fetch(store, kStore, 13049, 3), "");
}

// Random puts, replacements and releases over a few blocks, against a map of
// what every slot should hold. Compaction runs many times along the way.
TEST(RecordStoreCompaction, KeepsEveryOtherTextThroughManyReplacements) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  const std::int16_t count = 400;
  // T = 2,261; heap from 2,272: two whole blocks and one of 20,000 bytes.
  ASSERT_EQ(store.StoreAllocate(kStore, 2272 + 2 * 65536 + 20000, count), 0);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> slot_pick(0, count);
  std::uniform_int_distribution<std::size_t> length_pick(0, 1500);
  std::map<std::int16_t, std::string> model;
  int full = 0;
  for (int step = 0; step < 6000; ++step) {
    const auto slot = static_cast<std::int16_t>(slot_pick(random));
    const std::string text = RandomText(random, length_pick(random));
    const ECode code = store.StorePut(kStore, slot, text);
    ASSERT_TRUE(code == 0 || code == 10) << code;
    if (code == 0 && !text.empty()) {
      model[slot] = text;
    } else {
      model.erase(slot);
      if (code == 10) ++full;
    }
    if (step % 500 == 499) {
      for (std::int16_t i = 0; i <= count; ++i) {
        auto it = model.find(i);
        const std::string expected = it == model.end() ? "" : it->second;
        ASSERT_EQ(Fetch(store, kStore, i, 1500), expected) << "slot " << i << " step " << step;
        ASSERT_EQ(store.DebugEntryReference(kStore, i), expected.empty() ? -1 : 5 * i);
      }
    }
  }
  // The mix was chosen to run the heap full now and then.
  EXPECT_GT(full, 0);
}

// First fit from block 0 whatever the puts before: a smaller text goes back
// to the first block with room for it, a larger one passes the full blocks,
// and after a compaction the block that gained room takes the next texts.
TEST(RecordStoreCompaction, EveryPutTakesTheFirstBlockWithRoom) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  // T = 2,261; heap from 2,272: three whole blocks of 65,525 bytes free.
  ASSERT_EQ(store.StoreAllocate(kStore, 2272 + 3 * 65536, 400), 0);
  static const struct {
    std::int16_t slot;
    std::size_t length;  // 0 releases the slot's text
    int block;           // where the text lies afterwards
  } steps[] = {
      {1, 30000, 0},  {2, 30000, 0},  // block 0: 5,519 bytes left
      {3, 30000, 1},  {4, 30000, 1},  // block 1: 5,519
      {5, 30000, 2},                  // block 2: 35,522
      {6, 5000, 0},                   // back to block 0: 516
      {7, 5000, 1},                   // block 1: 516
      {8, 400, 0},                    // block 0: 113
      {9, 30000, 2},                  // block 2: 5,519
      {10, 5000, 2},                  // block 2: 516
      {1, 0, -1},                     // released; block 0 gains room only by a compaction
      {11, 20000, 0},                 // no block has room: block 0 compacted, 10,113
      {12, 5000, 0},                  // block 0: 5,110
      {13, 5050, 0},                  // still block 0: 57
      {14, 400, 1},                   // block 1: 113
      {15, 50, 0},                    // back to block 0: 4
  };
  std::map<std::int16_t, std::string> held;
  for (const auto& step : steps) {
    const std::string text(step.length, static_cast<char>('a' + step.slot));
    ASSERT_EQ(store.StorePut(kStore, step.slot, text), 0) << "slot " << step.slot;
    EXPECT_EQ(store.DebugSlotBlock(kStore, step.slot), step.block) << "slot " << step.slot;
    held[step.slot] = text;
  }
  for (const auto& [slot, text] : held) {
    ASSERT_EQ(Fetch(store, kStore, slot, 30000), text) << "slot " << slot;
  }
}

TEST(RecordStoreCompaction, MovesLiveTextsOfEveryMarkedBlock) {
  FakeBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStore, 400000, 11111), 0);
  std::mt19937 random(99);
  static constexpr std::int16_t kReleased[] = {3, 1825, 3700, 5500, 7300, 9200};
  std::vector<std::string> texts(9558);
  for (std::int16_t i = 1; i <= 9557; ++i) {
    texts[static_cast<std::size_t>(i)] = RandomText(random, 33);
    ASSERT_EQ(store.StorePut(kStore, i, texts[static_cast<std::size_t>(i)]), 0);
  }
  // Release one text early in every block, then ask for more than any block
  // can give: every marked block is compacted and the put still fails.
  for (std::int16_t i : kReleased) {
    ASSERT_EQ(store.StorePut(kStore, i, ""), 0);
    texts[static_cast<std::size_t>(i)].clear();
  }
  EXPECT_EQ(store.StorePut(kStore, 0, std::string(65522, '#')), 10);
  for (std::int16_t i = 1; i <= 9557; ++i) {
    ASSERT_EQ(Fetch(store, kStore, i, 33), texts[static_cast<std::size_t>(i)]) << i;
  }
  // The space of each released text is there again, in its own block.
  for (std::int16_t i : kReleased) {
    ASSERT_EQ(store.StorePut(kStore, i, std::string(33, 'r')), 0) << i;
  }
  EXPECT_EQ(store.StorePut(kStore, 9558, std::string(33, 'x')), 10);
  EXPECT_EQ(Fetch(store, kStore, 9557, 33), texts[9557]);
}

}  // namespace
}  // namespace twinscan
