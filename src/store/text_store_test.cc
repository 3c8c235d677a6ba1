// What both record stores do alike: the same cases, run on each kind.
#include "store/text_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "store/record_store.h"
#include "store/store_testing.h"
#include "store/wide_store.h"

namespace twinscan {
namespace {

constexpr std::int16_t kStore = 1;

// A store's text in place, through the store's own type.
ECode View(TextStore& store, std::int16_t number, std::int32_t index, std::string_view& text) {
  // View is not part of the TextStore interface, so the kind tag picks the cast. The static_cast
  // checks nothing at run time: the tag has to name the object's real type.
  switch (store.kind()) {
    case TextStore::Kind::kBlock: return static_cast<RecordStore&>(store).View(number, index, text);
    case TextStore::Kind::kWide: return static_cast<WideStore&>(store).View(number, index, text);
    case TextStore::Kind::kOther: break;
  }
  ADD_FAILURE() << "a store of no known kind";
  return -99;
}

// Runs a case on a fresh store over its own memory double. The parameter makes the store and sets
// it up, since StoreAllocate takes different arguments in the two kinds; the rest goes through
// TextStore.
class StoreContract : public testing::TestWithParam<StoreKind> {
 protected:
  ECode Allocate(std::int16_t number, std::int32_t count) {
    return GetParam().allocate(*store_, number, count);
  }

