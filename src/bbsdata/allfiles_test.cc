/*
 * Writes small ALLFILES.DAT images to a test drive C:, reads them through OpenAllFiles and
 * ReadFileRecords, and checks the stored records, the counts reported and the errors raised. A
 * plan describes the records and their slot length, and AllFilesBytes turns it into the bytes of a
 * file. The open has to come before the record loop, because it sets the handle, the record length
 * and the first slot. State, store and reader belong to the fixture, so a test can still look at
 * them after a read has thrown. A test that counts the records of several reads sets RecordCount
 * back to 0 itself.
 */
#include "bbsdata/allfiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbsdata/bbsdata_testing.h"
#include "fixtures/wildcat_fixture.h"
#include "run/file_record.h"
#include "run/run_errors.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

using fixtures::AllFilesBytes;
using fixtures::AllFilesPlan;
using fixtures::Bytes;
using fixtures::FileEntry;

// A record that the reader keeps under the fixture's settings, since area 5 lies within 1 to 50.
// Day 36583 comes out as 02/29/00 and size 1000 as 1,000, which the expected texts rely on.
FileEntry Live(std::string name, std::uint16_t area = 5) {
  FileEntry e;
  e.name = std::move(name);
  e.size = 1000;
  e.day_number = 36583;
  e.area = area;
  return e;
}

class AllFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.ShareMode = 64;
    // Version 4 has its area word at byte 162, so a block must hold 164 bytes before it can give a
    // record.
    state_.MakewildVersion = 4;
    // Makes 50 the last area accepted and 51 the first one skipped.
    state_.MaxFileArea = 50;
    state_.AllFilesDir = "C:\\WILDCAT\\";
    state_.StoreRequested = true;
    ASSERT_EQ(store_.StoreAllocate(kStoreNumber, 400000, 11111), 0);
  }

  void WriteAllFiles(const Bytes& bytes) { drive_.Write("WILDCAT/ALLFILES.DAT", bytes); }
  void WriteAllFiles(const AllFilesPlan& plan) { WriteAllFiles(AllFilesBytes(plan)); }

  // Opens and reads the whole file, as the run does.
  void ReadAll() {
    // The services last only for this call, so what a test checks afterwards must come from the
    // fixture's members.
    auto dos = drive_.Services("", "");
    OpenAllFiles(state_, *dos, reader_);
    ReadFileRecords(state_, *dos, reader_, store_, Recorder());
  }
  // The error number the read raised, or -1 when it raised none.
  int ReadErrorNumber() {
    try {
      ReadAll();
    } catch (const RunError& e) {
      return e.ErrorNumber();
    }
    return -1;
  }
  std::vector<std::string> Stored() {
    // Records are numbered from 1, so RecordCount is also the number of the last one.
    std::vector<std::string> records;
    for (std::int32_t n = 1; n <= state_.RecordCount; ++n)
      records.push_back(FetchRecord(state_, store_, n));
    return records;
  }
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    // The name column is 12 wide: eight cells of base, the dot, three of extension.
    for (const std::string& r : Stored()) names.push_back(r.substr(0, 12));
    return names;
  }

  DriveC drive_;
  HeapBlockMemory memory_;
  // Declared after memory_, which it is built on, so that it is destroyed first.
  RecordStore store_{memory_};
  RunState state_;
  AllFilesReader reader_;
  // The counts the reader reported, in order.
  std::vector<std::int16_t> progress_;
  // Writes into the vector it is given by reference, so progress_ must be declared before
  // recorder_. The cast to 16 bits loses nothing at the few thousand records used here.
  struct ProgressRecorder final : RecordProgress {
    explicit ProgressRecorder(std::vector<std::int16_t>& into) : counts(into) {}
    void Counted(std::int32_t count) override {
      counts.push_back(static_cast<std::int16_t>(count));
    }
    std::vector<std::int16_t>& counts;
  };
  ProgressRecorder recorder_{progress_};
  RecordProgress* Recorder() { return &recorder_; }
};

