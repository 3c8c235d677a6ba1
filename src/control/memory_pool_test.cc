#include "control/memory_pool.h"

#include <gtest/gtest.h>

namespace twinscan {
namespace {

TEST(MemoryPoolTest, ReleaseLeavesTheRestAndRefusesWhatItDoesNotHave) {
  MemoryPool pool(100000);
  EXPECT_EQ(pool.Release(-1), 100000);
  EXPECT_EQ(pool.Release(100001), 100000);
  EXPECT_EQ(pool.Release(34480), 65520);
  EXPECT_EQ(pool.Size(), 65520);
}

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

}  // namespace
}  // namespace twinscan
