/*
 * Checks the CSV list at three levels: the text of single rows, the table of exact values, and
 * whole lists that WriteReport drives beside a report. The fixture puts records in a store and
 * their exact values in a table, and in-memory report files catch both outputs, so that their
 * bytes can be compared. Day numbers count from 0 for 1900-01-01, and many records carry a printed
 * date that differs from their day number, which shows which of the two the list uses.
 */
#include "report/csv_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/report_testing.h"
#include "run/file_record.h"
#include "run/run_errors.h"
#include "run/run_testing.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {
namespace {

// The bytes of a whole list: the header row, then the given rows, each with the CR LF that Row
// leaves out.
std::string Rows(const std::vector<std::string>& rows) {
  std::string bytes = "group,name,date,size,area\r\n";
  for (const std::string& row : rows) bytes += row + "\r\n";
  return bytes;
}

// Date and size come from the exact values, not from the text: the first record says 02/01/93, but
// its day 34000 comes out as 1993-02-02. Day 36524 is 2000-01-01, and 65535 leaves the field
// empty.
TEST(CsvRowTest, EachColumnAsAScriptReadsIt) {
  static const struct {
    const char* what;
    std::string record;
    ExactValues values;
    const char* row;
  } cases[] = {
      {"name and extension",
       Rec("PKZ204G.EXE", "02/01/93", "202,574", 12),
       {202574, 34000},
       "1,PKZ204G.EXE,1993-02-02,202574,12"},
      {"no extension, no dot", Rec("README"), {0, 34000}, "1,README,1993-02-02,0,1"},
      {"dots after the first stay in the extension",
       Rec("A.B.C"),
       {1, 0},
       "1,A.B.C,1900-01-01,1,1"},
      {"a name that starts with its dot",
       ".PROFILE.   04/15/93  12,345    1",
       {1, 0},
       "1,.PROFILE,1900-01-01,1,1"},
      {"a blank inside the name stays", Rec("MY FILE.TXT"), {1, 0}, "1,MY FILE.TXT,1900-01-01,1,1"},
      {"the day nobody knows", Rec("NODATE.ZIP", "00/00/00"), {5, 65535}, "1,NODATE.ZIP,,5,1"},
      {"the same two digits a century on",
       Rec("Y2K.TXT", "01/01/00"),
       {9, 36524},
       "1,Y2K.TXT,2000-01-01,9,1"},
      {"a size the column rounds",
       Rec("BIG.ISO", "04/15/93", "120564K", 3),
       {123456789, 34000},
       "1,BIG.ISO,1993-02-02,123456789,3"},
      {"a size too long for commas",
       Rec("DOOM12.ZIP", "02/17/94", "2389011", 6),
       {2389011, 34000},
       "1,DOOM12.ZIP,1993-02-02,2389011,6"},
      {"a damaged, negative size",
       Rec("BAD.DAT", "04/15/93", "-5", 1),
       {-5, 34000},
       "1,BAD.DAT,1993-02-02,-5,1"},
      {"the largest area",
       Rec("X.ZIP", "04/15/93", "1", 32760),
       {1, 0},
       "1,X.ZIP,1900-01-01,1,32760"},
      {"a comma in the name is quoted", Rec("A,B.ZIP"), {1, 0}, "1,\"A,B.ZIP\",1900-01-01,1,1"},
      {"a quote in the name is doubled",
       Rec("SAY\"HI.TXT"),
       {1, 0},
       "1,\"SAY\"\"HI.TXT\",1900-01-01,1,1"},
      {"bytes of code page 437 as their glyphs in UTF-8",
       Rec("CAF\x82.TXT"),
       {1, 0},
       "1,CAF\xC3\xA9.TXT,1900-01-01,1,1"},
      {"a control byte's glyph, never the control",
       Rec("A\x01.TXT"),
       {1, 0},
       "1,A\xE2\x98\xBA.TXT,1900-01-01,1,1"},
      {"an empty name text", Rec(""), {1, 0}, "1,,1900-01-01,1,1"},
  };
  // Row is static and needs no file, table or earlier pair, so the group number is simply passed
  // in.
  for (const auto& c : cases) {
    EXPECT_EQ(CsvList::Row(1, c.record, c.values), c.row) << c.what;
  }
  EXPECT_EQ(CsvList::Row(12, Rec("A.B"), {1, 0}), "12,A.B,1900-01-01,1,1");
  // --csv-charset=cp437: the bytes as the database holds them.
  EXPECT_EQ(CsvList::Row(1, Rec("CAF\x82.TXT"), {1, 0}, CsvCharset::kCp437),
            "1,CAF\x82.TXT,1900-01-01,1,1");
}

TEST(ExactValueTableTest, EachValueIsTakenOnceAndIdenticalTextsInOrder) {
  ExactValueTable table;
  const std::string twin = Rec("TWIN.ZIP", "01/01/00");
  // One text gets three values, added out of order and with another text in between.
  table.Add(twin, {300, 36524});
  table.Add(Rec("OTHER.ZIP"), {1, 2});
  table.Add(twin, {300, 0});
  table.Add(twin, {100, 36524});
  // Day 0 comes first although a smaller size is waiting; the two values of day 36524 are then
  // told apart by size, 100 before 300.
  EXPECT_EQ(table.Take(twin), (ExactValues{300, 0}));
  EXPECT_EQ(table.Take(twin), (ExactValues{100, 36524}));
  EXPECT_EQ(table.Take(twin), (ExactValues{300, 36524}));
  EXPECT_THROW(table.Take(twin), std::logic_error) << "all three are gone";
  EXPECT_THROW(table.Take(Rec("NEVER.ADD")), std::logic_error);
  // Using up one text, or asking for one that was never added, leaves the values of the others
  // alone.
  EXPECT_EQ(table.Take(Rec("OTHER.ZIP")), (ExactValues{1, 2}));
}

class CsvListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(store_.StoreAllocate(kStoreNumber, 64 * 1024, 100), 0);
    state_.BbsName = "CSV BBS";
    // Names match here when their first five characters agree: ABCDE1 and ABCDE2 do, ABCDE2 and
    // ABCDX1 do not.
    state_.MatchLength = 5;
  }

  // Records in sorted order, each with its exact values beside the store.
  void Append(const std::vector<std::pair<std::string, ExactValues>>& records) {
    // The table is filled in step with the store, because a listed record without a value would
    // make Take throw.
    for (const auto& [record, values] : records) {
      AppendRecord(state_, store_, record);
      values_.Add(record, values);
    }
  }

  // The report as it comes out with no list beside it. WriteReport gets a copy of the state, so
  // whatever it changes there does not reach the run under test.
  std::string ReportWithout() {
    MemoryReportFile plain;
    RunState state = state_;
    WriteReport(state, store_, plain);
    return plain.Contents();
  }

  // The order of declaration counts: store_ is built on memory_, and csv_ keeps references to
  // csv_file_ and values_, so each stands after what it uses.
  HeapBlockMemory memory_;
  RecordStore store_{memory_};
  RunState state_;
  ExactValueTable values_;
  MemoryReportFile report_;
  MemoryReportFile csv_file_;
  CsvList csv_{csv_file_, "dupes.csv", values_};
};

