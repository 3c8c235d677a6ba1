// The group report end to end: --groups in each mode, --fold-case, -r, the
// marks and the bytes to win back worked out by hand, and the CSV and JSON
// columns of a group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

// Two days a year apart are enough here: the rule for the file to keep looks at the date first, so
// a kNew file wins over a kOld one whatever their sizes, and only files of the same day go on to
// size and area.
const std::uint16_t kOld = DayNumberOf(1993, 1, 10);
const std::uint16_t kNew = DayNumberOf(1994, 2, 18);

// The names of the body's lines, a group a vector.
std::vector<std::vector<std::string>> Groups(const std::string& report) {
  // Starts with one open group so that the first name has somewhere to go. An empty body leaves
  // that group empty, and it is dropped at the end, giving no groups at all.
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& line : ReportBody(report)) {
    if (line.empty()) {
      groups.emplace_back();
    } else {
      // Column 18 is where the name starts: a 15-character win-back field and three spaces come
      // before it. The 12 characters are the padded form, eight for the name, the dot and three
      // for the extension, so PKZ110.EXE reads as "PKZ110  .EXE". A line shorter than 18
      // characters would make substr throw.
      groups.back().push_back(line.substr(18, 12));
    }
  }
  // The blank line that ends the last group has opened one more, which must go or each expected
  // list would need an empty tail. Only one is removed, so a doubled blank line would still show
  // up as an empty group.
  if (groups.back().empty()) groups.pop_back();
  return groups;
}

class GroupsTest : public ::testing::Test {
 protected:
  // Writes the setup and the file list anew on each call, so a test may run the program several
  // times and bbs_.Report() is then read after the latest run. Both writers are given the same 4
  // and must stay in step.
  ProcessResult Run(const std::vector<FileEntry>& entries, std::vector<std::string> args) {
    bbs_.WriteMakewild(SetupFile(4));
    bbs_.WriteAllFiles(Files(4, entries));
    args.insert(args.begin(), {"-b", "-q"});
    return bbs_.Run("", args);
  }
  // GoogleTest builds a new fixture for each test, so this is shared by the runs within one test
  // but not between tests.
  Bbs bbs_;
};

