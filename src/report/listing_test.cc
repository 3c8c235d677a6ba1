// The listing on in-memory files: pairs and groups, with each option.
#include "report/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostfs/memory_fs.h"
#include "report/listing_writers.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "run/file_record.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/wide_store.h"

namespace twinscan {
namespace {

namespace f = file_record;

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

// What a writer was given of a group.
struct Seen {
  std::vector<std::string> texts;  // each record's 33 characters
  std::vector<ListedRecord> records;
  std::vector<bool> pairs;
  std::uint64_t win_back = 0;
  std::uint64_t copies_win_back = 0;
};

class CapturingWriter final : public ListingWriter {
 public:
  explicit CapturingWriter(bool whole_runs) : whole_runs_(whole_runs) {}
  void Begin(const RunState&) override { CreateOrThrow(file_, "LIST"); }
  void Group(const ListedGroup& group) override {
    Seen seen;
    for (const ListedRecord& r : group.records) {
      seen.texts.emplace_back(r.text.substr(0, f::kLength));
      seen.records.push_back(r);
    }
    seen.pairs = group.pairs;
    seen.win_back = group.win_back;
    seen.copies_win_back = group.copies_win_back;
    groups.push_back(std::move(seen));
  }
  bool WholeRuns() const override { return whole_runs_; }
  ReportFile& File() override { return file_; }

  std::vector<Seen> groups;

