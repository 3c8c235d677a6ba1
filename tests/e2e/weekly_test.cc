// The weekly run end to end: --seen over several runs of a changing BBS,
// --ignore's rules, the area options, --cross-area, -m and -q, each held
// against the report that the same database without the records left out
// gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

const std::uint16_t kDay = DayNumberOf(1994, 3, 1);

// A BBS of families over a few areas.
std::vector<FileEntry> Families() {
  return {
      Entry("PKZ110.EXE", 99133, kDay, 1),    Entry("PKZ193A.EXE", 120000, kDay, 2),
      Entry("PKZ204G.EXE", 202574, kDay, 2),  Entry("ARJ230.EXE", 197113, kDay, 1),
      Entry("ARJ241.EXE", 232449, kDay, 1),   Entry("README.TXT", 1000, kDay, 3),
      Entry("README.DOC", 1200, kDay, 3),     Entry("FILE_ID.DIZ", 300, kDay, 4),
      Entry("FILE_ID.DIZ", 310, kDay, 5),     Entry("TELIX322.ZIP", 333000, kDay, 6),
      Entry("TELIX351.ZIP", 351000, kDay, 7), Entry("QMODEM45.ZIP", 450000, kDay, 6),
  };
}

class WeeklyTest : public ::testing::Test {
 protected:
  void Write(const std::vector<FileEntry>& entries) {
    bbs_.WriteMakewild(SetupFile(4));
    bbs_.WriteAllFiles(Files(4, entries));
  }
  ProcessResult Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"-n", "3", "-b", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return bbs_.Run("", args);
  }
  std::string File(const std::string& name) const { return ReadFile(bbs_.dir() / name); }

  Bbs bbs_;
};

