// The run on test doubles: an in-memory BBS tree, a scripted keyboard, a
// fake clock and the screen model, checked cell by cell where the colours
// and waits of the phases and error screens matter.
#include "control/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>

#include "console/console_testing.h"
#include "dos/memory_fs.h"
#include "fixtures/wildcat_fixture.h"
#include "report/report_testing.h"

namespace twinscan {
namespace {

using fixtures::AllFilesPlan;
using fixtures::FileEntry;
using fixtures::MakewildPlan;

std::string Text(const fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

FileEntry Entry(const std::string& name, std::uint16_t area) {
  FileEntry entry;
  entry.name = name;
  entry.size = 1000;
  entry.day_number = 34000;
  entry.area = area;
  return entry;
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    MakewildPlan setup;
    setup.bbs_name = "UNIT BBS";
    fs_.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
    AllFilesPlan files;
    files.records = {Entry("ABC1.ZIP", 1), Entry("ABC2.ZIP", 2), Entry("XYZ.ZIP", 3)};
    fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
    fs_.SetCurrentDirectory("/C/WILDCAT");
  }

  RunOutcome Run(std::int64_t pool_size = MemoryPool::kDefaultSize) {
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return "/C";
      return std::nullopt;
    };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
    MemoryPool pool(pool_size);
    RunPlatform platform{console_, dos, report_, pool, [this] { ++finishes_; }};
    RunOutcome outcome = RunTwinscan(platform);
    store_given_back_ = pool.Obtain(16) != nullptr || pool_size < 65536;
    return outcome;
  }

  // The text at (row, column) of the model, and the colours of its cell.
  std::string At(int row, int column, std::size_t length) const {
    return console_.screen().RowText(row).substr(static_cast<std::size_t>(column - 1), length);
  }
  bool Centred(int row, const std::string& text) const {
    return At(row, 40 - static_cast<int>(text.size()) / 2, text.size()) == text;
  }
  std::pair<int, int> Colours(int row, int column) const {
    const std::uint8_t a = console_.screen().At(row, column).attribute;
    return {AttributeForeground(a), AttributeBackground(a)};
  }

  MemoryFs fs_;
  MemoryReportFile report_;
  FakeConsolePlatform fake_;
  Console console_{fake_.platform};
  int finishes_ = 0;
  bool store_given_back_ = false;
};

TEST_F(RunTest, PhasesShowTheirLabelsInTheDoneColourAndTheRunEndsOnTheBottomRow) {
  fake_.keys.Type("3");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kComplete) << outcome.diagnostic;
  EXPECT_EQ(outcome.diagnostic, "");
  EXPECT_EQ(finishes_, 1);
  EXPECT_TRUE(store_given_back_);
  EXPECT_NE(report_.Contents().find("ABC1    .ZIP"), std::string::npos) << report_.Contents();
  EXPECT_FALSE(report_.IsOpen());

  // Colour display: 11 on 0 shows 11 on 1, 15 on 0 shows 14 on 1.
  const std::pair<int, int> done{11, 1};
  const std::pair<int, int> active{14, 1};
  EXPECT_TRUE(Centred(10, "Reading MAKEWILD.DAT"));
  EXPECT_EQ(Colours(10, 30), done);
  EXPECT_EQ(Colours(12, 26), done) << "Reading file records:";
  EXPECT_EQ(At(12, 48, 9), "        3");
  EXPECT_EQ(Colours(12, 56), active) << "the counter keeps the colours of the blanks it went into";
  EXPECT_EQ(Colours(14, 32), done);
  EXPECT_EQ(Colours(16, 30), done);
  EXPECT_TRUE(Centred(18, "Output file is complete."));
  EXPECT_EQ(Colours(18, 30), active);
  EXPECT_EQ(Colours(1, 1), done) << "the frame in 7 on 0, mapped";
  EXPECT_TRUE(Centred(8, "UNIT BBS"));
  // The sort pause ran its full second; no tone sounded.
  EXPECT_GE(fake_.clock.elapsed(), 0.9);
  EXPECT_TRUE(fake_.speaker.tones().empty());
  // The shutdown left the cursor on row 24, column 79, in 7 on 0 unmapped.
  EXPECT_EQ(console_.screen().cursor_row(), 24);
  EXPECT_EQ(console_.screen().cursor_column(), 79);
  EXPECT_EQ(console_.screen().foreground(), 7);
  EXPECT_EQ(console_.screen().background(), 0);
  EXPECT_FALSE(console_.screen().cursor_visible());
}

