/*
 * Checks the report at three levels: how one record is laid out as a line, when two neighbouring
 * records form a pair, and what WriteReport leaves in the file, byte for byte, on success and on
 * failure. The pair tests call NeighboursMatch directly on records in memory. The ReportTest cases
 * fill a RecordStore through AppendRecord, run WriteReport over it and read the result back from
 * the report file. RunState carries the mode, the match length and the record count between these
 * calls, so a test sets it before it writes.
 */
#include "report/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "dos/dos_testing.h"
#include "hostfs/memory_fs.h"
#include "report/host_report_file.h"
#include "report/report_testing.h"
#include "run/file_record.h"
#include "run/run_errors.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

// Blank over the full record length. It is expected not to pair, in fixed mode not even with an
// identical blank record.
const std::string kBlankRecord(file_record::kLength, ' ');

// Each entry gets its own CR LF, so an empty string gives the bare line end that follows a pair.
std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The seven header lines, spelled out independently of the writer.
std::string Header(const std::string& centred_name, const std::string& centred_title) {
  return Lines({std::string(79, '='), centred_name, " ", centred_title, std::string(79, '-'),
                "                   File Name      Date         Size     Area",
                std::string(79, '=')});
}

// The leading blanks centre a title on 80 columns, rounded down: this one has 41 characters, (80 -
// 41) / 2 = 19, and the smart one 63, which gives 8.
const std::string kFixed5Title = "                   Listing of files where 5 characters match";
const std::string kSmartTitle =
    "        Listing of files where the leading non-numeric characters match";

TEST(ReportLineTest, PutsEachFieldInItsColumns) {
  const std::string line = ReportLine(Rec("PKZ204G.EXE", "01/31/93", "202,574", 12));
  // The name fills columns 19 to 30 and the date 33 to 40; size and area are right-aligned, ending
  // at columns 50 and 60.
  EXPECT_EQ(line, "                  PKZ204G .EXE  01/31/93   202,574        12");
  EXPECT_EQ(line.size(), 60u);
}

TEST(ReportLineTest, ShortRecordKeepsTheLineLengthAndColumns) {
  // A record that stops after its name is filled out with blanks: 18 + 12 + 30 = 60 characters.
  const std::string line = ReportLine("AB      .ZIP");
  EXPECT_EQ(line, std::string(18, ' ') + "AB      .ZIP" + std::string(30, ' '));
}

// One pair and the expected verdict. Smart rows carry a length of 0 because NeighboursMatch works
// it out from the previous record.
struct PairCase {
  const char* what;
  bool smart;
  std::int16_t match_length;  // fixed mode only
  std::string previous;
  std::string current;
  bool match;
};