TEST_F(GroupsTest, SmartModeGroupsMeetAcrossTheNameThatBreaksTheirChain) {
  // DOOMED sorts between DOOM1_2 and DOOM_2: the pairs never compare the two
  // releases, the group holds both.
  const std::vector<FileEntry> files = {Entry("DOOM1_2.ZIP", 2389011, kOld, 6),
                                        Entry("DOOMED.ZIP", 5000, kOld, 6),
                                        Entry("DOOM_2.ZIP", 2400000, kNew, 6)};
  ProcessResult r = Run(files, {"-s"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ReportBody(bbs_.Report()).empty()) << "no neighbours match";
  r = Run(files, {"-s", "-g"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Groups(bbs_.Report()),
            (std::vector<std::vector<std::string>>{{"DOOM1_2 .ZIP", "DOOM_2  .ZIP"}}))
      << bbs_.Report();
  EXPECT_NE(bbs_.Report().find("Groups of files whose leading non-numeric characters agree"),
            std::string::npos);
}

TEST_F(GroupsTest, FoldCaseMeetsNamesOfAnotherCaseInPairsAndGroups) {
  // In byte order W (0x57) comes before Z (0x5A) and w (0x77) after both, so ZZTOP.ZIP stands
  // between the two spellings until case is folded.
  const std::vector<FileEntry> files = {Entry("WCMENU.ZIP", 1000, kOld, 1),
                                        Entry("ZZTOP.ZIP", 10, kOld, 1),
                                        Entry("wcmenu.zip", 1000, kNew, 2)};
  ProcessResult r = Run(files, {"-n", "6"});
  EXPECT_TRUE(ReportBody(bbs_.Report()).empty()) << "lower case sorts after every capital";
  r = Run(files, {"-n", "6", "--fold-case"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Groups(bbs_.Report()),
            (std::vector<std::vector<std::string>>{{"WCMENU  .ZIP", "wcmenu  .zip"}}))
      << "shown as they are stored";
  EXPECT_NE(bbs_.Report().find("Listing of files where 6 characters match, case-blind"),
            std::string::npos);
  r = Run(files, {"-n", "6", "--fold-case", "-g", "--csv=g.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The key column holds the folded WCMENU in both rows while the name column keeps the stored
  // case. The second row has keep 1 because its date is later.
  EXPECT_EQ(ReadFile(bbs_.dir() / "g.csv"),
            "group,name,date,size,area,key,kind,keep\r\n"
            "1,WCMENU.ZIP,1993-01-10,1000,1,WCMENU,copy,0\r\n"
            "1,wcmenu.zip,1994-02-18,1000,2,WCMENU,copy,1\r\n");
}

TEST_F(GroupsTest, FixedModeGroupsAndTheirMarksAndBytesWorkedOutByHand) {
  // PKZ204G.EXE twice (one file uploaded again to another area), its .ZIP,
  // and an older release: at -n 3 one group of four.
  const std::vector<FileEntry> files = {
      Entry("PKZ110.EXE", 99133, kOld, 1), Entry("PKZ204G.EXE", 202574, kNew, 12),
      Entry("PKZ204G.EXE", 202574, kNew, 3), Entry("PKZ204G.ZIP", 190000, kNew, 12),
      Entry("QMODEM45.ZIP", 450000, kNew, 6)};
  const ProcessResult r = Run(files, {"-n", "3", "-g", "--csv=g.csv", "--json=g.json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Kept: the newest (three of 02/18/94), then the largest (the two
  // .EXEs), then the lowest area: PKZ204G.EXE in area 3. To win back: the
  // other three, 99,133 + 202,574 + 190,000 = 491,707; of them the kept
  // file's copy alone, 202,574.
  const std::vector<std::string> body = ReportBody(bbs_.Report());
  // Four files and the blank line that closes the group. QMODEM45.ZIP shares its first three
  // characters with no other file, so it gets no line.
  ASSERT_EQ(body.size(), 5u) << bbs_.Report();
  // The win-back column carries the group's two totals on its first two lines, whichever files
  // stand there: everything but the kept file first, then the copies alone. They are not the sizes
  // of the files beside them.
  EXPECT_EQ(body[0], "        491,707   PKZ110  .EXE  01/10/93    99,133         1  V");
  EXPECT_EQ(body[1], "        202,574   PKZ204G .EXE  02/18/94   202,574         3  CK");
  EXPECT_EQ(body[2], "                  PKZ204G .EXE  02/18/94   202,574        12  C");
  EXPECT_EQ(body[3], "                  PKZ204G .ZIP  02/18/94   190,000        12  F");
  EXPECT_EQ(body[4], "");
  EXPECT_NE(
      bbs_.Report().find("       Win back    File Name      Date         Size     Area  Mark"),
      std::string::npos);
  // The whole file is compared, so a stray row for QMODEM45.ZIP would fail too. The kept file has
  // kind copy as well as keep 1, matching its CK mark.
  EXPECT_EQ(ReadFile(bbs_.dir() / "g.csv"),
            "group,name,date,size,area,key,kind,keep\r\n"
            "1,PKZ110.EXE,1993-01-10,99133,1,PKZ,version,0\r\n"
            "1,PKZ204G.EXE,1994-02-18,202574,3,PKZ,copy,1\r\n"
            "1,PKZ204G.EXE,1994-02-18,202574,12,PKZ,copy,0\r\n"
            "1,PKZ204G.ZIP,1994-02-18,190000,12,PKZ,format,0\r\n");
  const std::string json = ReadFile(bbs_.dir() / "g.json");
  // The search text pins the order of the two fields and the lack of spaces between them, as well
  // as the sums.
  EXPECT_NE(json.find("\"win_back\":491707,\"copies_win_back\":202574"), std::string::npos) << json;
}

TEST_F(GroupsTest, ReleasesGroupTheVersionsOfAProgramAndKeepOthersApart) {
  // The two GIF2 names share a start and a digit but go on with different letters, so they must
  // not form a group. The sizes all differ, so no match can come from equal sizes.
  const std::vector<FileEntry> files = {
      Entry("PKZ110.EXE", 1, kOld, 1),  Entry("PKZ193A.EXE", 2, kOld, 1),
      Entry("PKZ204G.EXE", 3, kNew, 1), Entry("GIF2BMP.ZIP", 4, kOld, 2),
      Entry("GIF2PCX.ZIP", 5, kOld, 2), Entry("WOLF3D.ZIP", 6, kOld, 3),
      Entry("wolf3d14.zip", 7, kNew, 3)};
  const ProcessResult r = Run(files, {"-r", "-m"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Groups(bbs_.Report()),
            (std::vector<std::vector<std::string>>{{"PKZ110  .EXE", "PKZ193A .EXE", "PKZ204G .EXE"},
                                                   {"WOLF3D  .ZIP", "wolf3d14.zip"}}))
      << bbs_.Report();
  // Pairs are counted within a group as every two files, not just neighbours: three PKZ files give
  // 3 and two WOLF3D files give 1, which makes 4. Counting neighbours would give 2 + 1 = 3.
  EXPECT_NE(r.out.find("4 pairs in 2 groups listed"), std::string::npos) << r.out;
  const ProcessResult both = Run(files, {"-r", "-s"});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_NE(both.err.find("cannot be used together"), std::string::npos) << both.err;
}

TEST_F(GroupsTest, AReportWithoutTheOptionsIsTheOneItAlwaysWas) {
  const std::vector<FileEntry> files = {Entry("PKZ110.EXE", 1, kOld, 1),
                                        Entry("PKZ204G.EXE", 3, kNew, 1)};
  ASSERT_EQ(Run(files, {"-n", "3"}).exit_status, 0);
  // Compares the full report byte for byte, so a win-back column, a mark or a changed heading
  // leaking into the plain listing would fail here.
  EXPECT_EQ(bbs_.Report(), Header("DEMO BBS", "Listing of files where 3 characters match") +
                               ReportLineFor("PKZ110  .EXE", "01/10/93", "       1", "    1") +
                               ReportLineFor("PKZ204G .EXE", "02/18/94", "       3", "    1") +
                               "\r\n");
}

}  // namespace
}  // namespace twinscan::e2e
