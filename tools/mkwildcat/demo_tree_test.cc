// The committed demo tree is what mkwildcat makes from its listing, and the
// readers get from it the records the listing promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbsdata/allfiles.h"
#include "bbsdata/makewild.h"
#include "dos/dos_services.h"
#include "hostfs/native_host.h"
#include "listing.h"
#include "mkwildcat/wildcat_files.h"
#include "run/file_record.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

const std::filesystem::path kDemo = TWINSCAN_DEMO_DIR;

// The options of examples/demo/make-demo.sh.
mkwildcat::Options DemoOptions() {
  mkwildcat::Options o;
  o.version = 4;
  o.bbs_name = "The Night Owl BBS";
  o.all_files_dir = "C:\\WILDCAT\\";
  // A fixed maximum keeps MakewildFor from deriving one from the listing; the area filter in the
  // second test relies on the same 20.
  o.max_area = 20;
  return o;
}

// A stream that failed to open yields no lines, so a missing files.txt gives an empty list and no
// error; the assertion on 95 names below is what catches it.
std::vector<wildcat_files::FileEntry> DemoListing() {
  std::ifstream in(kDemo / "files.txt");
  return mkwildcat::ParseListing(in);
}

TEST(DemoTreeTest, CommittedFilesMatchTheListing) {
  const auto entries = DemoListing();
  EXPECT_EQ(wildcat_files::ReadBytes(kDemo / "C/WILDCAT/MAKEWILD.DAT"),
            wildcat_files::MakewildBytes(mkwildcat::MakewildFor(DemoOptions(), entries)))
      << "run examples/demo/make-demo.sh";
  EXPECT_EQ(wildcat_files::ReadBytes(kDemo / "C/WILDCAT/ALLFILES.DAT"),
            wildcat_files::AllFilesBytes(mkwildcat::AllFilesFor(DemoOptions(), entries)))
      << "run examples/demo/make-demo.sh";
}

TEST(DemoTreeTest, ReadsBackThroughTheReaders) {
  NativeHostFs fs;
  const std::string root = std::filesystem::absolute(kDemo / "C").lexically_normal().string();
  // Only the drive C variable is answered, so nothing set in the real environment can change which
  // tree the test reads.
  const DriveMap::EnvLookup env = [&root](const std::string& name) -> std::optional<std::string> {
    if (name == "TWINSCAN_DRIVE_C") return root;
    return std::nullopt;
  };
  DosServices dos(fs,
                  DriveMap::FromEnvironment(
                      env, (std::filesystem::path(root) / "WILDCAT").make_preferred().string(),
                      NativeHostLayout()),
                  "");
  RunState state;
  state.ShareMode = 64;
  ReadMakewildSetup(state, dos);
  EXPECT_EQ(state.MakewildVersion, 4);
  EXPECT_EQ(state.BbsName, "The Night Owl BBS");
  EXPECT_EQ(state.AllFilesDir, "C:\\WILDCAT\\");
  EXPECT_EQ(state.MaxFileArea, 20);

  HeapBlockMemory memory;
  RecordStore store(memory);
  ASSERT_EQ(store.StoreAllocate(kStoreNumber, 400000, 11111), 0);
  AllFilesReader reader;
  OpenAllFiles(state, dos, reader);
  // Keeps only the latest count reported, narrowed to 16 bits, for comparison with the total at
  // the end.
  struct LastCount final : RecordProgress {
    void Counted(std::int32_t count) override { last = static_cast<std::int16_t>(count); }
    std::int16_t last = 0;
  } progress;
  ReadFileRecords(state, dos, reader, store, &progress);
  const std::int16_t last_count = progress.last;

  // Every live listing entry in areas 1 to 20, in listing order.
  std::vector<std::string> expected_names;
  for (const auto& e : DemoListing()) {
    if (e.status == 0 && e.area >= 1 && e.area <= 20) expected_names.push_back(e.name);
  }
  // Both sizes are asserted, not just expected, because the loop below indexes expected_names by
  // record position.
  ASSERT_EQ(expected_names.size(), 95u);
  ASSERT_EQ(state.RecordCount, 95);
  std::vector<std::string> records;
  // Record numbers start at 1, so record n ends up in records[n - 1].
  for (std::int32_t n = 1; n <= state.RecordCount; ++n)
    records.push_back(FetchRecord(state, store, n));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& name = expected_names[i];
    const std::size_t dot = name.find('.');
    // Records pad the base name to eight columns before the dot, so PKZ204G.EXE appears as
    // "PKZ204G .EXE" and only the part before the dot can be compared directly.
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    EXPECT_EQ(records[i].substr(0, base.size()), base) << i;
  }
  EXPECT_EQ(records[2], "PKZ204G .EXE02/01/93 202,574    1");
  EXPECT_EQ(records[3], "PKZ204G .ZIP02/01/93 198,431    1");
  // The size has seven columns: 202,574 just fits with its comma, while 2,389,011 would need nine
  // and is shown without commas.
  EXPECT_EQ(records[49], "DOOM12  .ZIP02/17/94 2389011    6");
  EXPECT_EQ(records[78], "FILES   .BBS00/00/00  14,010    9");
  // Same name and size as records[2] but a later date and another area: both entries stay as
  // separate records.
  EXPECT_EQ(records[91], "PKZ204G .EXE08/01/94 202,574   15");  // the re-upload
  EXPECT_EQ(records[94], "MYSTERY .ARJ08/03/94  55,431   15");
  EXPECT_EQ(last_count, 95) << "the counter's last value";
}

}  // namespace
}  // namespace twinscan