TEST(NeighboursMatchTest, BothModes) {
  // In smart mode the run ends before the first character, from position 2 on, that is neither a
  // capital nor a blank. FOO2 gives a run of 3: FOO3 agrees and goes on with a digit, so it pairs,
  // while FOOBAR agrees as far but goes on with a capital. FOO.ZIP is padded to eight before its
  // dot, so its run is 8 and the blanks are compared too, which is why FOO2 fails against it.
  const PairCase cases[] = {
      {"smart: same run, each followed by a digit", true, 0, Rec("FOO2.ZIP"), Rec("FOO3.ZIP"),
       true},
      {"smart: run of FOO.ZIP reaches the dot", true, 0, Rec("FOO.ZIP"), Rec("FOO2.ZIP"), false},
      {"smart: second name goes on with a letter", true, 0, Rec("FOO2.ZIP"), Rec("FOOBAR.ZIP"),
       false},
      {"smart: only the extension differs", true, 0, Rec("FOO.ZIP"), Rec("FOO.ARJ"), true},
      {"smart: second character ends the run at 1", true, 0, Rec("A1.ZIP"), Rec("A1.ARJ"), false},
      {"smart: first character is never examined", true, 0, Rec("4DOS.ZIP"), Rec("4DOS.ARJ"), true},
      {"smart: lower case ends the run", true, 0, Rec("FOOb.ZIP"), Rec("FOOc.ZIP"), true},
      {"smart: lower case is no capital", true, 0, Rec("FOOb.ZIP"), Rec("FOOB.ZIP"), false},
      {"smart: case-sensitive comparison", true, 0, Rec("FOO1.ZIP"), Rec("Foo1.ZIP"), false},
      {"smart: hyphen ends the run", true, 0, Rec("PK-1.ZIP"), Rec("PK-2.ZIP"), true},
      {"smart: scan reaches position 13", true, 0, "ABCDEFGH IJK1" + std::string(20, ' '),
       "ABCDEFGH IJK2" + std::string(20, ' '), true},
      {"smart: blank previous", true, 0, kBlankRecord, Rec("FOO.ZIP"), false},
      {"smart: blank current", true, 0, Rec("FOO.ZIP"), kBlankRecord, false},
      {"fixed 4: padding is compared", false, 4, Rec("AB.ZIP"), Rec("ABC.ZIP"), false},
      {"fixed 4: first four agree", false, 4, Rec("ABCD1.ZIP"), Rec("ABCD2.ZIP"), true},
      {"fixed 2: two agree", false, 2, Rec("ABX.ZIP"), Rec("ABY.ZIP"), true},
      {"fixed 8: eighth differs", false, 8, Rec("ABCDEFG1.ZIP"), Rec("ABCDEFG2.ZIP"), false},
      {"fixed 8: whole base agrees", false, 8, Rec("ABCDEFGH.ZIP"), Rec("ABCDEFGH.ARJ"), true},
      {"fixed 3: case-sensitive", false, 3, Rec("abc.ZIP"), Rec("ABC.ZIP"), false},
      {"fixed: two blank records are never paired", false, 4, kBlankRecord, kBlankRecord, false},
      {"fixed: 1 compares nothing", false, 1, Rec("AB.ZIP"), Rec("AB.ZIP"), false},
      {"fixed: 14 is beyond the name", false, 14, Rec("AB.ZIP"), Rec("AB.ZIP"), false},
  };
  for (const auto& c : cases) {
    // A fresh state for each row, since smart mode overwrites MatchLength.
    RunState state;
    state.SmartMode = c.smart;
    state.MatchLength = c.match_length;
    EXPECT_EQ(NeighboursMatch(state, c.previous, c.current), c.match) << c.what;
  }
}

// Fixed mode at every length it compares, with the names differing at each
// position of the record's first fourteen and agreeing throughout: a pair
// only where the difference lies past the length. A short current record
// agrees only where the length reaches no further than it.
TEST(NeighboursMatchTest, FixedModeComparesExactlyTheFirstLengthCharacters) {
  const std::string base = Rec("ABCDEFGH.ZIP");
  // 2 and 13 are the shortest and longest lengths that compare anything; the table above has 1 and
  // 14 as refusals.
  for (std::int16_t length = 2; length <= 13; ++length) {
    SCOPED_TRACE(length);
    RunState state;
    state.MatchLength = length;
    EXPECT_TRUE(NeighboursMatch(state, base, base));
    for (std::size_t at = 0; at < 14; ++at) {
      std::string other = base;
      // The second choice keeps the changed character different even where the base already holds
      // a Q.
      other[at] = other[at] == 'Q' ? 'R' : 'Q';
      // `at` counts from 0: with length 4, a change at index 3 hits the fourth character and
      // breaks the pair, one at index 4 does not.
      EXPECT_EQ(NeighboursMatch(state, base, other), at >= static_cast<std::size_t>(length))
          << "differing at " << at;
    }
    for (std::size_t size = 1; size < 14; ++size) {
      // A missing character counts as a difference: with length 4, a current record of 4
      // characters still pairs and one of 3 does not.
      EXPECT_EQ(NeighboursMatch(state, base, base.substr(0, size)),
                size >= static_cast<std::size_t>(length))
          << "current of " << size << " characters";
    }
  }
}

