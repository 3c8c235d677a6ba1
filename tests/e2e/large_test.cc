// --large end to end: a database past what the default store holds,
// checked against a plain statement of the work (the records sorted, their
// matching neighbours), and the same reports as a default run wherever the
// default store holds the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

constexpr std::uint16_t kMaxArea = 50;

// A file that the statement can write its FileRecord for: an 8.3 name, a
// size below 1,000,000 and a calendar date.
struct Planned {
  std::string base;
  std::string extension;
  int year;
  int month;
  int day;
  std::int32_t size;
  std::uint16_t area;
};

std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

std::string WithCommas(std::int32_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// The 33 characters of the file's record, as the report prints them.
std::string RecordOf(const Planned& p) {
  return Padded(p.base, 8) + "." + Padded(p.extension, 3) + TwoDigits(p.month) + "/" +
         TwoDigits(p.day) + "/" + TwoDigits(p.year) + RightAligned(WithCommas(p.size), 8) +
         RightAligned(std::to_string(p.area), 5);
}

std::string LineOf(const std::string& record) {
  return ReportLineFor(record.substr(0, 12), record.substr(12, 8), record.substr(20, 8),
                       record.substr(28, 5));
}

// The report of a fixed-mode run over these records: sorted byte by byte,
// and every neighbour whose first `chars` characters agree with its
// predecessor's, as two lines and an empty one.
std::string StatedReport(std::vector<std::string> records, std::size_t chars) {
  std::sort(records.begin(), records.end());
  std::string report =
      Header("DEMO BBS", "Listing of files where " + std::to_string(chars) + " characters match");
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].compare(0, chars, records[i], 0, chars) == 0) {
      report += LineOf(records[i - 1]) + LineOf(records[i]) + "\r\n";
    }
  }
  return report;
}

// A large BBS: program families of a few letters in several versions and
// packings, so that most neighbours agree in five characters and many in
// all eight; some files deleted, some in an area above the highest.
struct LargeBase {
  std::vector<FileEntry> entries;
  std::vector<std::string> records;  // of the files a run keeps
};

LargeBase MakeLargeBase(int live) {
  static const char* const kExtensions[] = {"ZIP", "ARJ", "EXE", "LZH", "TXT", "GIF"};
  std::mt19937 random(1995);
  std::vector<std::string> families;
  for (int f = 0; f < 12000; ++f) {
    std::string family;
    const int letters = 3 + static_cast<int>(random() % 4);
    for (int k = 0; k < letters; ++k) family.push_back(static_cast<char>('A' + random() % 26));
    families.push_back(family);
  }
  LargeBase base;
  while (static_cast<int>(base.records.size()) < live) {
    Planned p;
    p.base = families[random() % families.size()];
    if (random() % 3 != 0) p.base += std::to_string(random() % 100);
    p.base.resize(std::min<std::size_t>(p.base.size(), 8));
    p.extension = kExtensions[random() % std::size(kExtensions)];
    p.year = 1985 + static_cast<int>(random() % 15);
    p.month = 1 + static_cast<int>(random() % 12);
    p.day = 1 + static_cast<int>(random() % 28);
    p.size = static_cast<std::int32_t>(random() % 1000000);
    p.area = static_cast<std::uint16_t>(1 + random() % kMaxArea);
    FileEntry entry = Entry(p.base + "." + p.extension, p.size,
                            fixtures::DayNumberOf(p.year, p.month, p.day), p.area);
    const auto fate = random() % 40;
    if (fate == 0) {
      entry.status = 1;  // deleted: not kept
    } else if (fate == 1) {
      entry.area = kMaxArea + 1;  // above the highest area: not kept
    } else {
      base.records.push_back(RecordOf(p));
    }
    base.entries.push_back(entry);
  }
  return base;
}