TEST_F(WeeklyTest, OnlyWhatIsNewIsListedAndTheSeenFileFollowsTheRuns) {
  Write(Families());
  // First run: no file yet, so every record is new, and the run says so.
  ProcessResult r = Run({"--seen=week.seen", "--csv=week.csv", "-m"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("--seen=week.seen did not exist"), std::string::npos) << r.err;
  const std::string full = bbs_.Report();
  EXPECT_FALSE(ReportBody(full).empty());
  EXPECT_EQ(File("week.seen").substr(0, 16), "twinscan-seen 1\n");
  EXPECT_EQ(File("week.seen").size(), 16 + 51 * Families().size());
  EXPECT_NE(r.out.find("pairs in"), std::string::npos) << r.out;

  // Unchanged: nothing new, the report and the CSV hold their headers alone.
  r = Run({"--seen=week.seen", "--csv=week.csv", "-m"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReportBody(bbs_.Report()).empty()) << bbs_.Report();
  EXPECT_EQ(File("week.csv"), "group,name,date,size,area,new\r\n");
  EXPECT_NE(r.out.find("0 pairs in 0 groups listed; 0 of the pairs and 0 of the groups with a "
                       "new record"),
            std::string::npos)
      << r.out;

  // Three records added: exactly the pairs that involve them.
  std::vector<FileEntry> more = Families();
  more.push_back(Entry("PKZ250.EXE", 250000, kDay, 8));
  more.push_back(Entry("ARJ250.EXE", 250001, kDay, 8));
  more.push_back(Entry("ZOO210.ZIP", 21000, kDay, 8));  // matches nothing
  Write(more);
  r = Run({"--seen=week.seen", "--csv=week.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> body = ReportBody(bbs_.Report());
  std::vector<std::string> names;
  for (const std::string& line : body) {
    if (!line.empty()) names.push_back(line.substr(18, 12));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ARJ241  .EXE", "ARJ250  .EXE", "PKZ204G .EXE",
                                             "PKZ250  .EXE"}))
      << bbs_.Report();
  const std::string csv = File("week.csv");
  EXPECT_NE(csv.find("1,ARJ230.EXE,1994-03-01,197113,1,0\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1,ARJ250.EXE,1994-03-01,250001,8,1\r\n"), std::string::npos) << csv;
}

TEST_F(WeeklyTest, TheWideStoreWritesAndReadsTheSameSeenFile) {
  // Records of one text with other exact values, and the rest.
  std::vector<FileEntry> files = Families();
  files.push_back(Entry("PKZ204G.EXE", 202575, kDay, 2));  // the same size text
  files.push_back(Entry("PKZ204G.EXE", 202574, kDay, 2));  // the very same record
  Write(files);
  ASSERT_EQ(Run({"--seen=default.seen", "--csv=default.csv", "--groups"}).exit_status, 0);
  const std::string report = bbs_.Report();
  ASSERT_EQ(Run({"-L", "--seen=large.seen", "--csv=large.csv", "--groups"}).exit_status, 0);
  EXPECT_EQ(File("large.seen"), File("default.seen"));
  EXPECT_EQ(File("large.csv"), File("default.csv"));
  EXPECT_EQ(bbs_.Report(), report);
  // Each run reads the other's file: nothing is new.
  const ProcessResult r = Run({"-L", "--seen=default.seen", "-m"});
  EXPECT_NE(r.out.find(" 0 pairs in 0 groups"), std::string::npos) << r.out;
}

TEST_F(WeeklyTest, AFileOfAnotherExactSizeIsNewEvenWithTheSameSizeText) {
  // Sizes from 100,000,000 bytes on are shown in KiB: two files of one
  // KiB's sizes have the same record text.
  std::vector<FileEntry> files = {Entry("BIGDISK1.ISO", 123456789, kDay, 1),
                                  Entry("BIGDISK2.ISO", 222222222, kDay, 1)};
  Write(files);
  ASSERT_EQ(Run({"--seen=s"}).exit_status, 0);
  files[0].size = 123456790;  // the same 120564K text, another file
  Write(files);
  const ProcessResult r = Run({"--seen=s", "--csv=c.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(ReportBody(bbs_.Report()).size(), 3u) << "the pair of the new record";
  EXPECT_NE(File("c.csv").find("BIGDISK1.ISO,1994-03-01,123456790,1,1"), std::string::npos)
      << File("c.csv");
}

TEST_F(WeeklyTest, DeletedSlotsAndAFailedRunLeaveTheSeenFileRight) {
  std::vector<FileEntry> files = Families();
  FileEntry gone = Entry("PKZ099.EXE", 1, kDay, 1);
  gone.status = 1;  // a deleted slot, never kept
  files.push_back(gone);
  Write(files);
  ASSERT_EQ(Run({"--seen=s"}).exit_status, 0);
  const std::string seen = File("s");
  const ProcessResult again = Run({"--seen=s", "-m"});
  EXPECT_NE(again.out.find(" 0 pairs in 0 groups"), std::string::npos) << again.out;
  // A run that fails (its report refused) leaves the file as it was.
  fs::create_directory(bbs_.dir() / "REPORT.DIR");
  std::vector<FileEntry> more = Families();
  more.push_back(Entry("PKZ300.EXE", 300000, kDay, 1));
  Write(more);
  const ProcessResult failed = Run({"--seen=s", "-o", "REPORT.DIR"});
  EXPECT_EQ(failed.exit_status, 1) << failed.err;
  EXPECT_EQ(File("s"), seen);
}

TEST_F(WeeklyTest, ASeenFileNamedDashIsAFileAsTheReadingTakesIt) {
  // "-" is standard output for the report and the lists; the seen file is
  // read too, from a file of that name, and so is written there.
  Write(Families());
  ProcessResult r = Run({"--seen=-"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.find("twinscan-seen"), std::string::npos) << r.out;
  EXPECT_EQ(File("-").size(), 16 + 51 * Families().size());
  r = Run({"--seen=-", "-m"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find(" 0 of the pairs"), std::string::npos) << r.out;
}

TEST_F(WeeklyTest, ASeenFileThatIsALinkIsReplacedAndOneOfAnotherFormatRefused) {
  // A link to the seen file of an earlier run: read through it, replaced by
  // the new file, never written through.
  Write({Entry("PKZ110.EXE", 99133, kDay, 1)});
  ASSERT_EQ(Run({"--seen=elsewhere"}).exit_status, 0);
  const std::string earlier = File("elsewhere");
  fs::create_symlink("elsewhere", bbs_.dir() / "s");
  Write(Families());
  ProcessResult r = Run({"--seen=s"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(File("elsewhere"), earlier) << "not written through";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bbs_.dir() / "s")));
  EXPECT_EQ(File("s").size(), 16 + 51 * Families().size());

  std::ofstream(bbs_.dir() / "notes.txt") << "my notes\n";
  r = Run({"--seen=notes.txt"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("--seen=notes.txt"), std::string::npos) << r.err;
  EXPECT_EQ(File("notes.txt"), "my notes\n");
  EXPECT_EQ(r.out, "") << "nothing drawn";
}

TEST_F(WeeklyTest, TheIgnoreFilesRules) {
  // Each rule against the report of the same database without what it
  // leaves out.
  const std::vector<FileEntry> all = Families();
  static const struct {
    const char* what;
    const char* rules;
    std::vector<std::string> removed;  // names left out of the database
    int exit_status;
    const char* err;  // a part of stderr, or ""
  } cases[] = {
      {"a name", "name FILE_ID.DIZ\n", {"FILE_ID.DIZ"}, 0, ""},
      {"wildcards, case-blind",
       "# the read-me files\nname readme.*\n",
       {"README.TXT", "README.DOC"},
       0,
       ""},
      {"a question mark", "name PKZ?10.EXE\n", {"PKZ110.EXE"}, 0, ""},
      {"areas", "area 6-7\n", {"TELIX322.ZIP", "TELIX351.ZIP", "QMODEM45.ZIP"}, 0, ""},
      {"a rule that matches nothing is named",
       "name NOSUCH.*\narea 90-99\n",
       {},
       0,
       "matched nothing in this run: line 1 (name NOSUCH.*), line 2 (area 90-99)"},
      {"a malformed line", "name FILE_ID.DIZ\nnmae X\n", {}, 2, "--ignore=rules.txt:2:"},
      {"a pair without its second name", "pair A.ZIP\n", {}, 2, "--ignore=rules.txt:1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileEntry> kept;
    for (const FileEntry& e : all) {
      if (std::find(c.removed.begin(), c.removed.end(), e.name) == c.removed.end()) {
        kept.push_back(e);
      }
    }
    Write(kept);
    ASSERT_EQ(Run({}).exit_status, 0);
    const std::string expected = bbs_.Report();
    Write(all);
    std::ofstream(bbs_.dir() / "rules.txt", std::ios::trunc) << c.rules;
    const ProcessResult r = Run({"--ignore=rules.txt"});
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    if (c.exit_status == 0) {
      EXPECT_EQ(bbs_.Report(), expected);
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(WeeklyTest, AReviewedPairIsNotListedAndSplitsItsCsvGroup) {
  Write({Entry("README.TXT", 1000, kDay, 3), Entry("README.DOC", 1200, kDay, 3),
         Entry("README.ZIP", 1300, kDay, 3)});
  std::ofstream(bbs_.dir() / "rules.txt") << "pair readme.doc README.TXT\n";
  const ProcessResult r = Run({"--ignore=rules.txt", "--csv=c.csv", "-m"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Sorted: README.DOC, README.TXT, README.ZIP; the first pair is reviewed.
  const std::vector<std::string> body = ReportBody(bbs_.Report());
  ASSERT_EQ(body.size(), 3u) << bbs_.Report();
  EXPECT_EQ(body[0].substr(18, 12), "README  .TXT");
  EXPECT_EQ(body[1].substr(18, 12), "README  .ZIP");
  EXPECT_EQ(File("c.csv"),
            "group,name,date,size,area\r\n1,README.TXT,1994-03-01,1000,3\r\n"
            "1,README.ZIP,1994-03-01,1300,3\r\n");
  EXPECT_NE(r.out.find("1 reviewed pair not listed"), std::string::npos) << r.out;
}

TEST_F(WeeklyTest, TheAreaOptionsAndCrossArea) {
  const std::vector<FileEntry> all = Families();
  const auto without = [&](const std::function<bool(std::uint16_t)>& out) {
    std::vector<FileEntry> kept;
    for (const FileEntry& e : all) {
      if (!out(e.area)) kept.push_back(e);
    }
    return kept;
  };
  static const struct {
    const char* option;
    std::function<bool(std::uint16_t)> out;
  } cases[] = {
      {"--areas=1-2,6", [](std::uint16_t a) { return !(a <= 2 || a == 6); }},
      {"--exclude-areas=1,3-5", [](std::uint16_t a) { return a == 1 || (a >= 3 && a <= 5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    Write(without(c.out));
    ASSERT_EQ(Run({}).exit_status, 0);
    const std::string expected = bbs_.Report();
    Write(all);
    const ProcessResult r = Run({c.option});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bbs_.Report(), expected);
  }
  // Across areas: PKZ110 (1) and PKZ193A (2) are, PKZ193A and PKZ204G (both
  // 2) are not; ARJ230 and ARJ241 (both 1) not at all.
  Write(all);
  const ProcessResult r = Run({"--cross-area", "--csv=c.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string report = bbs_.Report();
  EXPECT_NE(report.find("PKZ110  .EXE"), std::string::npos) << report;
  EXPECT_EQ(report.find("ARJ230  .EXE"), std::string::npos) << report;
  EXPECT_EQ(report.find("PKZ204G .EXE"), std::string::npos) << report;
  EXPECT_NE(File("c.csv").find("PKZ204G.EXE"), std::string::npos) << "whole groups in the CSV";
  EXPECT_EQ(File("c.csv").find("ARJ230.EXE"), std::string::npos);
  const ProcessResult bad = Run({"--areas=0-3"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("--areas must be a list of areas"), std::string::npos) << bad.err;
}

TEST_F(WeeklyTest, QuietIsSilentButForErrorsAndTheSummary) {
  Write(Families());
  ProcessResult r = Run({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "") << "no final screen with -q";
  EXPECT_EQ(r.err, "");
  r = Run({"-m"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.rfind("twinscan: 12 records compared; ", 0), 0u) << r.out;
  r = bbs_.Run("", {"-n", "3", "-b", "-m"});
  EXPECT_NE(r.out.find("Output file is complete."), std::string::npos) << "the screen, then";
  EXPECT_NE(r.out.find("\ntwinscan: 12 records compared; "), std::string::npos) << r.out;
  r = Run({"-o", "/nonexistent/dir/x.rpt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("error 76"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace twinscan::e2e