TEST_F(RunTest, TheCounterStandsInTheNineCellsAfterItsLabel) {
  static const struct {
    int records;
    const char* counter;
  } cases[] = {{1, "        1"}, {2, "        2"}, {1234, "    1,234"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    AllFilesPlan files;
    for (int i = 0; i < c.records; ++i) files.records.push_back(Entry("F.ZIP", 1));
    fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
    FakeConsolePlatform fake;
    fake.keys.Type("3");
    Console console(fake.platform);
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return "/C";
      return std::nullopt;
    };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
    MemoryPool pool(MemoryPool::kDefaultSize);
    MemoryReportFile report;
    RunPlatform platform{console, dos, report, pool, nullptr};
    ASSERT_EQ(RunTwinscan(platform).exit_status, exit_status::kComplete);
    const std::string row = console.screen().RowText(12);
    EXPECT_EQ(row.substr(25, 22), "Reading file records: ");
    EXPECT_EQ(row.substr(47, 9), c.counter);
    EXPECT_EQ(row.substr(56, 22), std::string(22, ' '));
  }
}

TEST_F(RunTest, TheShutdownUsesTheAdaptersRowCount) {
  for (const auto& [reported, row] : std::map<int, int>{{50, 50}, {1, 24}, {43, 43}}) {
    FakeConsolePlatform fake;
    fake.adapter.info.rows = reported;
    fake.keys.Type("\x1b");
    Console console(fake.platform);
    const auto env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
    MemoryPool pool(MemoryPool::kDefaultSize);
    RunPlatform platform{console, dos, report_, pool, nullptr};
    EXPECT_EQ(RunTwinscan(platform).exit_status, exit_status::kCancelled);
    EXPECT_EQ(console.screen().cursor_row(), row) << reported;
    EXPECT_EQ(console.screen().cursor_column(), 79);
  }
}