TEST_F(CsvListTest, EachMaximalRunOfMatchingNeighboursIsOneGroup) {
  Append({
      {Rec("ABCDE1.ZIP", "01/02/93", "100"), {100, 33604}},
      {Rec("ABCDE2.ZIP", "01/02/93", "200"), {200, 33604}},
      {Rec("ABCDE3.ZIP", "01/02/93", "300"), {300, 33604}},
      {Rec("LONELY.ZIP"), {7, 33604}},
      {Rec("PKZ204G.EXE", "02/01/93", "202,574", 12), {202574, 34000}},
      {Rec("PKZ204G.ZIP", "02/01/93", "190,000", 12), {190000, 34000}},
      {Rec("ZED.ZIP"), {8, 33604}},
  });
  // This run is given no list, so it takes nothing out of values_ and the run below still finds
  // them all.
  const std::string expected_report = ReportWithout();
  WriteReport(state_, store_, report_, &csv_);
  EXPECT_EQ(csv_file_.Name(), "dupes.csv");
  // Three matching records in a row make two pairs but one group of three rows. LONELY and ZED
  // match no neighbour, so they are absent and use up no group number.
  EXPECT_EQ(csv_file_.Contents(), Rows({
                                      "1,ABCDE1.ZIP,1992-01-03,100,1",
                                      "1,ABCDE2.ZIP,1992-01-03,200,1",
                                      "1,ABCDE3.ZIP,1992-01-03,300,1",
                                      "2,PKZ204G.EXE,1993-02-02,202574,12",
                                      "2,PKZ204G.ZIP,1993-02-02,190000,12",
                                  }));
  EXPECT_FALSE(csv_file_.IsOpen());
  EXPECT_EQ(report_.Contents(), expected_report) << "the report is the same with the list";
}