TEST_F(AllFilesTest, RecordsAtMultiplesOfTheRecordLength) {
  AllFilesPlan plan;
  plan.record_length = 200;
  plan.records = {Live("HDR"), Live("FIRST.ZIP"), Live("SECOND.ZIP")};
  Bytes bytes = AllFilesBytes(plan);
  // Slot 0 holds a perfectly good record besides the header: it is never read.
  std::copy(bytes.begin() + 200, bytes.begin() + 400, bytes.begin());
  // The copy overwrote the record length in the header, so 200 is put back, low byte first. The
  // name HDR ends before byte 12, so slot 0 still reads as a good record and would show up as an
  // extra name if the loop began at 0.
  bytes[12] = 200;
  bytes[13] = 0;
  WriteAllFiles(bytes);
  ReadAll();
  EXPECT_EQ(reader_.RecordLength, 200);
  EXPECT_EQ(state_.DataHandle != 0, true);  // stays open for the shutdown
  EXPECT_EQ(StoredNames(),
            (std::vector<std::string>{"HDR     .   ", "FIRST   .ZIP", "SECOND  .ZIP"}));
  // The columns are name 12, date 8, size 8 and area 5, together 33 characters.
  EXPECT_EQ(Stored()[1], "FIRST   .ZIP02/29/00   1,000    5");
}

TEST_F(AllFilesTest, EachStoredRecordIsToldWithItsExactSizeAndDay) {
  AllFilesPlan plan;
  plan.record_length = 200;
  FileEntry big = Live("BIG.ISO");
  // 123456789 / 1024 is 120563.27, which the column rounds up, so the exact size can only come
  // through the callback.
  big.size = 123456789;  // the column shows 120564K
  big.day_number = 0;    // 01/01/00, in 1900
  FileEntry undated = Live("UNDATED.TXT");
  undated.day_number = 65535;
  FileEntry gone = Live("GONE.ZIP");
  gone.status = 1;
  FileEntry damaged = Live("MINUS.DAT");
  damaged.size = -5;
  plan.records = {big, gone, undated, Live("FAR.ZIP", 51), damaged};
  WriteAllFiles(plan);
  struct Told {
    std::string record;
    std::int32_t size;
    std::uint16_t day;
    std::int32_t count_before;  // RecordCount when told: the record is stored
  };
  std::vector<Told> told;
  auto dos = drive_.Services("", "");
  OpenAllFiles(state_, *dos, reader_);
  // Passing a callback selects the loop that carries the hooks, not the plain one that the other
  // tests run through.
  ReadFileRecords(state_, *dos, reader_, store_, Recorder(),
                  [&](const std::string& record, std::int32_t size, std::uint16_t day) {
                    told.push_back({record, size, day, state_.RecordCount});
                  });
  // An assertion that stops the test, because the lines below index the three entries. GONE.ZIP
  // falls out by its status and FAR.ZIP by area 51.
  ASSERT_EQ(told.size(), 3u) << "only the records stored";
  EXPECT_EQ(told[0].record, Stored()[0]);
  EXPECT_EQ(told[0].record.substr(20, 8), " 120564K");
  EXPECT_EQ(told[0].size, 123456789);
  EXPECT_EQ(told[0].day, 0);
  EXPECT_EQ(told[1].record, Stored()[1]);
  EXPECT_EQ(told[1].day, 65535);
  EXPECT_EQ(told[2].size, -5);
  EXPECT_EQ(told[2].day, 36583);
  for (std::size_t i = 0; i < told.size(); ++i) {
    // The callback runs after the append, so the first record told already sees a count of 1, and
    // skipped records leave no gap.
    EXPECT_EQ(told[i].count_before, static_cast<std::int16_t>(i + 1));
  }
  EXPECT_EQ(progress_, (std::vector<std::int16_t>{1, 2, 3}));
}