  // Declared before the store, which is built on it. Members are destroyed in reverse order, so
  // the store can still give its blocks back to a live memory.
  FakeBlockMemory memory_;
  std::unique_ptr<TextStore> store_ = GetParam().make(memory_);
};

// A small store, slots 0 to 10, for the put and get semantics.
class StorePutGet : public StoreContract {
 protected:
  void SetUp() override { ASSERT_EQ(Allocate(kStore, 10), 0); }
};

TEST_P(StorePutGet, NeverPutSlotReadsAsBlanks) {
  // Text and length start with values that must be overwritten: an empty slot in range is a
  // success with length 0, not an error.
  std::string text = "xxxx";
  std::int16_t length = 5;
  EXPECT_EQ(store_->StoreGet(length, kStore, 4, text), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text, "    ");
}

TEST_P(StorePutGet, CallersTextSaysHowMuchIsWanted) {
  ASSERT_EQ(store_->StorePut(kStore, 2, "PKZ204G .EXE"), 0);
  // The stored text has 12 characters. Four wanted give min(12, 4) = 4 and the cut text; sixteen
  // wanted give 12 characters and four blanks, with the length still 12, so the blank-fill is not
  // counted.
  static const struct {
    std::string given;
    std::string delivered;
    std::int16_t length;
  } cases[] = {
      {"", "", 12},                                  // empty: only the stored length
      {"....", "PKZ2", 4},                           // shorter: cut
      {"............", "PKZ204G .EXE", 12},          // exact
      {"................", "PKZ204G .EXE    ", 12},  // longer: blank-filled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string text = c.given;
    std::int16_t length = -1;
    EXPECT_EQ(store_->StoreGet(length, kStore, 2, text), 0);
    EXPECT_EQ(text, c.delivered);
    EXPECT_EQ(length, c.length);
  }
}

TEST_P(StorePutGet, IndexAndStoreChecks) {
  // A slot past the count answers 8; a store number past the table or not set up answers 3. Store
  // 2 is within the table but was never allocated, and -1 reads as 65535.
  static const struct {
    std::int16_t store;
    std::int32_t index;
    ECode expected;
  } cases[] = {
      {kStore, 0, 0},
      {kStore, 10, 0},
      {kStore, 11, 8},
      {kStore, -1, 8},
      {kStore, 32767, 8},
      {20, 1, 3},
      {-1, 1, 3},
      {2, 1, 3},
      // Slot numbers that a 16-bit store would have wrapped onto valid ones.
      {kStore, 65536 + 5, 8},
      {kStore, -65536 + 5, 8},
      {kStore, 2147483647, 8},
      {kStore, -2147483647 - 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "store " << c.store << " index " << c.index);
    EXPECT_EQ(store_->StorePut(c.store, c.index, "abc"), c.expected);
    // Two characters wanted of three: a good slot delivers "ab" with length 2, while the view
    // shows the whole "abc". A refused call must leave text, length and view as they were.
    std::string text = "zz";
    std::int16_t length = 42;
    EXPECT_EQ(store_->StoreGet(length, c.store, c.index, text), c.expected);
    std::string_view viewed = "untouched";
    EXPECT_EQ(View(*store_, c.store, c.index, viewed), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(text, "ab");
      EXPECT_EQ(length, 2);
      EXPECT_EQ(viewed, "abc");
    } else {
      EXPECT_EQ(text, "zz");
      EXPECT_EQ(length, 42);
      EXPECT_EQ(viewed, "untouched");
    }
  }
  // 65541 and -65531 both have 5 as their low 16 bits. Slot 5 still being empty shows that neither
  // put landed there.
  EXPECT_EQ(Fetch(*store_, kStore, 5, 3), "");
}

TEST_P(StorePutGet, PutReplacesAndEmptyPutReleases) {
  ASSERT_EQ(store_->StorePut(kStore, 1, "first"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 1, "second, longer"), 0);
  EXPECT_EQ(Fetch(*store_, kStore, 1, 20), "second, longer");
  ASSERT_EQ(store_->StorePut(kStore, 1, "short"), 0);
  EXPECT_EQ(Fetch(*store_, kStore, 1, 20), "short");
  ASSERT_EQ(store_->StorePut(kStore, 1, ""), 0);
  std::string text;
  std::int16_t length = 9;
  EXPECT_EQ(store_->StoreGet(length, kStore, 1, text), 0);
  EXPECT_EQ(length, 0);
  // The neighbours of a replaced text keep theirs.
  ASSERT_EQ(store_->StorePut(kStore, 2, "two"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 3, "three"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 2, "TWO"), 0);
  // The put before this one kept the length at three; this one needs more room than the old text
  // had, and slot 3 must not be overwritten by it.
  ASSERT_EQ(store_->StorePut(kStore, 2, "two again, longer"), 0);
  EXPECT_EQ(Fetch(*store_, kStore, 2, 20), "two again, longer");
  EXPECT_EQ(Fetch(*store_, kStore, 3, 20), "three");
}

// A view is the slot's whole text as it stands: after a put that replaced
// it, after an empty put, and after a sort moved the slots.
TEST_P(StorePutGet, AViewIsTheSlotsTextAsItStands) {
  std::string_view viewed = "x";
  ASSERT_EQ(View(*store_, kStore, 4, viewed), 0);
  EXPECT_EQ(viewed, "");  // never put
  ASSERT_EQ(store_->StorePut(kStore, 1, "second, longer"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 1, "short"), 0);
  ASSERT_EQ(View(*store_, kStore, 1, viewed), 0);
  EXPECT_EQ(viewed, "short");
  ASSERT_EQ(store_->StorePut(kStore, 2, "two"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 2, ""), 0);
  ASSERT_EQ(View(*store_, kStore, 2, viewed), 0);
  EXPECT_EQ(viewed, "");
  const std::string texts[] = {"delta", "alpha", "charlie", "bravo"};
  for (std::int32_t i = 1; i <= 4; ++i) ASSERT_EQ(store_->StorePut(kStore, i, texts[i - 1]), 0);
  ASSERT_EQ(store_->StoreSort(4, kStore, 1, 1, 0), 0);
  const std::string sorted[] = {"alpha", "bravo", "charlie", "delta"};
  for (std::int32_t i = 1; i <= 4; ++i) {
    ASSERT_EQ(View(*store_, kStore, i, viewed), 0);
    EXPECT_EQ(viewed, sorted[i - 1]) << "slot " << i;
  }
}

TEST_P(StoreContract, StoresAreIndependent) {
  ASSERT_EQ(Allocate(0, 10), 0);
  ASSERT_EQ(Allocate(19, 10), 0);
  ASSERT_EQ(store_->StorePut(0, 1, "zero"), 0);
  ASSERT_EQ(store_->StorePut(19, 1, "nineteen"), 0);
  EXPECT_EQ(store_->StorePut(1, 1, "x"), 3);
  EXPECT_EQ(Fetch(*store_, 0, 1, 8), "zero");
  EXPECT_EQ(Fetch(*store_, 19, 1, 8), "nineteen");
}

TEST_P(StoreContract, StoreNumbersOutsideTheTable) {
  for (const std::int16_t number :
       {std::int16_t{20}, std::int16_t{21}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(number);
    // Setting up and freeing answer -1 for a number outside the table, where put and get answer 3.
    EXPECT_EQ(Allocate(number, 10), -1);
    EXPECT_EQ(store_->StoreFree(number), -1);
  }
  EXPECT_EQ(memory_.Outstanding(), 0u);
}

TEST_P(StoreContract, FreeOfAStoreNotSetUpDoesNothing) {
  EXPECT_EQ(store_->StoreFree(kStore), 0);
  EXPECT_EQ(store_->StoreFree(kStore), 0);
  EXPECT_EQ(memory_.give_back_calls, 0);
}

TEST_P(StoreContract, FreedStoreAnswersCode3) {
  ASSERT_EQ(Allocate(kStore, 10), 0);
  ASSERT_EQ(store_->StorePut(kStore, 3, "still here"), 0);
  EXPECT_EQ(store_->StoreFree(kStore), 0);
  EXPECT_EQ(memory_.Outstanding(), 0u);
  std::string text = "abc";
  std::int16_t length = 99;
  EXPECT_EQ(store_->StorePut(kStore, 3, "x"), 3);
  EXPECT_EQ(store_->StoreGet(length, kStore, 3, text), 3);
  EXPECT_EQ(store_->StoreSort(3, kStore, store_sort::kAscending, 1, 0), 3);
  EXPECT_EQ(length, 99);
  EXPECT_EQ(text, "abc");
}

TEST_P(StoreContract, AllocatingAgainEmptiesTheStore) {
  ASSERT_EQ(Allocate(kStore, 10), 0);
  ASSERT_EQ(store_->StorePut(kStore, 1, "gone"), 0);
  ASSERT_EQ(store_->StorePut(kStore, 10, "gone too"), 0);
  // Set up again with no free in between. The double fills new blocks with junk, so slots left
  // uncleared in one would show in the fetches below.
  ASSERT_EQ(Allocate(kStore, 10), 0);
  EXPECT_EQ(Fetch(*store_, kStore, 1, 4), "");
  EXPECT_EQ(Fetch(*store_, kStore, 10, 8), "");
  EXPECT_EQ(store_->StorePut(kStore, 10, "new"), 0);
  EXPECT_EQ(Fetch(*store_, kStore, 10, 8), "new");
}

TEST_P(StoreContract, DestructorGivesBackEveryHeldBlock) {
  {
    // A store in an inner scope, so that its destructor runs before the last check. The fixture's
    // own store shares the memory but holds nothing here.
    std::unique_ptr<TextStore> store = GetParam().make(memory_);
    for (const std::int16_t number : {std::int16_t{0}, std::int16_t{19}, std::int16_t{3}}) {
      ASSERT_EQ(GetParam().allocate(*store, number, 10), 0);
      ASSERT_EQ(store->StorePut(number, 10, "held"), 0);
    }
    // Freed early, so the destructor has to pass over it: a block returned twice would fail the
    // check in GiveBack.
    ASSERT_EQ(store->StoreFree(3), 0);
    EXPECT_GT(memory_.Outstanding(), 0u);
  }
  EXPECT_EQ(memory_.Outstanding(), 0u);
}

// gtest ties parameters to one fixture, so the derived StorePutGet needs an instantiation of its
// own for its cases to run.
INSTANTIATE_TEST_SUITE_P(Kinds, StoreContract, testing::Values(kBlockStoreKind, kWideStoreKind),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, StorePutGet, testing::Values(kBlockStoreKind, kWideStoreKind),
                         KindName);

TEST(StoreCodeMeaningTest, EachCodeHasWordsOfItsOwn) {
  namespace c = store_code;
  static const ECode codes[] = {c::kCannotObtain, c::kNotAllocated, c::kRefusedBack, c::kSizeZero,
                                c::kTooBig,       c::kBadIndex,     c::kNoRoom,      c::kBadStore};
  // 2 has no name among the store codes, so it draws the default phrase, which none of the named
  // codes may share.
  const std::string unnamed = StoreCodeMeaning(2);
  std::set<std::string> meanings;
  for (const ECode code : codes) {
    EXPECT_NE(StoreCodeMeaning(code), unnamed) << code;
    // Held as strings, so equal phrases collapse into one by content; eight entries at the end
    // mean eight distinct phrases.
    meanings.insert(StoreCodeMeaning(code));
  }
  EXPECT_EQ(meanings.size(), std::size(codes));
}

}  // namespace
}  // namespace twinscan