TEST_F(CsvListTest, ABreakInTheRunStartsTheNextGroup) {
  // A~B, B!~C, C~D: two groups, C starts the second.
  Append({
      {Rec("ABCDE1.ZIP"), {1, 1}},
      {Rec("ABCDE2.ZIP"), {2, 2}},
      {Rec("ABCDX1.ZIP"), {3, 3}},
      {Rec("ABCDX2.ZIP"), {4, 4}},
  });
  // ABCDE2 and ABCDX1 differ in the fifth character. The pair (C, D) comes two places after (A,
  // B), not one, so its n does not follow on and group 2 begins.
  WriteReport(state_, store_, report_, &csv_);
  EXPECT_EQ(csv_file_.Contents(), Rows({
                                      "1,ABCDE1.ZIP,1900-01-02,1,1",
                                      "1,ABCDE2.ZIP,1900-01-03,2,1",
                                      "2,ABCDX1.ZIP,1900-01-04,3,1",
                                      "2,ABCDX2.ZIP,1900-01-05,4,1",
                                  }));
}

TEST_F(CsvListTest, IdenticalRecordsEachGetTheirOwnValues) {
  // 01/01/00 and the same rounded size, a hundred years and a few bytes apart.
  const std::string twin = Rec("TWIN.ISO", "01/01/00", "120564K");
  // The value for 2000 is added first, but equal texts get theirs by ascending day, so the row for
  // 1900 leads.
  Append({{twin, {123456789, 36524}}, {twin, {123456000, 0}}});
  WriteReport(state_, store_, report_, &csv_);
  EXPECT_EQ(csv_file_.Contents(), Rows({
                                      "1,TWIN.ISO,1900-01-01,123456000,1",
                                      "1,TWIN.ISO,2000-01-01,123456789,1",
                                  }));
}

TEST_F(CsvListTest, NoMatchesGiveTheHeaderRowAlone) {
  Append({{Rec("ONE.ZIP"), {1, 1}}, {Rec("TWO.ZIP"), {2, 2}}});
  WriteReport(state_, store_, report_, &csv_);
  // The list is created and given its header even when Pair is never called.
  EXPECT_EQ(csv_file_.Contents(), Rows({}));
}

TEST_F(CsvListTest, SmartModeListsTheSamePairsAsTheReport) {
  state_.SmartMode = true;
  Append({
      {Rec("A1.ZIP"), {1, 1}},
      {Rec("A1.ZIP"), {2, 2}},  // MatchLength 1: never paired
      {Rec("FOO.ARJ"), {3, 3}},
      {Rec("FOO.ZIP"), {4, 4}},
      {Rec("FOO2.ZIP"), {5, 5}},
      {Rec("FOO3.ZIP"), {6, 6}},
      {Rec("FOOBAR.ZIP"), {7, 7}},
  });
  WriteReport(state_, store_, report_, &csv_);
  // FOO.ZIP and FOO2.ZIP stand side by side yet do not pair, so group 2 starts there; FOOBAR.ZIP
  // finds no partner and is left out.
  EXPECT_EQ(csv_file_.Contents(), Rows({
                                      "1,FOO.ARJ,1900-01-04,3,1",
                                      "1,FOO.ZIP,1900-01-05,4,1",
                                      "2,FOO2.ZIP,1900-01-06,5,1",
                                      "2,FOO3.ZIP,1900-01-07,6,1",
                                  }));
}

