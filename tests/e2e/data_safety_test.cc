// The BBS's own files and the earlier report are never lost: a signal while
// a large report is written, a second signal, the files that killed runs
// left, a name near the host's length limit, the earlier report's owner, a
// database cut short while it is read, and the error line that a quick run
// of signals must keep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

constexpr char kEarlier[] = "the earlier report\r\n";

// A database of `count` records of one name: every neighbour matches, so
// the report takes some 126 bytes a record and long enough to write that a
// signal lands in its middle. Written slot by slot, without a plan each.
void WriteOneNameDatabase(const Bbs& bbs, std::size_t count) {
  AllFilesPlan plan = Files(4, {Entry("SAMENAME.ZIP", 1234, DayNumberOf(1994, 1, 2), 7)});
  const fixtures::Bytes one = fixtures::AllFilesBytes(plan);
  const std::size_t slot = plan.record_length;
  std::ofstream out(bbs.dir() / "ALLFILES.DAT", std::ios::binary);
  out.write(reinterpret_cast<const char*>(one.data()), static_cast<std::streamsize>(slot));
  for (std::size_t i = 0; i < count; ++i) {
    out.write(reinterpret_cast<const char*>(one.data() + slot), static_cast<std::streamsize>(slot));
  }
}

// The size of the replacing file that process `pid` writes beside the
// report, or 0 while there is none.
std::uintmax_t NewReportSize(const Bbs& bbs, int pid) {
  std::error_code error;
  const std::uintmax_t size =
      fs::file_size(bbs.dir() / (".TWINSCAN.RPT." + std::to_string(pid)), error);
  return error ? 0 : size;
}

class BigReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bbs_ = new Bbs;
    bbs_->WriteMakewild(SetupFile(4));
    WriteOneNameDatabase(*bbs_, 1500000);
  }
  static void TearDownTestSuite() {
    delete bbs_;
    bbs_ = nullptr;
  }
  static inline Bbs* bbs_ = nullptr;
};