TEST_F(AllFilesTest, PartialLastSlotIsIgnored) {
  for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{199}}) {
    AllFilesPlan plan;
    plan.record_length = 200;
    plan.records = {Live("A.ZIP"), Live("B.ZIP")};
    plan.partial_tail = tail;
    WriteAllFiles(plan);
    state_.RecordCount = 0;
    ReadAll();
    EXPECT_EQ(state_.RecordCount, 2) << "tail " << tail;
  }
  // A record cut anywhere is no record, even when its fields would fit.
  AllFilesPlan plan;
  plan.record_length = 200;
  plan.records = {Live("A.ZIP"), Live("B.ZIP")};
  // Slot 0 ends at 200 and A.ZIP at 400, which leaves B.ZIP 199 bytes. That is more than the 164
  // its fields need, so only the comparison with the full record length can drop it.
  plan.total_size = 599;
  WriteAllFiles(plan);
  state_.RecordCount = 0;
  ReadAll();
  EXPECT_EQ(state_.RecordCount, 1);
}

TEST_F(AllFilesTest, SkipsWhatBuildFileRecordSkips) {
  AllFilesPlan plan;
  // Both ends of the accepted range, 1 and 50, and the first area outside it on either side.
  plan.records = {Live("KEEP1.ZIP", 1), Live("AREA0.ZIP", 0), Live("AREA51.ZIP", 51),
                  Live("KEEP50.ZIP", 50)};
  FileEntry deleted = Live("DELETED.ZIP");
  deleted.status = -1;
  FileEntry nameless = Live("NONAME.ZIP");
  nameless.name_length = 0;
  plan.records.push_back(deleted);
  plan.records.push_back(nameless);
  WriteAllFiles(plan);
  ReadAll();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"KEEP1   .ZIP", "KEEP50  .ZIP"}));
}

TEST_F(AllFilesTest, ShortFilesHoldNoRecords) {
  // 12 bytes or fewer: RecordLength comes from blanks, 8224.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{12}}) {
    // The bytes are zeros, so 8224 (0x2020, two blanks) cannot have come from the file. The first
    // record would then start at byte 8224, past the end, and the loop stops at its first read.
    WriteAllFiles(Bytes(size, 0));
    ReadAll();
    EXPECT_EQ(reader_.RecordLength, 8224) << size;
    EXPECT_EQ(state_.RecordCount, 0) << size;
  }
  EXPECT_TRUE(progress_.empty());
}

TEST_F(AllFilesTest, RecordLengthsTooShortRaiseError5) {
  static const struct {
    std::uint16_t record_length;
    int version;
    int error;  // -1: none
  } cases[] = {
      {0, 4, 5},    {1, 4, 5},   {2, 4, 5},   {3, 4, 5},    {0, 3, 5},   {3, 3, 5},
      {150, 3, -1}, {150, 4, 5}, {163, 4, 5}, {164, 4, -1}, {144, 3, 5}, {145, 3, -1},
  };
  for (const auto& c : cases) {
    AllFilesPlan plan;
    plan.version = c.version;
    plan.record_length = c.record_length;
    // With a record length of 0 the slots still need a size of their own, or the file would have
    // no room for its records.
    plan.slot_length = c.record_length == 0 ? 200 : c.record_length;
    plan.records = {Live("A.ZIP"), Live("B.ZIP"), Live("C.ZIP")};
    WriteAllFiles(plan);
    state_.MakewildVersion = c.version;
    state_.RecordCount = 0;
    EXPECT_EQ(ReadErrorNumber(), c.error)
        << "length " << c.record_length << " version " << c.version;
    if (c.error == -1) {
      EXPECT_EQ(state_.RecordCount, 3);
    }
  }
}