TEST(NeighboursMatchTest, SmartModeSetsMatchLengthFromThePreviousName) {
  static const struct {
    const char* previous;
    std::int16_t match_length;
  } cases[] = {
      {"FOO2.ZIP", 3}, {"FOO.ZIP", 8},  // stops at the dot, position 9
      {"A1.ZIP", 1},   {"4DOS.ZIP", 8}, {"PKZ204G.EXE", 3},
  };
  for (const auto& c : cases) {
    RunState state;
    state.SmartMode = true;
    state.MatchLength = 5;
    // ZZZ.ZZZ pairs with none of these names, so the length must be stored even when the answer is
    // no. The 5 set before is no row's result, so a row passes only if it was overwritten.
    NeighboursMatch(state, Rec(c.previous), Rec("ZZZ.ZZZ"));
    EXPECT_EQ(state.MatchLength, c.match_length) << c.previous;
  }
}

TEST(NeighboursMatchTest, SmartModeScansUpToPositionThirteen) {
  RunState state;
  state.SmartMode = true;
  // The blank at position 9 does not end the run; the digit at 13, the last position scanned,
  // does, which leaves 12.
  const std::string name = "ABCDEFGH IJK1" + std::string(20, ' ');
  NeighboursMatch(state, name, name);
  EXPECT_EQ(state.MatchLength, 12);
}

TEST(NeighboursMatchTest, SmartModeAllTwelveLettersLeavesMatchLengthZero) {
  RunState state;
  state.SmartMode = true;
  state.MatchLength = 5;
  // Nothing up to position 13 ends the run, so no length is found: the old 5 becomes 0 and even
  // identical records do not pair.
  const std::string letters = "ABCDEFGH IJKLM" + std::string(19, ' ');
  EXPECT_FALSE(NeighboursMatch(state, letters, letters));
  EXPECT_EQ(state.MatchLength, 0);
}

TEST(NeighboursMatchTest, FixedModeLeavesMatchLengthAlone) {
  RunState state;
  state.MatchLength = 4;
  // AB1 and AB2 differ at the third character, so the length must survive a failed comparison as
  // well.
  NeighboursMatch(state, Rec("AB1.ZIP"), Rec("AB2.ZIP"));
  EXPECT_EQ(state.MatchLength, 4);
}

// Gives each test an empty store, a fixed-mode state of length 5 and a report file in memory.
class ReportTest : public ::testing::Test {
 protected:
  static constexpr std::int16_t kCapacity = 100;

  void SetUp() override {
    // A fatal check, so that a failed allocation ends the test before its body appends to the
    // store.
    ASSERT_EQ(store_.StoreAllocate(kStoreNumber, 64 * 1024, kCapacity), 0);
    state_.BbsName = "The Twin Peaks BBS";  // 18 characters: 31 spaces
    state_.MatchLength = 5;
  }

  // List order is store order, and WriteReport compares neighbours in that order, so the order
  // decides the pairs.
  void Append(const std::vector<std::string>& records) {
    for (const auto& r : records) AppendRecord(state_, store_, r);
  }

  // Fits only the settings made in SetUp; a test that changes the mode or the length builds its
  // own header.
  std::string FixedHeader() const {
    return Header(std::string(31, ' ') + "The Twin Peaks BBS", kFixed5Title);
  }

  // Must be declared before store_, which is constructed from it and has to be destroyed first.
  HeapBlockMemory memory_;
  RecordStore store_{memory_};
  RunState state_;
  MemoryReportFile file_;
};

