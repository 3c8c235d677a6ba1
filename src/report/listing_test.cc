// The listing on in-memory files: pairs and groups, with each option.
#include "report/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/listing_writers.h"
#include "report/report_testing.h"
#include "run/file_record.h"
#include "run/run_testing.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

TEST(ListingTitleTest, NamesTheKeyOfTheGroups) {
  RunState state;
  state.MatchLength = 5;
  ListingOptions options;
  options.mode = KeyMode::Fixed(5);
  EXPECT_EQ(ListingTitle(state, options), "Listing of files where 5 characters match");
  options.groups = true;
  EXPECT_EQ(ListingTitle(state, options), "Groups of files where 5 characters match");
  options.mode = KeyMode::Releases();
  EXPECT_EQ(ListingTitle(state, options),
            "Groups of files whose names agree without their versions");
}

}  // namespace
}  // namespace twinscan