TEST_F(AllFilesTest, Error5ComesAtTheFirstLiveNamedRecord) {
  // Version 4 with 150-byte records: deleted and nameless records pass, the
  // first record that needs its area stops the run.
  AllFilesPlan plan;
  plan.version = 4;
  plan.record_length = 150;
  FileEntry deleted = Live("GONE.ZIP");
  deleted.status = 1;
  FileEntry nameless = Live("NONAME.ZIP");
  nameless.name_length = 0;
  plan.records = {deleted, nameless, Live("LIVE.ZIP"), Live("NEXT.ZIP")};
  WriteAllFiles(plan);
  EXPECT_EQ(ReadErrorNumber(), 5);
  // Slots 1 and 2 were skipped before their area was looked at. The third raised the error before
  // n moved on, so n still names the slot that failed.
  EXPECT_EQ(reader_.n, 3u);
  EXPECT_EQ(state_.RecordCount, 0);
}

TEST_F(AllFilesTest, LongestRecordLength) {
  AllFilesPlan plan;
  // The largest value the header's 16-bit word can hold. The tail is one byte short of a full
  // slot, so it must not count as a second record.
  plan.record_length = 65535;
  plan.records = {Live("BIG.ZIP")};
  plan.partial_tail = 65534;
  WriteAllFiles(plan);
  ReadAll();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"BIG     .ZIP"}));
}

TEST_F(AllFilesTest, DamagedFieldsStillGiveRecords) {
  AllFilesPlan plan;
  FileEntry odd = Live(std::string("\x01\x1B\xE9.\xFF", 5));
  odd.size = -123;
  odd.day_number = 65535;
  plan.records = {odd};
  WriteAllFiles(plan);
  ReadAll();
  ASSERT_EQ(state_.RecordCount, 1);
  // The name's bytes pass through unchanged, with base and extension padded to 8 and 3. Day 65535
  // shows as zeros and the size keeps its minus sign. The length 33 is given so that the whole
  // text is compared.
  EXPECT_EQ(Stored()[0], std::string("\x01\x1B\xE9     .\xFF  00/00/00    -123    5", 33));
}

TEST_F(AllFilesTest, CounterAfterEachStoredRecord) {
  AllFilesPlan plan;
  plan.records = {Live("A.ZIP"), Live("SKIP.ZIP", 0), Live("B.ZIP")};
  // With A.ZIP and B.ZIP this makes 1234 stored records.
  for (int i = 0; i < 1232; ++i) plan.records.push_back(Live("MANY.ZIP"));
  WriteAllFiles(plan);
  ReadAll();
  ASSERT_EQ(state_.RecordCount, 1234);
  // Once for each record stored, the skipped one left out; the run draws
  // each count (run_test checks where and how).
  ASSERT_EQ(progress_.size(), 1234u);
  for (std::size_t i = 0; i < progress_.size(); ++i) ASSERT_EQ(progress_[i], i + 1) << i;
}

TEST_F(AllFilesTest, StoreFullReportsTheRecordsElement) {
  RecordStore small{memory_};
  // Room for three records, so D.ZIP, the fourth one kept, is refused.
  ASSERT_EQ(small.StoreAllocate(kStoreNumber, 2000, 3), 0);
  AllFilesPlan plan;
  plan.records = {Live("A.ZIP"), Live("B.ZIP"), Live("SKIP.ZIP", 0), Live("C.ZIP"), Live("D.ZIP")};
  WriteAllFiles(plan);
  auto dos = drive_.Services("", "");
  OpenAllFiles(state_, *dos, reader_);
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ReadFileRecords(state_, *dos, reader_, small, Recorder()); },
                       "the store took a fourth record");
  if (e) {
    EXPECT_NE(e->Code(), 0);
    // Counts kept records, not slots: D.ZIP lies in slot 5 but would have been record 4.
    EXPECT_EQ(e->Element(), 4);
  }
  EXPECT_EQ(state_.RecordCount, 3);
  EXPECT_EQ(progress_.size(), 3u);
}