TEST_F(RunTest, AFatalErrorSoundsTwoTonesAndWaitsFiveSeconds) {
  fs_.SetCurrentDirectory("/");
  fake_.keys.Type("5");
  const RunOutcome outcome = [&] {
    const auto env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/"), "");
    MemoryPool pool(MemoryPool::kDefaultSize);
    RunPlatform platform{console_, dos, report_, pool, [this] { ++finishes_; }};
    return RunTwinscan(platform);
  }();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  ASSERT_EQ(fake_.speaker.tones().size(), 2u);
  EXPECT_EQ(fake_.speaker.tones()[0].frequency, 660);
  EXPECT_EQ(fake_.speaker.tones()[1].frequency, 550);
  EXPECT_TRUE(Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path."));
  EXPECT_EQ(Colours(20, 20), (std::pair<int, int>{14, 1})) << "in the pair current at the failure";
  EXPECT_TRUE(Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"));
  EXPECT_GE(fake_.clock.elapsed(), 5.0);
  EXPECT_LT(fake_.clock.elapsed(), 6.0);
  EXPECT_EQ(report_.CreateCalls(), 0);
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, AKeyCutsTheErrorWaitShort) {
  fs_.SetCurrentDirectory("/");
  fake_.keys.Type("5");
  fake_.keys.PressAt(Key{'x', 0}, 2.0);
  const auto env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  DosServices dos(fs_, DriveMap::FromEnvironment(env, "/"), "");
  MemoryPool pool(MemoryPool::kDefaultSize);
  RunPlatform platform{console_, dos, report_, pool, nullptr};
  EXPECT_EQ(RunTwinscan(platform).exit_status, exit_status::kErrorScreen);
  EXPECT_LT(fake_.clock.elapsed(), 2.5);
  EXPECT_EQ(fake_.keys.remaining(), 0u) << "the key was taken";
}

TEST_F(RunTest, ASignalDuringTheErrorWaitKeepsTheErrorsLine) {
  report_.FailCreate(EACCES);
  fake_.keys.Type("5 ");
  fake_.interrupts.arrives = SIGINT;
  fake_.interrupts.at = 4.0;  // after the sort's pause and the tones
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, 128 + SIGINT);
  EXPECT_LT(fake_.clock.elapsed(), 5.0);
  EXPECT_NE(outcome.diagnostic.find("error 70"), std::string::npos) << outcome.diagnostic;
  EXPECT_NE(outcome.diagnostic.find("interrupted"), std::string::npos) << outcome.diagnostic;
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, AccessRefusedShowsTheDosTextAndWaitsFifteenSecondsInGrey) {
  report_.FailCreate(EACCES);
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_EQ(fake_.speaker.tones().size(), 2u);
  EXPECT_TRUE(Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"));
  EXPECT_TRUE(Centred(23, "Program will terminate in 15 seconds - or strike any key"));
  EXPECT_EQ(Colours(23, 20), (std::pair<int, int>{7, 0})) << "grey on black, not mapped";
  EXPECT_EQ(Colours(22, 20), (std::pair<int, int>{14, 1}));
  EXPECT_GE(fake_.clock.elapsed(), 15.0);
  EXPECT_LT(fake_.clock.elapsed(), 16.5);
  EXPECT_NE(outcome.diagnostic.find("error 70"), std::string::npos) << outcome.diagnostic;
}

#if defined(ENOMEDIUM) && defined(EMEDIUMTYPE)
struct DosErrorCase {
  int host_errno;
  const char* diagnostic;
  const char* text;
};

class DosErrorTest : public RunTest, public ::testing::WithParamInterface<DosErrorCase> {};

// 71 and 72 take the same way as 70: their own text on row 22, then the
// grey 15-second wait, the report closed.
TEST_P(DosErrorTest, ShowsItsDosTextAndWaitsFifteenSecondsInGrey) {
  report_.FailCreate(GetParam().host_errno);
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_NE(outcome.diagnostic.find(GetParam().diagnostic), std::string::npos)
      << outcome.diagnostic;
  EXPECT_EQ(fake_.speaker.tones().size(), 2u);
  EXPECT_TRUE(Centred(22, GetParam().text)) << At(22, 1, 80);
  EXPECT_EQ(Colours(22, 20), (std::pair<int, int>{14, 1}));
  EXPECT_TRUE(Centred(23, "Program will terminate in 15 seconds - or strike any key"))
      << At(23, 1, 80);
  EXPECT_EQ(Colours(23, 20), (std::pair<int, int>{7, 0})) << "grey on black, not mapped";
  EXPECT_EQ(At(21, 2, 77), std::string(77, ' ')) << "no traceback";
  EXPECT_GE(fake_.clock.elapsed(), 15.0);
  EXPECT_LT(fake_.clock.elapsed(), 16.5);
  EXPECT_FALSE(report_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    NotReadyAndMedia, DosErrorTest,
    ::testing::Values(DosErrorCase{ENOMEDIUM, "error 71 (disk not ready)",
                                   "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"},
                      DosErrorCase{EMEDIUMTYPE, "error 72 (disk-media error)",
                                   "FAULTY FLOPPY DISK - PLEASE USE ANOTHER"}),
    [](const ::testing::TestParamInfo<DosErrorCase>& param) {
      return "Error" + std::to_string(71 + param.index);
    });
#endif

TEST_F(RunTest, ErrorsAbove72ShowTheTracebackOnRow22WithoutAWait) {
  report_.FailCreate(EISDIR);  // 75: path or file access error
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(Centred(22, " ++ TRACEBACK: 75")) << At(22, 1, 80);
  EXPECT_EQ(At(23, 2, 77), std::string(77, ' '));
  EXPECT_EQ(At(21, 2, 77), std::string(77, ' '));
  EXPECT_LT(fake_.clock.elapsed(), 2.0) << "only the sort's second";
}

TEST_F(RunTest, AFailedWriteKeepsTheLinesBeforeItAndShowsItsTraceback) {
  report_.FailWrite(8, ENOSPC);  // the first pair's first line
  fake_.keys.Type("3 x");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(Centred(21, " ++ TRACEBACK: 61"));
  EXPECT_EQ(std::count(report_.Contents().begin(), report_.Contents().end(), '\n'), 7);
  EXPECT_FALSE(report_.IsOpen()) << "closed by the trap";
  EXPECT_FALSE(Centred(18, "Output file is complete."));
}

TEST_F(RunTest, TheECodeLineEndsTheRunAtOnceWithoutTones) {
  MakewildPlan setup;
  setup.all_files_dir = "C:\\NOWHERE\\";
  fs_.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
  fake_.keys.Type("5");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(Centred(22, "ECode error: 259, Element: 1")) << At(22, 1, 80);
  EXPECT_TRUE(fake_.speaker.tones().empty());
  EXPECT_LT(fake_.clock.elapsed(), 0.5);
  EXPECT_NE(outcome.diagnostic.find("C:\\NOWHERE\\ALLFILES.DAT"), std::string::npos)
      << outcome.diagnostic;
}

TEST_F(RunTest, UnableToUseSetmemWhenThePoolCannotBeGivenBack) {
  const RunOutcome outcome = Run(1000);
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_EQ(At(22, 30, 20), "Unable to use Setmem");
  EXPECT_EQ(console_.screen().RowText(1), std::string(80, ' ')) << "nothing drawn";
  EXPECT_FALSE(outcome.state.StoreRequested);
  EXPECT_EQ(finishes_, 1);
}

struct PoolCase {
  std::int64_t pool;
  const char* reason;  // in the stderr line; nullptr: the run reaches the prompt
};

class PoolTest : public RunTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolTest, PoolsOutsideTheStoresRangeEndBeforeTheScreenIsDrawn) {
  fake_.keys.Type("\x1b");
  const RunOutcome outcome = Run(GetParam().pool);
  if (GetParam().reason == nullptr) {
    EXPECT_EQ(outcome.exit_status, exit_status::kCancelled) << outcome.diagnostic;
    EXPECT_TRUE(Centred(14, " CANCELLED BY USER ")) << At(14, 1, 80);
    return;
  }
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_NE(outcome.diagnostic.find(GetParam().reason), std::string::npos) << outcome.diagnostic;
  EXPECT_EQ(console_.screen().RowText(1), std::string(80, ' ')) << "nothing drawn";
  EXPECT_EQ(console_.screen().RowText(21), std::string(80, ' '));
  EXPECT_TRUE(Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<")) << At(22, 1, 80);
  EXPECT_TRUE(fake_.speaker.tones().empty());
  EXPECT_TRUE(store_given_back_);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PoolTest,
    ::testing::Values(PoolCase{MemoryPool::kSmallestSize - 1,
                               "too small: the record store cannot be set up in the 301 bytes"},
                      PoolCase{MemoryPool::kSmallestSize, nullptr},
                      PoolCase{MemoryPool::kDefaultSize, nullptr},
                      PoolCase{MemoryPool::kDefaultSize + 1, "at most 535317 can be used"},
                      // Refused with the same code, without first taking and
                      // clearing two gigabytes.
                      PoolCase{2147483647, "at most 535317 can be used"}),
    [](const ::testing::TestParamInfo<PoolCase>& param) {
      return "Pool" + std::to_string(param.param.pool);
    });

TEST_F(RunTest, ASignalEndsTheRunThroughTheShutdown) {
  fake_.interrupts.pending = SIGTERM;
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM);
  EXPECT_TRUE(store_given_back_) << "the shutdown freed the store";
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(report_.CreateCalls(), 0);
}

}  // namespace
}  // namespace twinscan
