#include "run/file_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_errors.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/record_store.h"
#include "store/wide_store.h"

namespace twinscan {
namespace {

TEST(RecHelperTest, BuildsThirtyThreeCharacters) {
  EXPECT_EQ(Rec("PKZ204G.EXE", "01/31/93", "202,574", 12), "PKZ204G .EXE01/31/93 202,574   12");
}

class FileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store_.StoreAllocate(kStoreNumber, 64 * 1024, 100), 0); }

  void Append(const std::vector<std::string>& records) {
    for (const auto& r : records) AppendRecord(state_, store_, r);
  }

  HeapBlockMemory memory_;
  RecordStore store_{memory_};
  RunState state_;
};

TEST_F(FileRecordTest, FetchFromAFreedStoreReportsTheRecordNumber) {
  Append({Rec("ABCDE1.ZIP")});
  ASSERT_EQ(store_.StoreFree(kStoreNumber), 0);
  try {
    FetchRecord(state_, store_, 1);
    FAIL() << "FetchRecord returned";
  } catch (const ECodeError& e) {
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.Element(), 1);
  }
}

TEST_F(FileRecordTest, AppendCountsAndFetchReturnsTheRecord) {
  const std::string a = Rec("PKZ204G.EXE", "01/31/93", "202,574", 12);
  AppendRecord(state_, store_, a);
  EXPECT_EQ(state_.RecordCount, 1);
  EXPECT_EQ(state_.LongestRecord, 33);
  EXPECT_EQ(FetchRecord(state_, store_, 1), a);
}

TEST_F(FileRecordTest, LongestRecordGrowsOnlyAndShorterRecordsComeBackBlankFilled) {
  AppendRecord(state_, store_, "SHORT");
  EXPECT_EQ(state_.LongestRecord, 5);
  AppendRecord(state_, store_, Rec("ABCDE1.ZIP"));
  EXPECT_EQ(state_.LongestRecord, 33);
  AppendRecord(state_, store_, "TINY");
  EXPECT_EQ(state_.LongestRecord, 33);
  EXPECT_EQ(state_.RecordCount, 3);
  EXPECT_EQ(FetchRecord(state_, store_, 1), "SHORT" + std::string(28, ' '));
  EXPECT_EQ(FetchRecord(state_, store_, 3), "TINY" + std::string(29, ' '));
}

TEST(AppendRecordTest, BeyondCapacityReportsNextSlotAndKeepsTheCount) {
  HeapBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, 4096, 3), 0);
  RunState state;
  for (int i = 0; i < 3; ++i) AppendRecord(state, store, Rec("FILE" + std::to_string(i) + ".ZIP"));
  ASSERT_EQ(state.RecordCount, 3);
  try {
    AppendRecord(state, store, Rec("FILE3.ZIP"));
    FAIL() << "AppendRecord returned";
  } catch (const ECodeError& e) {
    EXPECT_EQ(e.Code(), 8);
    EXPECT_EQ(e.Element(), 4);
    EXPECT_STREQ(e.what(), "ECode 8 at element 4: more records than the store was set up for");
  }
  EXPECT_EQ(state.RecordCount, 3);
}

TEST(AppendRecordTest, UnallocatedStoreReportsFirstSlot) {
  HeapBlockMemory memory;
  RecordStore store(memory);
  RunState state;
  try {
    AppendRecord(state, store, Rec("FILE.ZIP"));
    FAIL() << "AppendRecord returned";
  } catch (const ECodeError& e) {
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.Element(), 1);
  }
  EXPECT_EQ(state.RecordCount, 0);
}

TEST(AppendRecordTest, AWideStoreCountsPastSixteenBits) {
  HeapBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, WideStore::kMostRecords), 0);
  RunState state;
  for (int i = 1; i <= 70000; ++i)
    AppendRecord(state, store, Rec("F" + std::to_string(i) + ".ZIP"));
  EXPECT_EQ(state.RecordCount, 70000);
  EXPECT_EQ(FetchRecord(state, store, 65537), Rec("F65537.ZIP"));
  EXPECT_EQ(FetchRecord(state, store, 1), Rec("F1.ZIP"));
  EXPECT_EQ(FetchRecord(state, store, 70000), Rec("F70000.ZIP"));
}

TEST(AppendRecordTest, OneRecordPastTheCountsLimitIsASlotNoStoreHas) {
  HeapBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, WideStore::kMostRecords), 0);
  RunState state;
  state.RecordCount = WideStore::kMostRecords;
  try {
    AppendRecord(state, store, Rec("ONE.MORE"));
    FAIL() << "AppendRecord returned";
  } catch (const ECodeError& e) {
    EXPECT_EQ(e.Code(), 8);
    EXPECT_EQ(e.Element(), 2147483648);
    EXPECT_STREQ(e.what(),
                 "ECode 8 at element 2147483648: more records than the store was set up for");
    EXPECT_EQ(ECodeText(e.Code(), e.Element()), "ECode error: 8, Element: 2147483648");
  }
  EXPECT_EQ(state.RecordCount, WideStore::kMostRecords);
  EXPECT_EQ(memory.Held(), 0u) << "nothing was put";
}

}  // namespace
}  // namespace twinscan