TEST_F(AllFilesTest, OpenFailures) {
  // No such directory, no such file: element 1, nothing left open.
  static const char* dirs[] = {"C:\\NOWHERE\\", "C:\\WILDCAT\\", "", "C:\\WILDCAT"};
  for (const char* dir : dirs) {
    state_.AllFilesDir = dir;
    // Cleared in each round, so that the check below sees only what this open left behind.
    state_.DataHandle = 0;
    const std::optional<ECodeError> e = CaughtECodeError([&] { ReadAll(); }, dir);
    if (e) {
      // Codes above 256 carry a DOS error number, which shows that the file services refused the
      // open and that the code is not one of the store's.
      EXPECT_GT(e->Code(), 256) << dir;
      EXPECT_EQ(e->Element(), 1) << dir;
    }
    EXPECT_EQ(state_.DataHandle, 0) << dir;
  }
}

TEST_F(AllFilesTest, EmptyDirectoryOpensInTheCurrentDirectory) {
  AllFilesPlan plan;
  plan.records = {Live("HERE.ZIP")};
  drive_.Write("ALLFILES.DAT", AllFilesBytes(plan));
  state_.AllFilesDir = "";
  ReadAll();
  EXPECT_EQ(state_.RecordCount, 1);
}

TEST_F(AllFilesTest, ReadFailures) {
  AllFilesPlan plan;
  plan.records = {Live("A.ZIP")};
  WriteAllFiles(plan);
  // Only reads fail, so the open succeeds and the handle is already in the state when the header
  // read raises the error.
  drive_.fs.FailWhen([](const CallRecord& c) { return c.call == HostCall::kRead ? -EIO : 0; });
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ReadAll(); }, "header read failure not reported");
  if (e) {
    EXPECT_EQ(e->Element(), 1);
    EXPECT_NE(e->Code(), 0);
  }
  EXPECT_NE(state_.DataHandle, 0);  // the shutdown closes it
}

TEST_F(AllFilesTest, ReadFailureInTheLoopNamesTheNextRecord) {
  // Big enough that the services must go back to the host mid-way.
  AllFilesPlan plan;
  for (int i = 0; i < 3000; ++i) plan.records.push_back(Live("A.ZIP"));
  WriteAllFiles(plan);
  drive_.fs.FailWhen([this](const CallRecord& c) {
    // Reads succeed until 100000 bytes have been delivered. The 3000 slots of at least 164 bytes
    // take far more, so the failure falls inside the loop and not in the header.
    return c.call == HostCall::kRead && drive_.fs.BytesRead() >= 100000 ? -EIO : 0;
  });
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ReadAll(); }, "read failure not reported");
  if (e) {
    EXPECT_NE(e->Code(), 0);
    EXPECT_GT(state_.RecordCount, 0);
    EXPECT_LT(state_.RecordCount, 3000);
    // The records already read ahead are stored before the failing read, so the element is the one
    // after the last stored.
    EXPECT_EQ(e->Element(), state_.RecordCount + 1);
  }
}

TEST_F(AllFilesTest, RewindFailureWithRecordLength0) {
  AllFilesPlan plan;
  plan.record_length = 0;
  plan.slot_length = 200;
  plan.records = {Live("A.ZIP")};
  WriteAllFiles(plan);
  // With length 0 the first position is 1 * 0 = 0, which the services take as the current
  // position, so the loop first calls FileSize to return to the start. Failing just the seek to
  // the end hits that call and leaves the header read alone.
  drive_.fs.FailWhen([](const CallRecord& c) {
    return c.call == HostCall::kSeek && c.whence == SEEK_END ? -EIO : 0;
  });
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ReadAll(); }, "FileSize failure not reported");
  if (e) {
    EXPECT_NE(e->Code(), 0);
    EXPECT_EQ(e->Element(), 1);
  }
}

}  // namespace
}  // namespace twinscan
