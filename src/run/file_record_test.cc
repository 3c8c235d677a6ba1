/*
 * Follows records into a store and back out. AppendRecord puts each text at the slot after
 * RecordCount and widens LongestRecord; FetchRecord, ViewRecord and RecordWalk then give the text
 * back at LongestRecord characters. Width and count live in RunState and not in the store, so a
 * test has to read with the same state it appended with. The failure tests free, fill or never
 * allocate a store, then check the code and element that the ECodeError carries. The exact-value
 * bytes that may follow a record's text are tested apart, on plain strings.
 */
#include "run/file_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_errors.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/record_store.h"
#include "store/wide_store.h"

namespace twinscan {
namespace {

// The base PKZ204G is padded to 8, the 7 characters of 202,574 get one blank in their 8 columns,
// and area 12 gets three in its 5.
TEST(RecHelperTest, BuildsThirtyThreeCharacters) {
  EXPECT_EQ(Rec("PKZ204G.EXE", "01/31/93", "202,574", 12), "PKZ204G .EXE01/31/93 202,574   12");
}

TEST(ExactValuesTest, BigEndianBytesOrderAsTheNumbersAndReadBack) {
  // Day first, then size read as unsigned: a damaged negative size sorts
  // last, as the seen file's lines do.
  static const struct {
    std::int32_t size;
    std::uint16_t day;
    // Six bare chars with no terminator, since the rows hold zero bytes. 33999 is 0x84CF and
    // 202574 is 0x0003174E, so the second row reads 84 CF 00 03 17 4E.
    const char bytes[6];
  } cases[] = {
      {0, 0, {0, 0, 0, 0, 0, 0}},
      {202574, 33999, {'\x84', '\xCF', 0, 3, '\x17', '\x4E'}},
      {-5, 1, {0, 1, '\xFF', '\xFF', '\xFF', '\xFB'}},
      {0x7FFFFFFF, 65535, {'\xFF', '\xFF', 0x7F, '\xFF', '\xFF', '\xFF'}},
  };
  for (const auto& c : cases) {
    // 39 bytes: 33 blanks where the record's text would be, then room for the 2 bytes of the day
    // and the 4 of the size.
    std::string stored(file_record::kLength + file_record::kExactValuesWidth, ' ');
    file_record::PutExactValues(c.size, c.day, stored.data() + file_record::kLength);
    // The length 6 is passed because a zero byte would otherwise end the expected string early.
    EXPECT_EQ(stored.substr(file_record::kLength), std::string(c.bytes, 6)) << c.size;
    std::int32_t size = 0;
    std::uint16_t day = 0;
    ASSERT_TRUE(file_record::ExactValuesOf(stored, size, day));
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(day, c.day);
  }
  std::int32_t size = 0;
  std::uint16_t day = 0;
  // 38 bytes are one short of text and values together, so the read is refused before either
  // output is written.
  EXPECT_FALSE(file_record::ExactValuesOf(std::string(file_record::kLength + 5, ' '), size, day));
}

class FileRecordTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each starts with an empty store of 100 records; a
  // failed allocation stops the test before its body.
  void SetUp() override { ASSERT_EQ(store_.StoreAllocate(kStoreNumber, 64 * 1024, 100), 0); }

  void Append(const std::vector<std::string>& records) {
    for (const auto& r : records) AppendRecord(state_, store_, r);
  }

  // Declared before store_, which is built on it and so must also be destroyed first.
  HeapBlockMemory memory_;
  RecordStore store_{memory_};
  RunState state_;
};

TEST_F(FileRecordTest, FetchFromAFreedStoreReportsTheRecordNumber) {
  Append({Rec("ABCDE1.ZIP")});
  // The state still counts one record and a width of 33, so the refusal can come only from the
  // store.
  ASSERT_EQ(store_.StoreFree(kStoreNumber), 0);
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { FetchRecord(state_, store_, 1); }, "FetchRecord returned");
  if (e) {
    EXPECT_EQ(e->Code(), 3);
    EXPECT_EQ(e->Element(), 1);
  }
}