TEST_F(BigReport, ASignalWhileTheReportIsWrittenKeepsTheEarlierOne) {
  // One signal, or two in quick succession (the second ends the process
  // at once, from its handler): the earlier report stays, the new one's
  // file goes, and the line says what became of the report.
  static const struct {
    const char* what;
    int signals;
  } cases[] = {{"one signal", 1}, {"two signals", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(bbs_->dir() / "TWINSCAN.RPT", std::ios::binary | std::ios::trunc) << kEarlier;
    e2e::ProcessOptions options = bbs_->Options("");
    options.args = {"-L", "-n", "5", "-b"};
    options.hang_seconds = 60;
    bool writing = false;
    options.while_running = [&](int pid) {
      writing = e2e::WaitWhileRunning(pid, [&] { return NewReportSize(*bbs_, pid) > 20000000; });
      for (int i = 0; i < c.signals; ++i) kill(pid, SIGINT);
    };
    const ProcessResult r = bbs_->Run(options);
    ASSERT_TRUE(writing) << "the signal did not come during the write: " << r.err;
    ASSERT_FALSE(r.killed_as_hung);
    EXPECT_EQ(r.exit_status, 128 + SIGINT);
    EXPECT_EQ(ReadFile(bbs_->dir() / "TWINSCAN.RPT"), kEarlier);
    EXPECT_EQ(Leftovers(bbs_->dir()), std::vector<std::string>{})
        << "the new report's file was left";
    if (c.signals == 1) {
      EXPECT_EQ(r.err,
                "twinscan: interrupted (Interrupt); the earlier TWINSCAN.RPT is left as it was\n");
    } else {
      EXPECT_NE(r.err.find("twinscan: interrupted (Interrupt)"), std::string::npos) << r.err;
    }
  }
}

TEST(DataSafetyTest, FilesThatEndedRunsLeftAreRemovedAndNoOthers) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // Above the kernel's highest process number: no such process runs.
  const std::string gone = "4194399";
  const std::string running = std::to_string(::getpid());
  const fs::path dir = bbs.dir();
  for (const std::string& name :
       {".TWINSCAN.RPT." + gone, ".TWINSCAN.RPT." + gone + "-3", ".TWINSCAN.RPT." + running,
        ".TWINSCAN.RPT." + gone + "x", ".OTHER.RPT." + gone}) {
    std::ofstream(dir / name) << "left";
  }
  fs::create_symlink("MAKEWILD.DAT", dir / (".TWINSCAN.RPT." + gone + "-1"));
  std::ofstream(dir / (".TWINSCAN.RPT." + gone + "-2")) << "another user's";
  ASSERT_EQ(::chown((dir / (".TWINSCAN.RPT." + gone + "-2")).c_str(), 65534, 65534),
            ::geteuid() == 0 ? 0 : -1);
  const ProcessResult r = bbs.Run("", {"-n", "5", "-b"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> left = Leftovers(dir);
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept = {".OTHER.RPT." + gone, ".TWINSCAN.RPT." + gone + "-1",
                                   ".TWINSCAN.RPT." + gone + "x", ".TWINSCAN.RPT." + running};
  if (::geteuid() == 0) kept.push_back(".TWINSCAN.RPT." + gone + "-2");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept) << "only the regular files of a process that is gone go";
  EXPECT_EQ(fs::read_symlink(dir / (".TWINSCAN.RPT." + gone + "-1")), "MAKEWILD.DAT");
}

TEST(DataSafetyTest, AReportNameNearTheHostsLimitGetsItsReport) {
  // The report's path fits the host's limit; the longer name of the file
  // written beside it would not, as one path.
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  fs::path deep = bbs.drive() / "OUT";
  const std::string name = "DUPES.RPT";
  while (deep.string().size() + 1 + name.size() < 4095 - 100) deep /= std::string(99, 'd');
  deep /= std::string(4094 - 2 - deep.string().size() - name.size(), 'e');
  fs::create_directories(deep);
  const std::string report = (deep / name).string();
  ASSERT_EQ(report.size(), 4094u);
  const ProcessResult r = bbs.Run("", {"-n", "5", "-b", "-o", report});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(ReadFile(report).find("PKZ204G .EXE"), std::string::npos);
  EXPECT_EQ(Leftovers(deep), std::vector<std::string>{name});
}

TEST(DataSafetyTest, AReportReplacedByRootKeepsItsOwnersAndIsNotLeftWorldWritable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write another user's report";
  static const struct {
    int earlier;
    int expected;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0666, 0664}, {0777, 0775}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    const fs::path path = bbs.dir() / "TWINSCAN.RPT";
    std::ofstream(path) << kEarlier;
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.earlier)), 0);
    const ProcessResult r = bbs.Run("", {"-n", "5", "-b"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(static_cast<int>(st.st_mode & 0777), c.expected);
    EXPECT_NE(ReadFile(path).find("PKZ204G .EXE"), std::string::npos);
  }
}

TEST(DataSafetyTest, ADatabaseOpenToAllInADirectoryThatTakesNoNewFileIsNotTruncated) {
  // As another user, where the report would be written in place: the
  // database of mode 666 is still refused, whole.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const std::string database = ReadFile(bbs.dir() / "ALLFILES.DAT");
  fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
  fs::permissions(bbs.drive(), fs::perms(0755));
  fs::permissions(bbs.dir() / "ALLFILES.DAT", fs::perms(0666));
  fs::permissions(bbs.dir(), fs::perms(0755));
  for (const char* target : {"ALLFILES.DAT", "MAKEWILD.DAT"}) {
    SCOPED_TRACE(target);
    if (std::string(target) == "MAKEWILD.DAT") {
      fs::permissions(bbs.dir() / "MAKEWILD.DAT", fs::perms(0666));
    }
    const std::string setup = ReadFile(bbs.dir() / "MAKEWILD.DAT");
    const ProcessResult r = bbs.Run("", {"-n", "5", "-b", "-o", target}, /*unprivileged=*/true);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("C:\\WILDCAT\\") + target), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(bbs.dir() / "ALLFILES.DAT"), database);
    EXPECT_EQ(ReadFile(bbs.dir() / "MAKEWILD.DAT"), setup);
  }
}