TEST_F(ReportTest, HeaderIsByteExact) {
  // The name is centred as (80 - length) / 2, rounded down: 18 characters give 31 blanks, 7 give
  // 36, 1 gives 39. An empty name still gives a line of 40 blanks.
  static const struct {
    const char* bbs_name;
    bool smart;
    std::int16_t match_length;
    std::string line2;
    std::string line4;
  } cases[] = {
      {"The Twin Peaks BBS", false, 5, std::string(31, ' ') + "The Twin Peaks BBS", kFixed5Title},
      {"Odd BBS", false, 5, std::string(36, ' ') + "Odd BBS", kFixed5Title},
      {"", false, 5, std::string(40, ' '), kFixed5Title},
      {"123456789012345678901234567890", true, 0,
       std::string(25, ' ') + "123456789012345678901234567890", kSmartTitle},
      {"Odd BBS", true, 0, std::string(36, ' ') + "Odd BBS", kSmartTitle},
      {"X", false, 2, std::string(39, ' ') + "X",
       std::string(19, ' ') + "Listing of files where 2 characters match"},
      {"X", false, 8, std::string(39, ' ') + "X",
       std::string(19, ' ') + "Listing of files where 8 characters match"},
  };
  for (const auto& c : cases) {
    RunState state;
    state.BbsName = c.bbs_name;
    state.SmartMode = c.smart;
    state.MatchLength = c.match_length;
    MemoryReportFile file;
    // The fixture's store is still empty, so the header is the whole report.
    WriteReport(state, store_, file);
    EXPECT_EQ(file.Name(), "TWINSCAN.RPT");
    EXPECT_EQ(file.Contents(), Header(c.line2, c.line4)) << '"' << c.bbs_name << '"';
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(ReportTest, ZeroOrOneRecordGivesTheHeaderOnly) {
  WriteReport(state_, store_, file_);
  EXPECT_EQ(file_.Contents(), FixedHeader());

  // A single record has no neighbour to be compared with.
  Append({Rec("ABCDE1.ZIP")});
  MemoryReportFile one;
  WriteReport(state_, store_, one);
  EXPECT_EQ(one.Contents(), FixedHeader());
}

TEST_F(ReportTest, WritesEachMatchingPairWithAnEmptyLine) {
  // With length 4 the padding counts: "AB  ", "ABC " and "ABCD" all differ, so only the last two
  // records pair.
  state_.MatchLength = 4;
  const std::string ab = Rec("AB.ZIP");
  const std::string abc = Rec("ABC.ZIP");
  const std::string abcd1 = Rec("ABCD1.ZIP", "03/01/94", "1,024", 7);
  const std::string abcd2 = Rec("ABCD2.ZIP", "03/02/94", "2,048", 7);
  Append({ab, abc, abcd1, abcd2});
  WriteReport(state_, store_, file_);
  EXPECT_EQ(file_.Contents(),
            Header(std::string(31, ' ') + "The Twin Peaks BBS",
                   std::string(19, ' ') + "Listing of files where 4 characters match") +
                Lines({"                  ABCD1   .ZIP  03/01/94     1,024         7",
                       "                  ABCD2   .ZIP  03/02/94     2,048         7", ""}));
}

// Through the host's file with buffers about the size of a pair's three
// lines (made in the buffer when they fit it, else written one by one), the
// report is the same as through the in-memory file, and each host write
// ends at a line end. The pairs run in two chains, a record that matches
// neither between them: a pair whose first line is the line before it in
// the buffer starts each chain afresh and follows on across a flush.
TEST_F(ReportTest, PairsMadeInTheFilesBufferGiveTheSameReportAtEveryBufferSize) {
  std::vector<std::string> records;
  // All names but the one at 6 share TWINS, the five characters compared: records 0 to 5 give five
  // pairs and 7 to 11 four.
  for (int k = 0; k < 12; ++k) {
    const std::string name = k == 6 ? "OTHER.ZIP" : "TWINS" + std::to_string(k % 4) + ".ZIP";
    records.push_back(Rec(name, "03/01/94", std::to_string(100 + k), 1 + k));
  }
  Append(records);
  WriteReport(state_, store_, file_);
  const std::string expected = file_.Contents();
  // A pair takes 62 + 62 + 2 = 126 bytes, so the nine pairs add 1134 bytes, well above the 630
  // asked for.
  ASSERT_GT(expected.size(), FixedHeader().size() + 5 * std::size_t{126}) << "several pairs";
  // 62 is one record line with its end and 126 a whole pair; the sizes one byte to either side
  // test the limits. 1 holds no line at all, 4096 more than the whole report.
  for (const std::size_t buffer_size : {1U, 61U, 62U, 64U, 125U, 126U, 127U, 190U, 253U, 4096U}) {
    SCOPED_TRACE(buffer_size);
    MemoryFs memory;
    // The report is created under its bare name, so this directory is what places it at
    // /TWINSCAN.RPT.
    memory.SetCurrentDirectory("/");
    RecordedWrites fs(memory);
    HostReportFile file(fs, buffer_size);
    // A copy, so that each buffer size starts from the same state.
    RunState state = state_;
    WriteReport(state, store_, file);
    const int fd = memory.Open("/TWINSCAN.RPT", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    // The spare byte makes a file longer than expected show up as a difference.
    std::string contents(expected.size() + 1, '\0');
    const std::int64_t n = memory.Read(fd, contents.data(), contents.size());
    memory.Close(fd);
    // A failed read returns a negative count; taken as 0, it fails the comparison instead of
    // becoming a huge length.
    EXPECT_EQ(contents.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(n, 0))), expected);
    std::size_t at = 0;
    // The running total is the offset at which each write ends in the report; at the end it must
    // equal the full size, so no byte was sent twice.
    for (const std::size_t size : fs.sizes) {
      at += size;
      EXPECT_EQ(expected.substr(at - 2, 2), "\r\n") << "a write ends inside a line at " << at;
    }
    EXPECT_EQ(at, expected.size());
  }
}

TEST_F(ReportTest, SmartModeReportsOnlyTwins) {
  state_.SmartMode = true;
  // The A1 records are identical but their run is only 1, too short to compare. FOO.ZIP fails
  // against FOO2, and FOO3 against FOOBAR, which leaves two pairs.
  const std::vector<std::string> records = {Rec("A1.ZIP"),    Rec("A1.ZIP"),   Rec("FOO.ARJ"),
                                            Rec("FOO.ZIP"),   Rec("FOO2.ZIP"), Rec("FOO3.ZIP"),
                                            Rec("FOOBAR.ZIP")};
  Append(records);
  WriteReport(state_, store_, file_);
  EXPECT_EQ(file_.Contents(), Header(std::string(31, ' ') + "The Twin Peaks BBS", kSmartTitle) +
                                  Lines({ReportLine(records[2]), ReportLine(records[3]), "",
                                         ReportLine(records[4]), ReportLine(records[5]), ""}));
}

TEST_F(ReportTest, ThreeMatchingNeighboursArePairedTwice) {
  const std::string a = Rec("ABCDE1.ZIP");
  const std::string b = Rec("ABCDE2.ZIP");
  const std::string c = Rec("ABCDE3.ZIP");
  // Each record is compared with the one before it, so b closes the first pair and opens the
  // second and is written twice.
  Append({a, b, c});
  WriteReport(state_, store_, file_);
  EXPECT_EQ(file_.Contents(), FixedHeader() + Lines({ReportLine(a), ReportLine(b), "",
                                                     ReportLine(b), ReportLine(c), ""}));
}

TEST_F(ReportTest, BlankRecordIsNeverPairedAndStopsTheNextComparison) {
  const std::string a = Rec("ABCDE1.ZIP");
  // The two named records agree in five characters, but only direct neighbours are compared and a
  // blank one lies between them.
  Append({kBlankRecord, kBlankRecord, a, kBlankRecord, Rec("ABCDE2.ZIP")});
  WriteReport(state_, store_, file_);
  EXPECT_EQ(file_.Contents(), FixedHeader());
}

TEST_F(ReportTest, CreateFailureThrowsItsNumberAndWritesNothing) {
  file_.FailCreate(EACCES);
  Append({Rec("ABCDE1.ZIP"), Rec("ABCDE2.ZIP")});
  try {
    WriteReport(state_, store_, file_);
    FAIL() << "WriteReport returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.ErrorNumber(), 70);
    EXPECT_EQ(e.HostDetail(), "TWINSCAN.RPT (memory): Permission denied");
  }
  EXPECT_EQ(file_.WriteCalls(), 0);
  EXPECT_EQ(file_.Contents(), "");
}

// Text unlike any new report, so that an earlier report left alone can be told from one replaced.
const std::string kEarlierReport = "the report of an earlier run\r\n";

TEST_F(ReportTest, FailingWriteKeepsExactlyTheLinesBeforeItAndTheEarlierReport) {
  const std::string a = Rec("ABCDE1.ZIP");
  const std::string b = Rec("ABCDE2.ZIP");
  Append({a, b});
  // Every line of the finished report, in the order written.
  const std::vector<std::string> lines = {
      std::string(79, '='),
      std::string(31, ' ') + "The Twin Peaks BBS",
      " ",
      kFixed5Title,
      std::string(79, '-'),
      "                   File Name      Date         Size     Area",
      std::string(79, '='),
      ReportLine(a),
      ReportLine(b),
      ""};
  // Writes 1 to 7 are the header, 8 and 9 the pair's records and 10 its empty line. A file too
  // large counts as a full disk, 61, and a read-only disk as a refusal, 70.
  static const struct {
    int failing_write;
    int host_errno;
    std::int16_t number;
  } cases[] = {
      {1, ENOSPC, 61}, {2, EIO, 57},    {4, EFBIG, 61},  {7, ENOSPC, 61},
      {8, ENOSPC, 61}, {9, ENOSPC, 61}, {10, EROFS, 70},
  };
  for (const auto& c : cases) {
    // The failing line itself is not kept: a failure at write 8 leaves the seven header lines.
    const std::vector<std::string> kept(lines.begin(), lines.begin() + (c.failing_write - 1));
    MemoryReportFile file;
    file.SetEarlierReport(kEarlierReport);
    file.FailWrite(c.failing_write, c.host_errno);
    try {
      WriteReport(state_, store_, file);
      ADD_FAILURE() << "write " << c.failing_write << " did not fail";
    } catch (const RunError& e) {
      EXPECT_EQ(e.ErrorNumber(), c.number) << "write " << c.failing_write;
      EXPECT_EQ(e.HostDetail(), file.LastFailure());
    }
    EXPECT_EQ(file.Written(), Lines(kept)) << "write " << c.failing_write;
    EXPECT_EQ(file.WriteCalls(), c.failing_write) << "nothing written after the failure";
    EXPECT_FALSE(file.IsOpen()) << "the failed file was given up";
    EXPECT_EQ(file.Contents(), kEarlierReport) << "the earlier report stays";
  }
}

TEST_F(ReportTest, CloseFailureThrowsWithTheReportComplete) {
  const std::string a = Rec("ABCDE1.ZIP");
  const std::string b = Rec("ABCDE2.ZIP");
  Append({a, b});
  file_.SetEarlierReport(kEarlierReport);
  // Finish comes after the last line, so all the bytes are written, yet the failure must keep the
  // report from being committed.
  file_.FailFinish(ENOSPC);
  try {
    WriteReport(state_, store_, file_);
    FAIL() << "WriteReport returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.ErrorNumber(), 61);
  }
  EXPECT_EQ(file_.Written(), FixedHeader() + Lines({ReportLine(a), ReportLine(b), ""}));
  EXPECT_EQ(file_.FinishCalls(), 1);
  EXPECT_EQ(file_.Contents(), kEarlierReport) << "a report not closed is not put in place";
}

TEST_F(ReportTest, StoreGetFailureEndsWithTheElementAfterThePairsSoFar) {
  HeapBlockMemory memory;
  RecordStore small(memory);
  // Room for two records only, in a store of its own; the fixture's state still does the counting.
  ASSERT_EQ(small.StoreAllocate(kStoreNumber, 4096, 2), 0);
  const std::string a = Rec("ABCDE1.ZIP");
  const std::string b = Rec("ABCDE2.ZIP");
  AppendRecord(state_, small, a);
  AppendRecord(state_, small, b);
  // A count above what the store holds: slot 3 is beyond it.
  state_.RecordCount = 3;
  // The pair in slots 1 and 2 is written before slot 3 is fetched, so it is in the file when the
  // error comes.
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { WriteReport(state_, small, file_); }, "WriteReport returned");
  if (e) {
    EXPECT_EQ(e->Code(), 8);
    EXPECT_EQ(e->Element(), 3);
  }
  EXPECT_EQ(file_.Written(), FixedHeader() + Lines({ReportLine(a), ReportLine(b), ""}));
  // A failed write closes the file itself; a store error never reaches the file, so it is still
  // open here.
  EXPECT_TRUE(file_.IsOpen()) << "the shutdown gives it up";
  EXPECT_FALSE(file_.HasReport()) << "nothing was put in place";
}

}  // namespace
}  // namespace twinscan