TEST_F(FileRecordTest, AppendCountsAndFetchReturnsTheRecord) {
  const std::string a = Rec("PKZ204G.EXE", "01/31/93", "202,574", 12);
  AppendRecord(state_, store_, a);
  EXPECT_EQ(state_.RecordCount, 1);
  EXPECT_EQ(state_.LongestRecord, 33);
  EXPECT_EQ(FetchRecord(state_, store_, 1), a);
}

// The width goes 5, 33, 33: it is raised by a longer record and never lowered. A fetch takes the
// width of the moment, so SHORT, stored when it was 5, comes back with 28 blanks after it, and
// TINY with 29.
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

// A store of no kind the run knows, over a block store: what it is asked
// for goes through the interface.
class ForwardingStore final : public TextStore {
 public:
  explicit ForwardingStore(RecordStore& inner) : inner_(inner) {}
  ECode StoreFree(std::int16_t store) override { return inner_.StoreFree(store); }
  ECode StorePut(std::int16_t store, std::int32_t index, std::string_view text) override {
    return inner_.StorePut(store, index, text);
  }
  ECode StoreGet(std::int16_t& length, std::int16_t store, std::int32_t index,
                 std::string& text) override {
    // Counts the reads that came through the interface; the typed calls made for block and wide
    // stores would not pass here.
    ++gets;
    return inner_.StoreGet(length, store, index, text);
  }
  ECode StoreSort(std::int32_t r, std::int16_t store, std::int16_t direction, std::int16_t start,
                  std::int16_t key_length) override {
    return inner_.StoreSort(r, store, direction, start, key_length);
  }
  std::uint64_t DebugSortComparisons() const override { return inner_.DebugSortComparisons(); }

  int gets = 0;

 private:
  RecordStore& inner_;
};

// The view of each record is what a fetch gives, from every kind of store:
// in place where the store holds the record at full length, blank-filled
// in the room where it is shorter than the longest; the report's walk
// gives the same views.
TEST(ViewRecordTest, IsWhatAFetchGivesFromEveryKindOfStore) {
  // Two records at full width, one short and one empty, so that both the view in place and the
  // copy into the room are taken.
  const std::vector<std::string> records = {Rec("PKZ204G.EXE"), "SHORT", Rec("ABCDE1.ZIP"), ""};
  HeapBlockMemory memory;
  RecordStore block(memory);
  ASSERT_EQ(block.StoreAllocate(kStoreNumber, 64 * 1024, 10), 0);
  WideStore wide(memory);
  ASSERT_EQ(wide.StoreAllocate(kStoreNumber, 10), 0);
  RecordStore inner(memory);
  ASSERT_EQ(inner.StoreAllocate(kStoreNumber, 64 * 1024, 10), 0);
  ForwardingStore other(inner);
  for (TextStore* store : std::vector<TextStore*>{&block, &wide, &other}) {
    SCOPED_TRACE(static_cast<int>(store->kind()));
    // A fresh state for each store: a count carried over would put the next store's first record
    // at slot 5.
    RunState state;
    for (const auto& r : records) AppendRecord(state, *store, r);
    // Shared by all the views of this store. A view may point into it, so each is compared before
    // the next call can overwrite it.
    std::string room;
    // Built after the appends because the walk copies LongestRecord when it is constructed; built
    // earlier it would hold a width of 0.
    const RecordWalk walk(state, *store);
    for (std::int32_t n = 1; n <= state.RecordCount; ++n) {
      SCOPED_TRACE(n);
      const std::string fetched = FetchRecord(state, *store, n);
      // Even the empty record comes back as 33 blanks.
      ASSERT_EQ(fetched.size(), 33U);
      EXPECT_EQ(ViewRecord(state, *store, n, room), fetched);
      EXPECT_EQ(walk.View(n, room), fetched);
    }
  }
  // The short and the empty record were made in the room; the store of no
  // known kind was asked through StoreGet, once for each view, walk and
  // fetch.
  EXPECT_EQ(other.gets, 12);
}

// ViewRecord checks the code of the view before it looks at the text, so the error is raised there
// and no fetch is tried.
TEST_F(FileRecordTest, AViewFromAFreedStoreReportsTheRecordNumber) {
  Append({Rec("ABCDE1.ZIP"), Rec("ABCDE2.ZIP")});
  ASSERT_EQ(store_.StoreFree(kStoreNumber), 0);
  std::string room;
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ViewRecord(state_, store_, 2, room); }, "ViewRecord returned");
  if (e) {
    EXPECT_EQ(e->Code(), 3);
    EXPECT_EQ(e->Element(), 2);
  }
}