TEST_F(CsvListTest, TheListsFailuresAreTheReportFilesErrors) {
  enum class Step { kCreate, kWrite, kFinish, kCommit };
  static const struct {
    const char* what;
    Step step;
    // Counted from 1, with the header row as write 1: when write 3 fails, the header and one row
    // are kept, which makes two lines.
    int failing_write;
    int host_errno;
    std::int16_t number;
    std::size_t rows_kept;  // lines written to the list before the failure
  } cases[] = {
      {"create refused", Step::kCreate, 0, EACCES, 70, 0},
      {"header row on a full disk", Step::kWrite, 1, ENOSPC, 61, 0},
      {"second row", Step::kWrite, 3, EIO, 57, 2},
      // After the report is whole: it must not be put in place either.
      {"the list's last bytes on a full disk", Step::kFinish, 0, ENOSPC, 61, 3},
      // The renaming is the last step: the report has its name by then.
      {"the list's name refused", Step::kCommit, 0, EPERM, 70, 3},
  };
  Append({{Rec("ABCDE1.ZIP"), {1, 1}}, {Rec("ABCDE2.ZIP"), {2, 2}}});
  // What the report must hold once the run has got as far as putting it in place.
  const std::string new_report = ReportWithout();
  for (const auto& c : cases) {
    // Each case needs a new table, since rows written in one case use up their values; a used
    // table would throw std::logic_error instead of the RunError expected here.
    ExactValueTable values;
    values.Add(Rec("ABCDE1.ZIP"), {1, 1});
    values.Add(Rec("ABCDE2.ZIP"), {2, 2});
    MemoryReportFile report;
    // With an earlier report there, the contents afterwards tell whether the new one replaced it.
    report.SetEarlierReport("earlier report\r\n");
    MemoryReportFile file;
    // Makes one step of the list's file fail; the report's own file is left to succeed.
    switch (c.step) {
      case Step::kCreate: file.FailCreate(c.host_errno); break;
      case Step::kWrite: file.FailWrite(c.failing_write, c.host_errno); break;
      case Step::kFinish: file.FailFinish(c.host_errno); break;
      case Step::kCommit: file.FailCommit(c.host_errno); break;
    }
    CsvList csv(file, "dupes.csv", values);
    std::string detail;
    try {
      WriteReport(state_, store_, report, &csv);
      ADD_FAILURE() << c.what << ": WriteReport returned";
    } catch (const RunError& e) {
      EXPECT_EQ(e.ErrorNumber(), c.number) << c.what;
      // The message has to name the list, as the error number alone does not tell which of the two
      // files failed.
      EXPECT_NE(e.HostDetail().find("dupes.csv"), std::string::npos) << e.HostDetail();
      detail = e.HostDetail();
    }
    // Each line ends in a single line feed, so this counts whole lines, the header included.
    const std::string& kept = file.Written();
    EXPECT_EQ(static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n')), c.rows_kept)
        << c.what;
    EXPECT_FALSE(file.HasReport()) << c.what << ": an unfinished list is not put in place";
    // The report takes its name before the list does, so a failure in the list's Commit comes too
    // late to hold it back; after a failure in any step before that, the earlier report is still
    // there.
    const bool report_in_place = c.step == Step::kCommit;
    EXPECT_EQ(report.Contents(), report_in_place ? new_report : "earlier report\r\n") << c.what;
    // The message says that the new report is in place in that one case and in no other, so the
    // user is not misled about which file is new.
    EXPECT_EQ(detail.ends_with("; the new TWINSCAN.RPT is in place"), report_in_place)
        << c.what << ": " << detail;
  }
}

}  // namespace
}  // namespace twinscan