TEST(DataSafetyTest, ADatabaseBoundOverTheReportIsRefused) {
  // A bind mount of ALLFILES.DAT over TWINSCAN.RPT, and no option at all.
  if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) {
    GTEST_SKIP() << "needs root and unshare to bind a file in a mount namespace of its own";
  }
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const std::string database = ReadFile(bbs.dir() / "ALLFILES.DAT");
  std::ofstream(bbs.dir() / "TWINSCAN.RPT") << kEarlier;
  e2e::ProcessOptions options = bbs.Options("");
  options.args = {"-m", "sh", "-c",
                  std::string("mount --bind ALLFILES.DAT TWINSCAN.RPT && exec ") + TWINSCAN_BINARY +
                      " -n 5 -b"};
  const ProcessResult r = RunProcess("/usr/bin/unshare", options);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find("C:\\WILDCAT\\ALLFILES.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(bbs.dir() / "ALLFILES.DAT"), database);
  EXPECT_EQ(ReadFile(bbs.dir() / "TWINSCAN.RPT"), kEarlier);
}

TEST(DataSafetyTest, MemoryTheHostRefusesOrAPoolTooSmallIsToldAsSuch) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  {
    bbs.Setenv("TWINSCAN_MEMORY", "65520");
    const ProcessResult r = bbs.Run("", {"-n", "5", "-b"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "twinscan: TWINSCAN_MEMORY is 65520, too small: it leaves the record store nothing "
              "after the program's own 65536 bytes; it takes at least 65889 to hold a record (the "
              "default is 535317)\n");
    bbs.Unsetenv("TWINSCAN_MEMORY");
  }
#if !defined(TWINSCAN_ADDRESS_SANITIZER)  // its shadow memory needs more than any such limit
  {
    // What the program takes to start moves with its build, so the limit
    // climbs from below that until the run completes: some step on the way
    // leaves it room to start but not the store's memory.
    e2e::ProcessOptions options = bbs.Options("");
    options.args = {"-n", "5", "-b"};
    bool refused = false;
    bool completed = false;
    for (long kib = 4096; kib <= 64L * 1024 && !completed; kib += 64) {
      options.address_space_limit = kib * 1024;
      const ProcessResult r = bbs.Run(options);
      completed = r.exit_status == 0;
      if (r.err.find("the host refused the 469781 bytes of memory for the record store") !=
          std::string::npos) {
        refused = true;
        EXPECT_EQ(r.exit_status, 1) << kib << " KiB";
        EXPECT_EQ(r.err.find("too small"), std::string::npos) << r.err;
      }
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(refused);
  }
#endif
}

TEST(DataSafetyTest, QuickSignalsDuringAnErrorWaitKeepTheErrorsLine) {
  Bbs bbs;  // no MAKEWILD.DAT: the error screen waits five seconds
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  e2e::ProcessOptions options = bbs.Options("");
  options.args = {"-n", "5"};
  options.hang_seconds = 30;
  options.while_running = [&](int pid) {
    // The wait has begun once the closing lines are drawn; a little after
    // the start is enough, as the search fails at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
      kill(pid, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  const ProcessResult r = bbs.Run(options);
  ASSERT_FALSE(r.killed_as_hung);
  EXPECT_EQ(r.exit_status, 128 + SIGINT);
  EXPECT_NE(r.err.find("MAKEWILD.DAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; interrupted (Interrupt)"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace twinscan::e2e