// A walk over a store that is not set up ends, as a view does, on the
// store's code with the record's number.
TEST(RecordWalkTest, OverAFreedWideStoreReportsTheRecordNumber) {
  HeapBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, 10), 0);
  RunState state;
  AppendRecord(state, store, Rec("ABCDE1.ZIP"));
  AppendRecord(state, store, Rec("ABCDE2.ZIP"));
  ASSERT_EQ(store.StoreFree(kStoreNumber), 0);
  // The walk is made over the freed store without an error; the refusal shows up at the first
  // view, which falls through to ViewRecord.
  const RecordWalk walk(state, store);
  std::string room;
  try {
    walk.View(2, room);
    FAIL() << "the walk returned";
  } catch (const ECodeError& e) {
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.Element(), 2);
  }
}

// Slots 1 to 3 are filled, so the fourth append asks for slot 4 and is refused. RecordCount is
// written after the put has succeeded, which is why it stays 3.
TEST(AppendRecordTest, BeyondCapacityReportsNextSlotAndKeepsTheCount) {
  HeapBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, 4096, 3), 0);
  RunState state;
  for (int i = 0; i < 3; ++i) AppendRecord(state, store, Rec("FILE" + std::to_string(i) + ".ZIP"));
  ASSERT_EQ(state.RecordCount, 3);
  const std::optional<ECodeError> e = CaughtECodeError(
      [&] { AppendRecord(state, store, Rec("FILE3.ZIP")); }, "AppendRecord returned");
  if (e) {
    EXPECT_EQ(e->Code(), 8);
    EXPECT_EQ(e->Element(), 4);
    EXPECT_STREQ(e->what(), "ECode 8 at element 4: more records than the store was set up for");
  }
  EXPECT_EQ(state.RecordCount, 3);
}

// The store is built but never allocated. The element is 1 because the slot is worked out from the
// count of 0 before the store is asked.
TEST(AppendRecordTest, UnallocatedStoreReportsFirstSlot) {
  HeapBlockMemory memory;
  RecordStore store(memory);
  RunState state;
  const std::optional<ECodeError> e = CaughtECodeError(
      [&] { AppendRecord(state, store, Rec("FILE.ZIP")); }, "AppendRecord returned");
  if (e) {
    EXPECT_EQ(e->Code(), 3);
    EXPECT_EQ(e->Element(), 1);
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
  // 65537 cut to 16 bits would be 1, so an index narrowed on the way would bring back the text of
  // F1.ZIP, which the next line tells apart.
  EXPECT_EQ(FetchRecord(state, store, 65537), Rec("F65537.ZIP"));
  EXPECT_EQ(FetchRecord(state, store, 1), Rec("F1.ZIP"));
  EXPECT_EQ(FetchRecord(state, store, 70000), Rec("F70000.ZIP"));
}

TEST(AppendRecordTest, OneRecordPastTheCountsLimitIsASlotNoStoreHas) {
  HeapBlockMemory memory;
  WideStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, WideStore::kMostRecords), 0);
  RunState state;
  // Sets the count to 2147483647 directly instead of appending that many records. The next slot,
  // 2147483648, does not fit 32 bits, so AppendRecord reports it before calling the store.
  state.RecordCount = WideStore::kMostRecords;
  const std::optional<ECodeError> e = CaughtECodeError(
      [&] { AppendRecord(state, store, Rec("ONE.MORE")); }, "AppendRecord returned");
  if (e) {
    EXPECT_EQ(e->Code(), 8);
    EXPECT_EQ(e->Element(), 2147483648);
    EXPECT_STREQ(e->what(),
                 "ECode 8 at element 2147483648: more records than the store was set up for");
    EXPECT_EQ(ECodeText(e->Code(), e->Element()), "ECode error: 8, Element: 2147483648");
  }
  EXPECT_EQ(state.RecordCount, WideStore::kMostRecords);
  EXPECT_EQ(memory.Held(), 0u) << "nothing was put";
}

}  // namespace
}  // namespace twinscan
