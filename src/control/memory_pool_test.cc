/*
 * Checks the pool's bookkeeping by itself, then runs the start-up's steps on a real RecordStore to
 * confirm the smallest pool size that the header computes from the store's layout alone.
 */
#include "control/memory_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "run/file_record.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

// A refusal shows only as an unchanged size, so a caller has to compare the result with what it
// expected.
TEST(MemoryPoolTest, ReleaseLeavesTheRestAndRefusesWhatItDoesNotHave) {
  MemoryPool pool(100000);
  EXPECT_EQ(pool.Release(-1), 100000);
  EXPECT_EQ(pool.Release(100001), 100000);
  EXPECT_EQ(pool.Release(34480), 65520);
  EXPECT_EQ(pool.Size(), 65520);
}

// Giving the block back does not use up the released bytes, so the same 4480 can be obtained
// again.
TEST(MemoryPoolTest, TheStoreBlockComesOutOfWhatWasReleased) {
  MemoryPool pool(70000);
  EXPECT_EQ(pool.Obtain(16), nullptr) << "nothing released yet";
  pool.Release(4480);
  EXPECT_EQ(pool.Obtain(4481), nullptr);
  std::uint8_t* block = pool.Obtain(4480);
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[4479] = 2;  // the whole block is usable
  EXPECT_EQ(pool.Obtain(16), nullptr) << "one block at a time";
  EXPECT_FALSE(pool.GiveBack(block, 16)) << "wrong size";
  EXPECT_TRUE(pool.GiveBack(block, 4480));
  EXPECT_FALSE(pool.GiveBack(block, 4480)) << "already given back";
  EXPECT_NE(pool.Obtain(4480), nullptr);
}

TEST(MemoryPoolTest, ABlockTheHostCannotSupplyIsARefusalNotAnException) {
  constexpr std::int64_t kPetabyte = std::int64_t{1} << 50;
  MemoryPool pool(kPetabyte);
  pool.Release(kPetabyte);
  EXPECT_EQ(pool.Obtain(std::size_t{1} << 50), nullptr);
  EXPECT_NE(pool.Obtain(4096), nullptr) << "a refusal leaves the pool usable";
}

// The start-up's steps for a pool of `size` bytes, on the real store: the
// release, the store's set-up for the announced capacity, one record.
bool StartUpStoresARecord(std::int64_t size) {
  MemoryPool pool(size);
  const std::int64_t budget = size - kReservedBytes;
  // At 65,520 bytes the budget is -16: this releases 0 and passes, leaving the failure to a later
  // step.
  if (pool.Release(budget + 16) != size - budget - 16) return false;
  RecordStore store(pool);
  const std::int16_t count = StoreCount(RecordCapacity(budget));
  if (store.StoreAllocate(1, static_cast<std::uint32_t>(budget), count) != 0) return false;
  // RecordCapacity rounds budgets of up to 18 bytes to 0, hence the check of count.
  return count >= 1 && store.StorePut(1, 1, std::string(file_record::kLength, 'R')) == 0;
}

// The header's search stops at the first size that passes; the 5000 sizes after it show that this
// was no lone success.
TEST(MemoryPoolTest, TheSmallestSizeIsTheFirstFromWhichEveryPoolHoldsARecord) {
  for (std::int64_t size = kReservedBytes - 16; size < MemoryPool::kSmallestSize; ++size) {
    ASSERT_FALSE(StartUpStoresARecord(size)) << size;
  }
  for (std::int64_t size = MemoryPool::kSmallestSize; size < MemoryPool::kSmallestSize + 5000;
       ++size) {
    ASSERT_TRUE(StartUpStoresARecord(size)) << size;
  }
  EXPECT_TRUE(StartUpStoresARecord(MemoryPool::kDefaultSize));
  // The compile-time predicate must agree with the real store over the same range.
  for (std::int64_t size = MemoryPool::kSmallestSize; size < MemoryPool::kSmallestSize + 5000;
       ++size) {
    ASSERT_TRUE(PoolHoldsARecord(size)) << size;
  }
}

}  // namespace
}  // namespace twinscan