TEST(LargeTest, AGeneratedDatabaseOf200000RecordsGivesTheStatedReport) {
  constexpr int kLive = 200000;
  const LargeBase large = MakeLargeBase(kLive);
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, large.entries));

  const ProcessResult r = bbs.Run("", {"--large", "-n", "5", "-b"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string report = bbs.Report();
  const std::string stated = StatedReport(large.records, 5);
  EXPECT_EQ(report.size(), stated.size());
  EXPECT_TRUE(report == stated) << "the report differs from the statement of the work";
  // Most neighbours match: the report is no header alone.
  EXPECT_GT(std::count(report.begin(), report.end(), '\n'), kLive / 2);

  const Transcript screen(r.out);
  EXPECT_EQ(screen.At(12, 26, 31), "Reading file records:   200,000") << screen.Row(12);
  EXPECT_TRUE(screen.Centred(18, "Output file is complete."));
  EXPECT_TRUE(screen.Centred(23, "Free memory on this host if more files are needed."))
      << screen.Row(23);
  const std::string row22 = screen.Row(22);
  EXPECT_NE(row22.find("System memory allows processing up to "), std::string::npos) << row22;
  EXPECT_NE(row22.find(" files."), std::string::npos) << row22;
}

TEST(LargeTest, WhereTheDefaultStoreHoldsTheDatabaseTheReportsAreTheSame) {
  // The small base in both layouts, the most records the default store
  // holds, and one name a thousand times.
  const LargeBase most = MakeLargeBase(11226);
  std::vector<FileEntry> same(1000, Entry("PKZ204G.EXE", 202574, DayNumberOf(1993, 2, 1), 12));
  static const char* const kModes[] = {"2", "5", "8", "S"};
  struct Fixture {
    const char* what;
    int version;
    std::vector<FileEntry> entries;
  };
  const std::vector<Fixture> fixtures = {
      {"the small base, version 4", 4, SmallFileBase()},
      {"the small base, version 3", 3, SmallFileBase()},
      {"11,226 records", 4, most.entries},
      {"one name a thousand times", 4, same},
      {"no records", 4, {}},
  };
  for (const Fixture& f : fixtures) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(f.what) + ", mode " + mode);
      const std::vector<std::string> mode_args =
          mode[0] == 'S' ? std::vector<std::string>{"-s"} : std::vector<std::string>{"-n", mode};
      std::string reports[2];
      std::string lists[2];
      std::string screens[2];
      for (int large = 0; large < 2; ++large) {
        Bbs bbs;
        bbs.WriteMakewild(SetupFile(f.version));
        bbs.WriteAllFiles(Files(f.version, f.entries));
        std::vector<std::string> args = mode_args;
        args.insert(args.end(), {"-b", "--csv=dupes.csv"});
        if (large == 1) args.emplace_back("-L");
        const ProcessResult r = bbs.Run("", args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        reports[large] = bbs.Report();
        lists[large] = ReadFile(bbs.dir() / "dupes.csv");
        screens[large] = r.out;
      }
      EXPECT_TRUE(reports[1] == reports[0]) << "the report, byte for byte";
      EXPECT_TRUE(lists[1] == lists[0]) << "the CSV list, byte for byte";
      const Transcript plain(screens[0]);
      const Transcript large(screens[1]);
      for (int row = 1; row <= 24; ++row) {
        if (row == 22 || row == 23) continue;  // the capacity lines
        EXPECT_EQ(large.Row(row), plain.Row(row)) << "row " << row;
      }
    }
  }
}

TEST(LargeTest, ADefaultRunPastItsStoreSaysThatLargeLiftsTheLimit) {
  const LargeBase base = MakeLargeBase(11227);
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, base.entries));
  const ProcessResult plain = bbs.Run("", {"-n", "5", "-b"});
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_TRUE(Transcript(plain.out).Centred(22, "ECode error: 10, Element: 11227"));
  EXPECT_EQ(plain.err,
            "twinscan: ECode 10 at element 11227: the record store's memory is full (11226 "
            "records stored of a capacity of 13049); --large lifts the limit\n");
  EXPECT_FALSE(bbs.HasReport());

  const ProcessResult large = bbs.Run("", {"-n", "5", "-b", "--large"});
  EXPECT_EQ(large.exit_status, 0) << large.err;
  EXPECT_EQ(bbs.Report(), StatedReport(base.records, 5));

  // A pool the block store cannot index says so too.
  bbs.Setenv("TWINSCAN_MEMORY", "600000");
  const ProcessResult refused = bbs.Run("", {"-n", "5", "-b"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("; --large, without TWINSCAN_MEMORY, lifts the limit\n"),
            std::string::npos)
      << refused.err;
}

TEST(LargeTest, AHostThatRunsOutOfMemoryGetsTheErrorScreen) {
#if defined(TWINSCAN_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#else
  // The CSV list's table of exact values lies beside the store, outside
  // the memory the store is given, so a limit on the process's address
  // space runs out under one or the other, whichever grows into it first.
  // From limits where neither has room to ones where the run is whole,
  // every run ends on its error screen or completes; none dies.
  const LargeBase large = MakeLargeBase(200000);
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, large.entries));
  int ran_out = 0;
  int whole = 0;
  for (long mib = 20; mib <= 84; mib += 4) {
    std::string limit = std::to_string(mib);
    limit.append(" MiB of address space");
    SCOPED_TRACE(limit);
    ProcessOptions options = bbs.Options("");
    options.args = {"--large", "-n", "5", "-b", "--csv=dupes.csv"};
    options.address_space_limit = mib << 20;
    const ProcessResult r = bbs.Run(options);
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << ": " << r.err;
    if (r.exit_status == 0) {
      ++whole;
      continue;
    }
    ++ran_out;
    const Transcript screen(r.out);
    if (r.err == "twinscan: out of memory\n") {
      EXPECT_TRUE(screen.Centred(21, "++ TRACEBACK: 7")) << screen.Row(21);
    } else {
      EXPECT_EQ(r.err.rfind("twinscan: ECode 10 at element ", 0), 0u) << r.err;
      EXPECT_NE(screen.Row(22).find("ECode error: 10, Element: "), std::string::npos)
          << screen.Row(22);
    }
    if (whole == 0) {
      EXPECT_FALSE(bbs.HasReport());
    }
  }
  EXPECT_GT(ran_out, 0) << "no limit was small enough";
  EXPECT_GT(whole, 0) << "no limit was large enough";
#endif
}

TEST(LargeTest, TwinscanMemoryWithLargeIsABadSetting) {
  for (const char* value : {"535317", "600000", "0", "junk", ""}) {
    SCOPED_TRACE(value);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    bbs.Setenv("TWINSCAN_MEMORY", value);
    const ProcessResult r = bbs.Run("5 ", {"-L"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err,
              "twinscan: TWINSCAN_MEMORY does not apply with --large, which takes the host's "
              "memory as the records come; unset it, or run without --large\n");
    EXPECT_EQ(r.out, "") << "nothing drawn";
    EXPECT_FALSE(bbs.HasReport());
  }
}

}  // namespace
}  // namespace twinscan::e2e