 private:
  bool whole_runs_;
  MemoryReportFile file_;
};

// A record and its exact values.
struct Stored {
  std::string text;  // 33 characters
  std::int32_t size = 0;
  std::uint16_t day = 0;
};

// Names as a BBS holds them, and as the store's order scatters their keys:
// versions and release letters, packings of one release, re-uploads of the
// same file, a "-" in the base, lower case, a V before the version, short
// stems, and names of a file alone: `scattered` of them in 100 are given
// letters in lower case, and in 200 a "-".
std::vector<Stored> Records(int count, std::uint32_t seed, std::uint32_t scattered = 25) {
  std::mt19937 random(seed);
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  static const char* const kStems[] = {"PKZ",  "TELIX", "QMODEM", "ARJ", "GIF2BMP", "DOOM",
                                       "SCAN", "RA",    "WOLF3D", "LHA", "TETRIS",  "ZMODEM"};
  static const char* const kExtensions[] = {"ZIP", "ARJ", "EXE", "LZH", "TXT"};
  std::vector<Stored> records;
  for (int i = 0; i < count; ++i) {
    Stored r;
    std::string base = kStems[below(12)];
    if (below(6) == 0) base += "V";
    if (below(5) != 0) base += std::to_string(1 + below(250));
    if (below(7) == 0) base.push_back(static_cast<char>('A' + below(6)));
    if (below(200) < scattered) {
      base.insert(std::min<std::size_t>(base.size(), 2 + below(3)), 1, '-');
    }
    base.resize(std::min<std::size_t>(base.size(), 8));
    std::string name = base + "." + kExtensions[below(5)];
    if (below(100) < scattered) {
      // Some letters in lower case, in any of them.
      for (char& c : name) {
        if (below(2) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    r.size = static_cast<std::int32_t>(1000 * (1 + below(40)));
    r.day = static_cast<std::uint16_t>(33000 + below(30));
    r.text = Rec(name, "04/15/93", "12,345", static_cast<int>(1 + below(9)));
    records.push_back(r);
    // A re-upload of the same file, now and then.
    if (below(8) == 0) records.push_back(r);
  }
  return records;
}

class ListingTest : public ::testing::Test {
 protected:
  // The records in a wide store with their exact values after them, sorted
  // as the run sorts them; `store_order_` then holds them in that order.
  void Fill(const std::vector<Stored>& records) {
    ASSERT_EQ(store_.StoreAllocate(kStoreNumber, WideStore::kMostRecords), 0);
    state_.RecordCount = 0;
    for (const Stored& r : records) {
      std::string stored = r.text;
      stored.resize(f::kLength + f::kExactValuesWidth);
      f::PutExactValues(r.size, r.day, stored.data() + f::kLength);
      AppendRecord(state_, store_, stored);
    }
    store_.StoreSort(state_.RecordCount, kStoreNumber, store_sort::kAscending,
                     store_sort::kFromFirstCharacter, store_sort::kWholeText);
    store_order_.clear();
    for (std::int32_t slot = 1; slot <= state_.RecordCount; ++slot) {
      const std::string text = FetchRecord(state_, store_, slot);
      Stored r;
      r.text = text.substr(0, f::kLength);
      f::ExactValuesOf(text, r.size, r.day);
      store_order_.push_back(r);
    }
  }

  ListingOptions Options() const {
    ListingOptions options;
    options.values_in_store = true;
    return options;
  }

  HeapBlockMemory memory_;
  WideStore store_{memory_};
  RunState state_;
  std::vector<Stored> store_order_;
};

std::string FoldedName(const std::string& text, bool fold) {
  std::string name = text.substr(0, f::kNameWidth);
  if (fold) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

TEST_F(ListingTest, GroupsAreEachKeysRecordsInTheStoresOrderWithTheirMarks) {
  // Held against a plain model: the records of each key, every one looked
  // at with every other; for keys that the store's order keeps together
  // and for keys it scatters, few or many of them.
  for (const std::uint32_t scattered : {25u, 2u}) {
    Fill(Records(3000, 1995, scattered));
    static const struct {
      KeyMode mode;
      bool fold;
    } cases[] = {
        {KeyMode::Releases(), false}, {KeyMode::Fixed(3), false}, {KeyMode::Fixed(3), true},
        {KeyMode::Smart(), false},    {KeyMode::Smart(), true},   {KeyMode::Fixed(8), false},
    };
    for (const auto& c : cases) {
      const bool fold = c.fold || c.mode.kind == KeyKind::kReleases;
      std::map<std::uint64_t, std::vector<std::size_t>> by_key;
      for (std::size_t i = 0; i < store_order_.size(); ++i) {
        const MatchKey key = KeyOf(store_order_[i].text, c.mode, fold);
        if (key.valid()) by_key[key.packed()].push_back(i);
      }
      ListingOptions options = Options();
      options.mode = c.mode;
      options.groups = true;
      options.fold_case = c.fold;
      CapturingWriter writer(true);
      const ListingCounts counts = ListMatches(state_, store_, options, {&writer});
      std::size_t g = 0;
      for (const auto& [key, members] : by_key) {
        if (members.size() < 2) continue;
        ASSERT_LT(g, writer.groups.size());
        const Seen& seen = writer.groups[g++];
        ASSERT_EQ(seen.texts.size(), members.size());
        // Each record: its evidence, whether it is the one kept (the
        // newest, then the largest, then the lowest area), and the bytes
        // to win back, as the rules say.
        const auto area = [](const Stored& r) { return std::stoi(r.text.substr(f::kAreaOffset)); };
        std::size_t keep = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
          const Stored& r = store_order_[members[i]];
          EXPECT_EQ(seen.texts[i], r.text);
          const Stored& kept = store_order_[members[keep]];
          if (r.day != kept.day     ? r.day > kept.day
              : r.size != kept.size ? r.size > kept.size
                                    : area(r) < area(kept)) {
            keep = i;
          }
        }
        std::uint64_t win_back = 0;
        std::uint64_t copies = 0;
        const std::string kept_name = FoldedName(store_order_[members[keep]].text, fold);
        for (std::size_t i = 0; i < members.size(); ++i) {
          const Stored& r = store_order_[members[i]];
          const std::string name = FoldedName(r.text, fold);
          bool copy = false;
          bool format = false;
          for (const std::size_t other : members) {
            if (other == members[i]) continue;
            const std::string other_name = FoldedName(store_order_[other].text, fold);
            copy |= other_name == name && store_order_[other].size == r.size;
            format |= other_name != name && other_name.substr(0, 8) == name.substr(0, 8);
          }
          const Evidence expected = copy     ? Evidence::kCopy
                                    : format ? Evidence::kFormat
                                             : Evidence::kVersion;
          EXPECT_EQ(seen.records[i].evidence, expected) << r.text;
          EXPECT_EQ(seen.records[i].keep, i == keep) << r.text;
          if (i == keep) continue;
          win_back += static_cast<std::uint32_t>(r.size);
          if (name == kept_name && r.size == store_order_[members[keep]].size) {
            copies += static_cast<std::uint32_t>(r.size);
          }
        }
        EXPECT_EQ(seen.win_back, win_back);
        EXPECT_EQ(seen.copies_win_back, copies);
      }
      EXPECT_EQ(g, writer.groups.size());
      EXPECT_EQ(counts.groups, static_cast<std::int64_t>(g));
    }
  }
}

TEST_F(ListingTest, TheListedPairsAloneAreThoseOfTheWholeRuns) {
  // With --seen, a writer that shows the listed pairs alone is given the
  // same pairs, and the run the same counts, as one given whole runs; both
  // are the pairs of neighbours with a new record.
  Fill(Records(3000, 1996));
  MemoryFs fs;
  std::vector<Stored> last_run;
  for (std::size_t i = 0; i < store_order_.size(); ++i) {
    if (i % 10 != 3 && i % 17 != 5) last_run.push_back(store_order_[i]);
  }
  std::string file = SeenHeader();
  std::array<char, kSeenLineBytes> line;
  for (const Stored& r : last_run) {
    PutSeenLine(r.text.data(), static_cast<std::uint32_t>(r.size), r.day, line.data());
    file.append(line.data(), line.size());
  }
  ASSERT_TRUE(fs.AddFile("/seen", file));
  for (const int length : {2, 4, 6}) {
    state_.MatchLength = static_cast<std::int16_t>(length);
    state_.SmartMode = false;
    std::vector<std::vector<std::string>> pairs;
    ListingCounts counts[2];
    for (const bool whole : {true, false}) {
      SeenFileReader seen(fs);
      ASSERT_EQ(seen.Open("/seen"), SeenFileReader::OpenResult::kOpened);
      ASSERT_TRUE(seen.Validate());
      ListingOptions options = Options();
      options.mode = KeyMode::Fixed(static_cast<std::uint8_t>(length));
      options.seen_given = true;
      options.seen = &seen;
      CapturingWriter writer(whole);
      counts[whole ? 0 : 1] = ListMatches(state_, store_, options, {&writer});
      std::vector<std::string> listed;
      for (const Seen& group : writer.groups) {
        ASSERT_EQ(group.pairs.size() + 1, group.texts.size());
        for (std::size_t i = 0; i < group.pairs.size(); ++i) {
          if (group.pairs[i]) listed.push_back(group.texts[i] + group.texts[i + 1]);
        }
      }
      pairs.push_back(listed);
    }
    EXPECT_EQ(pairs[0], pairs[1]) << length;
    EXPECT_EQ(counts[0].pairs, counts[1].pairs);
    EXPECT_EQ(counts[0].groups, counts[1].groups);
    EXPECT_EQ(counts[0].new_pairs, counts[1].new_pairs);
    // The model: neighbours that match, one of them not in the last run.
    std::vector<std::string> expected;
    std::size_t k = 0;
    std::vector<bool> is_new(store_order_.size(), true);
    for (std::size_t i = 0; i < store_order_.size(); ++i) {
      if (k < last_run.size() && last_run[k].text == store_order_[i].text &&
          last_run[k].size == store_order_[i].size && last_run[k].day == store_order_[i].day) {
        is_new[i] = false;
        ++k;
      }
    }
    for (std::size_t i = 1; i < store_order_.size(); ++i) {
      if (NeighboursMatch(state_, store_order_[i - 1].text, store_order_[i].text) &&
          (is_new[i - 1] || is_new[i])) {
        expected.push_back(store_order_[i - 1].text + store_order_[i].text);
      }
    }
    EXPECT_EQ(pairs[1], expected) << length;
    EXPECT_FALSE(expected.empty());
  }
}

TEST_F(ListingTest, ASeenFileThatChangesAfterItsCheckEndsTheRun) {
  // Which records are new is not known past the change: the run ends on an
  // error rather than count them all as new.
  Fill(Records(400, 1996));
  std::string file = SeenHeader();
  std::array<char, kSeenLineBytes> line;
  for (const Stored& r : store_order_) {
    PutSeenLine(r.text.data(), static_cast<std::uint32_t>(r.size), r.day, line.data());
    file.append(line.data(), line.size());
  }
  MemoryFs fs;
  ASSERT_TRUE(fs.AddFile("/seen", file));
  SeenFileReader seen(fs, 256);
  ASSERT_EQ(seen.Open("/seen"), SeenFileReader::OpenResult::kOpened);
  ASSERT_TRUE(seen.Validate());
  // Cut after its first 100 records.
  ASSERT_TRUE(fs.AddFile("/seen", file.substr(0, SeenHeader().size() + 100 * kSeenLineBytes)));
  ListingOptions options = Options();
  options.seen_given = true;
  options.seen = &seen;
  options.seen_name = "week.seen";
  CapturingWriter writer(true);
  try {
    ListMatches(state_, store_, options, {&writer});
    ADD_FAILURE() << "the run went on";
  } catch (const RunError& error) {
    EXPECT_EQ(error.ErrorNumber(), error_number::kDeviceIo);
    EXPECT_EQ(error.HostDetail(),
              "--seen=week.seen:102: the file changed while the run read it: it ends after line "
              "101; it is left as it was");
  }
}

TEST(GroupLineTest, TheFigureStandsBeforeTheLineAndTheMarkAfterIt) {
  // The figure right-aligned in the margin's first 15 columns, in all 18
  // where it is longer, before the name where it is longer still; each line
  // as long as GroupLineLength says.
  const std::string record = Rec("PKZ204G.EXE", "01/31/93", "202,574", 12);
  const std::string line = ReportLine(record);
  ListedRecord listed;
  listed.text = record;
  static const struct {
    std::string figure;
    Evidence evidence;
    bool keep;
    std::string head;  // what stands before the name
    std::string mark;
  } cases[] = {
      {"", Evidence::kVersion, false, std::string(18, ' '), "V"},
      {"1,234", Evidence::kCopy, true, std::string(10, ' ') + "1,234   ", "CK"},
      {"123,456,789,012", Evidence::kFormat, false, "123,456,789,012   ", "F"},
      {"1,234,567,890,123", Evidence::kFormat, true, " 1,234,567,890,123", "FK"},
      {"12,345,678,901,234", Evidence::kCopy, false, "12,345,678,901,234", "C"},
      {"123,456,789,012,345", Evidence::kVersion, false, "123,456,789,012,345", "V"},
      {"18,446,744,073,709,551,615", Evidence::kVersion, true, "18,446,744,073,709,551,615", "VK"},
  };
  for (const auto& c : cases) {
    listed.evidence = c.evidence;
    listed.keep = c.keep;
    const std::string expected = c.head + line.substr(18) + "  " + c.mark;
    EXPECT_EQ(ReportListing::GroupLine(listed, c.figure), expected) << c.figure;
    EXPECT_EQ(ReportListing::GroupLineLength(listed, c.figure), expected.size()) << c.figure;
    EXPECT_LE(expected.size(), ReportListing::kLongestGroupLine);
  }
}

}  // namespace
}  // namespace twinscan
