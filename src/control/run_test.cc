// The run on test doubles: an in-memory BBS tree, a scripted keyboard, a
// fake clock and the screen model, checked cell by cell where the colours
// and waits of the phases and error screens matter.
#include "control/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/diagnostic_text.h"
#include "console/console_testing.h"
#include "console/interrupt.h"
#include "dos/dos_testing.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/memory_fs.h"
#include "report/host_report_file.h"
#include "report/report_testing.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// The stderr line of a run a signal ended, in the host's name for it
// ("Terminated" with glibc, "the console was closed" on Windows).
std::string InterruptedLine(int signal_number) {
  return std::string("twinscan: interrupted (") + SignalText(signal_number) + ")";
}

using fixtures::AllFilesPlan;
using fixtures::FileEntry;
using fixtures::MakewildPlan;

// The fixture builds files as byte vectors while MemoryFs takes their contents as a string.
// Constructing from the iterator range keeps zero bytes inside the records; going through a C
// string would cut the file at the first of them.
std::string Text(const fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Size and day are the same for every entry, so that a test varies just the name and the area
// unless it sets a field afterwards. Day 34000 is the date that the CSV test expects as
// 1993-02-02.
FileEntry Entry(const std::string& name, std::uint16_t area) {
  FileEntry entry;
  entry.name = name;
  entry.size = 1000;
  entry.day_number = 34000;
  entry.area = area;
  return entry;
}

// Shared ground for the run's tests: a BBS of three records in memory, and one console, report and
// clock. A test that calls Run twice goes on with the same screen, clock and typed keys, so exact
// screen or time checks after a second run need doubles of their own, as several tests below make.
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    MakewildPlan setup;
    // The name turns up centred on row 8 of the screen, which is how the tests know that
    // MAKEWILD.DAT was read.
    setup.bbs_name = "UNIT BBS";
    fs_.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
    AllFilesPlan files;
    // ABC1 and ABC2 agree in their first three characters and XYZ agrees with neither, so mode 3
    // lists exactly one pair. In mode 5 the two differ at the fourth character and no longer
    // match.
    files.records = {Entry("ABC1.ZIP", 1), Entry("ABC2.ZIP", 2), Entry("XYZ.ZIP", 3)};
    fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
    // The run starts in the directory that holds MAKEWILD.DAT, so it is found without a PATH.
    // Tests of a failed search move the current directory away before they call Run.
    fs_.SetCurrentDirectory("/C/WILDCAT");
  }

  // `through`: the file layer the run sees, when not fs_ itself.
  RunOutcome Run(std::int64_t pool_size = MemoryPool::kDefaultSize, HostFs* through = nullptr,
                 const std::string& path_variable = "") {
    // Drive C: is mapped to /C and every other setting reads as unset, so the host's real
    // environment has no part in the result.
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return "/C";
      return std::nullopt;
    };
    // The directory is asked of fs_ itself and at the time of the call, so a SetCurrentDirectory
    // made by the test is the one the drive map is built from, even when the run sees the files
    // through a wrapper.
    std::string cwd;
    fs_.CurrentDirectory(cwd);
    // Only the DOS services go through the wrapper. The report is a double of its own, so faults
    // and signals raised by the wrapper reach the run through its reading of MAKEWILD.DAT,
    // ALLFILES.DAT and the PATH directories.
    DosServices dos(through != nullptr ? *through : fs_, DriveMap::FromEnvironment(env, cwd),
                    path_variable);
    MemoryPool pool(pool_size);
    // The finish callback just counts its calls, which lets a test check that the shutdown ran
    // once. The members left out of the braces keep their null defaults: no CSV list, no stop
    // probe.
    RunPlatform platform{console_, dos, report_, pool, [this] { ++finishes_; }};
    RunOutcome outcome = RunTwinscan(platform);
    // Once the run is over the pool is asked for 16 bytes, and getting them is taken as proof that
    // the run released its store. Below 65,536 bytes the flag is true whatever the pool answers,
    // so it tells nothing for those sizes.
    store_given_back_ = pool.Obtain(16) != nullptr || pool_size < 65536;
    return outcome;
  }

  // The text at (row, column) of the model, and the colours of its cell.
  std::string At(int row, int column, std::size_t length) const {
    // Rows and columns count from 1 as on the screen, while the row's text is indexed from 0. A
    // length that runs past the end of the row gives a shorter string, which then fails the
    // comparison.
    return console_.screen().RowText(row).substr(static_cast<std::size_t>(column - 1), length);
  }
  // Text of n characters starts at column 40 - n / 2, with the half rounded down. "Reading
  // MAKEWILD.DAT" has 20 characters and so starts at column 30, the column whose colours the phase
  // test looks at.
  bool Centred(int row, const std::string& text) const {
    return At(row, 40 - static_cast<int>(text.size()) / 2, text.size()) == text;
  }
  // Splits the cell's attribute into foreground and background, in that order, so that
  // expectations read like the colour pairs in the text.
  std::pair<int, int> Colours(int row, int column) const {
    const std::uint8_t a = console_.screen().At(row, column).attribute;
    return {AttributeForeground(a), AttributeBackground(a)};
  }

  // The order of these members matters: console_ is built from fake_.platform, and members are
  // initialised in the order they are declared, so fake_ has to stand before it.
  MemoryFs fs_;
  MemoryReportFile report_;
  FakeConsolePlatform fake_;
  Console console_{fake_.platform};
  // Calls of the platform's finish callback. The contract in RunPlatform is one call for each run,
  // however the run ends.
  int finishes_ = 0;
  bool store_given_back_ = false;
};

TEST_F(RunTest, PhasesShowTheirLabelsInTheDoneColourAndTheRunEndsOnTheBottomRow) {
  // Nothing is typed after the mode key, so no key cuts the pause after sorting short, and the
  // fake clock shows its whole second.
  fake_.keys.Type("3");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kComplete) << outcome.diagnostic;
  EXPECT_EQ(outcome.diagnostic, "");
  EXPECT_EQ(finishes_, 1);
  EXPECT_TRUE(store_given_back_);
  // The report sets the name in a padded field of eight before the extension, hence the blanks
  // between ABC1 and .ZIP.
  EXPECT_NE(report_.Contents().find("ABC1    .ZIP"), std::string::npos) << report_.Contents();
  EXPECT_FALSE(report_.IsOpen());

  // Colour display: 11 on 0 shows 11 on 1, 15 on 0 shows 14 on 1.
  const std::pair<int, int> done{11, 1};
  // A label takes the done pair when its phase is over. The closing line on row 18 has no phase
  // after it and so is still in the active pair at the end.
  const std::pair<int, int> active{14, 1};
  EXPECT_TRUE(Centred(10, "Reading MAKEWILD.DAT"));
  EXPECT_EQ(Colours(10, 30), done);
  EXPECT_EQ(Colours(12, 26), done) << "Reading file records:";
  // The label starts at column 26 and takes 22 cells with its blank, so the counter fills columns
  // 48 to 56. For three records that is eight blanks and the digit 3 in column 56, the cell whose
  // colour is checked next.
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
  // Tones belong to the error screens, so a complete run must leave the speaker silent.
  EXPECT_TRUE(fake_.speaker.tones().empty());
  // The shutdown left the cursor on row 24, column 79, in 7 on 0 unmapped.
  EXPECT_EQ(console_.screen().cursor_row(), 24);
  EXPECT_EQ(console_.screen().cursor_column(), 79);
  EXPECT_EQ(console_.screen().foreground(), 7);
  EXPECT_EQ(console_.screen().background(), 0);
  EXPECT_FALSE(console_.screen().cursor_visible());
}

// Each case has its own console, pool and report, because the row is compared cell by cell and
// must hold nothing from the count before.
TEST_F(RunTest, TheCounterStandsInTheNineCellsAfterItsLabel) {
  static const struct {
    int records;
    const char* counter;
  } cases[] = {{1, "        1"}, {2, "        2"}, {1234, "    1,234"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    AllFilesPlan files;
    for (int i = 0; i < c.records; ++i) files.records.push_back(Entry("F.ZIP", 1));
    // Adding the file under the same path replaces the three records that the fixture's
    // constructor put there.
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
    // The finish callback is left empty here, so the run also has to reach its end without one.
    RunPlatform platform{console, dos, report, pool, nullptr};
    ASSERT_EQ(RunTwinscan(platform).exit_status, exit_status::kComplete);
    const std::string row = console.screen().RowText(12);
    // Index 25 is column 26 and index 47 is column 48. For 1,234 records the nine cells hold four
    // blanks and the five characters of "1,234", and the 22 cells after them must still be blank.
    EXPECT_EQ(row.substr(25, 22), "Reading file records: ");
    EXPECT_EQ(row.substr(47, 9), c.counter);
    EXPECT_EQ(row.substr(56, 22), std::string(22, ' '));
  }
}

TEST_F(RunTest, TheShutdownUsesTheAdaptersRowCount) {
  // Pairs of the adapter's reported row count and the row the cursor must end on. Counts of 43 and
  // 50 are taken as they are; a count of 1 is not believed, and the shutdown falls back to row 24.
  for (const auto& [reported, row] : std::map<int, int>{{50, 50}, {1, 24}, {43, 43}}) {
    FakeConsolePlatform fake;
    fake.adapter.info.rows = reported;
    // Esc at the prompt is the shortest way to the shutdown, which is the one part of the run this
    // test looks at.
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
  // The root directory holds no MAKEWILD.DAT and the PATH given below is empty, so the search has
  // nowhere left to look.
  fs_.SetCurrentDirectory("/");
  // The prompt takes this key. None is left for the error screen, which therefore waits its full
  // time.
  fake_.keys.Type("5");
  // The lambda is called on the spot, so the DOS services and the pool are gone before the checks
  // begin and the outcome can be const.
  const RunOutcome outcome = [&] {
    const auto env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/"), "");
    MemoryPool pool(MemoryPool::kDefaultSize);
    RunPlatform platform{console_, dos, report_, pool, [this] { ++finishes_; }};
    return RunTwinscan(platform);
  }();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  ASSERT_EQ(fake_.speaker.tones().size(), 2u);
  // The order counts as well as the number: the higher tone comes first, then the lower.
  EXPECT_EQ(fake_.speaker.tones()[0].frequency, 660);
  EXPECT_EQ(fake_.speaker.tones()[1].frequency, 550);
  EXPECT_TRUE(Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path."));
  EXPECT_EQ(Colours(20, 20), (std::pair<int, int>{14, 1})) << "in the pair current at the failure";
  EXPECT_TRUE(Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"));
  // The upper bound leaves less than a second for everything beside the five-second wait, the two
  // tones included. A wait made twice, or the fifteen-second one, would break it.
  EXPECT_GE(fake_.clock.elapsed(), 5.0);
  EXPECT_LT(fake_.clock.elapsed(), 6.0);
  // The search fails before the output phase, so an earlier report on the disk has not been
  // touched.
  EXPECT_EQ(report_.CreateCalls(), 0);
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, AKeyCutsTheErrorWaitShort) {
  fs_.SetCurrentDirectory("/");
  fake_.keys.Type("5");
  // The key arrives at 2.0 seconds of the fake clock, inside the five-second wait. The run must
  // then be over before 2.5, so it has to notice the key within half a second.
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
  // EACCES on creation is error 70, whose wait is fifteen seconds. That leaves ample room for the
  // signal at 4.0 to fall inside it.
  report_.FailCreate(EACCES);
  // The 5 answers the prompt and the blank ends the pause after sorting.
  fake_.keys.Type("5 ");
  fake_.interrupts.arrives = SIGINT;
  fake_.interrupts.at = 4.0;  // after the sort's pause and the tones
  const RunOutcome outcome = Run();
  // The signal decides the exit status, 128 plus its number, so 130 for a SIGINT numbered 2. The
  // stderr line keeps both facts, the error that came first and the interruption, so neither hides
  // the other.
  EXPECT_EQ(outcome.exit_status, 128 + SIGINT);
  EXPECT_LT(fake_.clock.elapsed(), 5.0);
  EXPECT_NE(outcome.diagnostic.find("error 70"), std::string::npos) << outcome.diagnostic;
  EXPECT_NE(outcome.diagnostic.find("interrupted"), std::string::npos) << outcome.diagnostic;
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, AccessRefusedShowsTheDosTextAndWaitsFifteenSecondsInGrey) {
  report_.FailCreate(EACCES);
  // The blank cuts the sort's pause short, so that the clock measures little more than the fifteen
  // seconds of the error screen.
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_EQ(fake_.speaker.tones().size(), 2u);
  EXPECT_TRUE(Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"));
  EXPECT_TRUE(Centred(23, "Program will terminate in 15 seconds - or strike any key"));
  // Row 23 is in the plain pair 7 on 0 while the error text on row 22 keeps the mapped 14 on 1.
  // The two rows need different colours, so one colour set for the whole error screen would fail
  // here.
  EXPECT_EQ(Colours(23, 20), (std::pair<int, int>{7, 0})) << "grey on black, not mapped";
  EXPECT_EQ(Colours(22, 20), (std::pair<int, int>{14, 1}));
  EXPECT_GE(fake_.clock.elapsed(), 15.0);
  // Fifteen seconds for the wait, and at most one and a half for the tones and what is left of the
  // sort's pause.
  EXPECT_LT(fake_.clock.elapsed(), 16.5);
  EXPECT_NE(outcome.diagnostic.find("error 70"), std::string::npos) << outcome.diagnostic;
}

#if defined(ENOMEDIUM) && defined(EMEDIUMTYPE)
// One host error that creating the report may give, with the part of the stderr line and the text
// on row 22 that it must lead to. ENOMEDIUM and EMEDIUMTYPE do not exist on every platform, which
// is why the block is compiled only where both are defined.
struct DosErrorCase {
  int host_errno;
  const char* diagnostic;
  const char* text;
};

// GoogleTest finds this overload by its argument's type and prints the diagnostic for a failed
// case; without it the case would show as raw bytes.
void PrintTo(const DosErrorCase& c, std::ostream* out) { *out << c.diagnostic; }

// Takes its BBS, console and Run from RunTest, so each case starts from the same three records.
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
  // Columns 2 to 78 of row 21 must be blank: a traceback line there would mean that the error took
  // the way of the general error screen.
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
      // The name comes from the case's position, 0 giving Error71 and 1 giving Error72, so the
      // cases above have to stay in the order of their error numbers.
      return "Error" + std::to_string(71 + param.index);
    });
#endif

TEST_F(RunTest, ErrorsAbove72ShowTheTracebackOnRow22WithoutAWait) {
  // Errors from 73 on have no DOS text of their own. Their number goes to row 22, rows 21 and 23
  // stay blank, and the run ends without holding the screen.
  report_.FailCreate(EISDIR);  // 75: path or file access error
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(Centred(22, " ++ TRACEBACK: 75")) << At(22, 1, 80);
  EXPECT_EQ(At(23, 2, 77), std::string(77, ' '));
  EXPECT_EQ(At(21, 2, 77), std::string(77, ' '));
  EXPECT_LT(fake_.clock.elapsed(), 2.0) << "only the sort's second";
}

TEST_F(RunTest, AFailedWriteKeepsTheEarlierReportAndShowsItsTraceback) {
  // The double keeps two texts apart: Contents is the report that stands under the name, Written
  // is what the run has sent to the new one. The failure must leave the first as it was.
  report_.SetEarlierReport("the earlier report\r\n");
  // Each report line is one write, so the seven header lines go through and the eighth call, the
  // first line of the first pair, finds the disk full. The count of seven line ends below rests on
  // this.
  report_.FailWrite(8, ENOSPC);  // the first pair's first line
  // The blank goes to the pause after sorting and the x to the wait on the error screen.
  fake_.keys.Type("3 x");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  // A full disk is error 61. Here the traceback stands on row 21 and leaves row 22 to the request
  // to write the error down, unlike the errors above 72, which put it on row 22.
  EXPECT_TRUE(Centred(21, " ++ TRACEBACK: 61"));
  EXPECT_TRUE(Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"));
  EXPECT_EQ(std::count(report_.Written().begin(), report_.Written().end(), '\n'), 7)
      << "the lines before the failure were written";
  EXPECT_EQ(report_.Contents(), "the earlier report\r\n");
  EXPECT_FALSE(report_.IsOpen()) << "given up";
  EXPECT_FALSE(Centred(18, "Output file is complete."));
}

TEST_F(RunTest, TheECodeLineEndsTheRunAtOnceWithoutTones) {
  MakewildPlan setup;
  // MAKEWILD.DAT itself is found and read, but names a directory that does not exist, so the run
  // fails where it opens ALLFILES.DAT.
  setup.all_files_dir = "C:\\NOWHERE\\";
  fs_.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
  fake_.keys.Type("5");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(Centred(22, "ECode error: 259, Element: 1")) << At(22, 1, 80);
  EXPECT_TRUE(fake_.speaker.tones().empty());
  // Half a second rules out the five- and fifteen-second waits and the sort's pause: the line is
  // shown and the run is over.
  EXPECT_LT(fake_.clock.elapsed(), 0.5);
  EXPECT_NE(outcome.diagnostic.find("C:\\NOWHERE\\ALLFILES.DAT"), std::string::npos)
      << outcome.diagnostic;
}

TEST_F(RunTest, UnableToUseSetmemWhenThePoolCannotBeGivenBack) {
  // A pool of 1,000 bytes is refused before the store is requested and before the frame is drawn.
  // No key is typed, since the prompt is not reached.
  const RunOutcome outcome = Run(1000);
  EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_EQ(At(22, 30, 20), "Unable to use Setmem");
  EXPECT_EQ(console_.screen().RowText(1), std::string(80, ' ')) << "nothing drawn";
  // The state tells the shutdown whether there is a store to give back; a run that stops this
  // early must not have set it.
  EXPECT_FALSE(outcome.state.StoreRequested);
  EXPECT_EQ(finishes_, 1);
}

// A pool size and the words that the refusal must hold. A null reason stands for a size that the
// start-up accepts.
struct PoolCase {
  std::int64_t pool;
  const char* reason;  // in the stderr line; nullptr: the run reaches the prompt
};

// Shows the case in failure messages as the setting a user would give, in place of raw bytes.
void PrintTo(const PoolCase& c, std::ostream* out) { *out << "TWINSCAN_MEMORY=" << c.pool; }

class PoolTest : public RunTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolTest, PoolsOutsideTheStoresRangeEndBeforeTheScreenIsDrawn) {
  // Sizes that are accepted lead to the prompt, where this Esc ends the run as cancelled. Sizes
  // that are refused end before the key is read.
  fake_.keys.Type("\x1b");
  const RunOutcome outcome = Run(GetParam().pool);
  // Reaching the prompt is all that an accepted size has to show here; whether a record fits is
  // the matter of a later test.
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
  // The pools refused here are all above 65,536 bytes, so the flag comes from a real request to
  // the pool: a refused run must not keep any of it.
  EXPECT_TRUE(store_given_back_);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PoolTest,
    // 65,837: 301 bytes for the store, whose index of 9 slots and work area
    // take them all. From 65,838 the store is set up; from kSmallestSize it
    // has room for a record too.
    ::testing::Values(PoolCase{65837,
                               "too small: the record store cannot be set up in the 301 bytes"},
                      PoolCase{65838, nullptr}, PoolCase{MemoryPool::kSmallestSize - 1, nullptr},
                      PoolCase{MemoryPool::kSmallestSize, nullptr},
                      PoolCase{MemoryPool::kDefaultSize, nullptr},
                      PoolCase{MemoryPool::kDefaultSize + 1, "at most 535317 can be used"},
                      // Refused with the same code, without first taking and
                      // clearing two gigabytes.
                      PoolCase{2147483647, "at most 535317 can be used"}),
    [](const ::testing::TestParamInfo<PoolCase>& param) {
      // The pool size makes the name unique, so two cases of the same size cannot stand in the
      // list.
      return "Pool" + std::to_string(param.param.pool);
    });

TEST_F(RunTest, EndlessRefusedKeysCancelAndSaySo) {
  // The limit is what ends this run. 3,000 times "y" and a line end are 6,000 bytes, more than the
  // 4,096 allowed, and the input is not marked as ended, so without a limit the prompt would go on
  // waiting.
  fake_.keys.SetRefusedKeyLimit(4096);
  for (int i = 0; i < 3000; ++i) fake_.keys.Type("y\n");  // as from `yes`
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.exit_status, exit_status::kCancelled);
  EXPECT_TRUE(Centred(14, " CANCELLED BY USER ")) << At(14, 1, 80);
  // The number in the line is the limit and not the 6,000 bytes typed, since the prompt stops
  // reading when the limit is reached.
  EXPECT_EQ(outcome.diagnostic,
            "twinscan: cancelled: 4096 bytes of input held no mode key (2 to 8, or S); taken as "
            "its end");
  EXPECT_EQ(report_.CreateCalls(), 0);
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, TheSmallestPoolNamedHoldsARecordAndOneByteLessDoesNot) {
  AllFilesPlan files;
  files.records = {Entry("ONLY.ZIP", 1)};
  fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
  // Both sizes get past the start-up, as the pool cases above show. They part only when the first
  // record is to be stored: the named size takes it and one byte less does not.
  for (const std::int64_t pool : {MemoryPool::kSmallestSize, MemoryPool::kSmallestSize - 1}) {
    SCOPED_TRACE(pool);
    FakeConsolePlatform fake;
    Console console(fake.platform);
    fake.keys.Type("5 ");
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return "/C";
      return std::nullopt;
    };
    DosServices dos(fs_, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
    MemoryPool memory(pool);
    MemoryReportFile report;
    RunPlatform platform{console, dos, report, memory, nullptr};
    const RunOutcome outcome = RunTwinscan(platform);
    const std::string row22 = console.screen().RowText(22);
    // The complete run has a report to show, though a single record can form no pair.
    if (pool == MemoryPool::kSmallestSize) {
      EXPECT_EQ(outcome.exit_status, exit_status::kComplete) << outcome.diagnostic << row22;
      EXPECT_TRUE(report.HasReport());
    } else {
      EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
      // Element 1 is the record that found no room, and so the line on stderr counts 0 records
      // stored. It also names the smallest pool that works, so that the user need not search for
      // it.
      EXPECT_NE(row22.find("ECode error: 10, Element: 1"), std::string::npos) << row22;
      EXPECT_NE(outcome.diagnostic.find("0 records stored of a capacity of"), std::string::npos)
          << outcome.diagnostic;
      EXPECT_NE(
          outcome.diagnostic.find("TWINSCAN_MEMORY must be at least " +
                                  std::to_string(MemoryPool::kSmallestSize) + " to hold a record"),
          std::string::npos)
          << outcome.diagnostic;
    }
  }
}

// Two places that word a number of bytes, each with the number one: the whole pool, and what is
// left of it for the store. Both must say "byte".
TEST_F(RunTest, AOneBytePoolIsOneByte) {
  const RunOutcome outcome = Run(1);
  EXPECT_NE(outcome.diagnostic.find("a working-memory pool of 1 byte is too small: "
                                    "TWINSCAN_MEMORY must be at least " +
                                    std::to_string(MemoryPool::kSmallestSize)),
            std::string::npos)
      << outcome.diagnostic;
  // 65,537 bytes leave 65,537 - 65,536 = 1 for the store, by the same sum that leaves 301 of
  // 65,837 in the pool cases.
  const RunOutcome one_left = Run(65537);
  EXPECT_NE(one_left.diagnostic.find("cannot be set up in the 1 byte left"), std::string::npos)
      << one_left.diagnostic;
}

TEST_F(RunTest, ASignalEndsTheRunThroughTheShutdown) {
  // The signal is pending before the run begins and no key is typed, so noticing it is the only
  // way for the run to end.
  fake_.interrupts.pending = SIGTERM;
  const RunOutcome outcome = Run();
  // 128 plus the signal's number, as shells report it: 143 for a SIGTERM numbered 15.
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM);
  EXPECT_TRUE(store_given_back_) << "the shutdown freed the store";
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(report_.CreateCalls(), 0);
}

// ---- What the options change, each run on a fresh set of doubles.

enum class Trouble {
  // The BBS as it is, with a default pool and a report that can be written. The other values each
  // change one thing in RunScene.
  kNone,
  kNoSetup,
  kCreateRefused,
  kDiskFull,
  kPoolTooLarge,
  kPoolSmaller,  // TWINSCAN_MEMORY below the default
  // MAKEWILD.DAT names C:\WILDCAT\. That directory exists while C: is mapped to /C, so this value
  // makes trouble only in a run with map_drive_c false.
  kAllFilesElsewhere
};

// What a test may ask after the run. The file system, console, clock and keyboard live inside
// RunScene and end with it, so their results are copied here, while the two report doubles are
// members because the run writes into them directly.
struct Scene {
  RunOutcome outcome;
  // The cell at a row and column, both counted from 1, is at index (row - 1) * 80 + column - 1.
  std::vector<Cell> cells;  // the final screen, row by row
  // A pause has to ask the clock for the time, so a count of 0 shows that the run made none.
  int clock_reads = 0;
  std::size_t tones = 0;
  // Typed keys that no prompt or pause has taken.
  std::size_t keys_left = 0;
  MemoryReportFile report;
  MemoryReportFile csv;
};

// A run of the BBS of RunTest, with `keys` typed and then the end of input.
std::unique_ptr<Scene> RunScene(Trouble trouble, const RunOptions& options, const std::string& keys,
                                bool with_csv = false, bool map_drive_c = true,
                                std::uint64_t wide_store_bytes = 0,
                                const std::vector<FileEntry>* records = nullptr) {
  // The scene is on the heap so that its address holds for as long as the platform refers to the
  // reports inside it, and after it is returned.
  auto scene = std::make_unique<Scene>();
  MemoryFs fs;
  MakewildPlan setup;
  setup.bbs_name = "UNIT BBS";
  // With / as C:, the BBS directory is C:\C\WILDCAT and C:\WILDCAT is
  // a directory that does not exist.
  if (!map_drive_c) setup.all_files_dir = "C:\\C\\WILDCAT\\";
  // Comes after the line for an unmapped C: because it must win over it: the unmapped run needs
  // the wrong directory for this trouble.
  if (trouble == Trouble::kAllFilesElsewhere) setup.all_files_dir = "C:\\WILDCAT\\";
  if (trouble != Trouble::kNoSetup) {
    fs.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
  }
  AllFilesPlan files;
  files.records = {Entry("ABC1.ZIP", 1), Entry("ABC2.ZIP", 2), Entry("XYZ.ZIP", 3)};
  // The second record gets a size of nine digits and a day that reads 2000-01-01, so that a list
  // with rounded or shortened values cannot pass for one with the exact values.
  files.records[1].size = 123456789;
  files.records[1].day_number = 36524;
  // A test's own records replace all three, the special size and date included.
  if (records != nullptr) files.records = *records;
  fs.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
  fs.SetCurrentDirectory("/C/WILDCAT");
  if (trouble == Trouble::kCreateRefused) scene->report.FailCreate(EACCES);
  // The third write falls within the report's header, so the failure comes with the file open and
  // before any pair is written.
  if (trouble == Trouble::kDiskFull) scene->report.FailWrite(3, ENOSPC);
  const auto env = [map_drive_c](const std::string& name) -> std::optional<std::string> {
    if (map_drive_c && name == "TWINSCAN_DRIVE_C") return "/C";
    return std::nullopt;
  };
  DosServices dos(fs, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
  MemoryPool pool(trouble == Trouble::kPoolTooLarge  ? MemoryPool::kDefaultSize + 1
                  : trouble == Trouble::kPoolSmaller ? MemoryPool::kDefaultSize / 2
                                                     : MemoryPool::kDefaultSize);
  FakeConsolePlatform fake;
  fake.keys.Type(keys);
  // After the typed keys the input ends. A run whose test forgot the mode key is thus cancelled
  // and does not hang at the prompt.
  fake.keys.EndInput();
  Console console(fake.platform);
  // The CSV double is handed over only on request, so a test can give a list's name without its
  // file or the file without a name.
  RunPlatform platform{
      console,         dos, scene->report, pool, nullptr, with_csv ? &scene->csv : nullptr,
      wide_store_bytes};
  scene->outcome = RunTwinscan(platform, options);
  // The whole screen is copied while the console still exists; comparisons of two runs then cover
  // characters and colours alike.
  for (int row = 1; row <= console.screen().rows(); ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      scene->cells.push_back(console.screen().At(row, column));
    }
  }
  scene->clock_reads = fake.clock.reads();
  scene->tones = fake.speaker.tones().size();
  scene->keys_left = fake.keys.remaining();
  return scene;
}

// Options for a run that needs no one at the keyboard. Without a mode key the prompt still reads
// one from the input.
RunOptions Batch(std::optional<char> mode_key = std::nullopt) {
  RunOptions options;
  options.batch = true;
  options.mode_key = mode_key;
  return options;
}

TEST(RunOptionsTest, ABatchRunCallsNoPauseAndNoToneAndShowsTheSameScreens) {
  static const struct {
    const char* what;
    Trouble trouble;
    const char* keys;  // of the run without the option; the batch run gets "5" only
    std::size_t tones;
  } cases[] = {
      {"a complete run", Trouble::kNone, "5", 0},
      {"MAKEWILD.DAT nowhere", Trouble::kNoSetup, "5", 2},
      {"the report refused: 15 seconds in grey", Trouble::kCreateRefused, "5", 2},
      {"the disk full: a traceback and 5 seconds", Trouble::kDiskFull, "5", 2},
      {"the store refused before the prompt", Trouble::kPoolTooLarge, "", 0},
  };
  // Each trouble is run twice with the same keys, once with the pauses and tones and once in
  // batch. The time and the sound may differ; screen, exit status, stderr line and report may not.
  for (const auto& c : cases) {
    const auto plain = RunScene(c.trouble, {}, c.keys);
    const auto batch = RunScene(c.trouble, Batch(), c.keys);
    // Shows that the comparison means something: the run without the option did ask the clock.
    EXPECT_GT(plain->clock_reads, 0) << c.what << ": the plain run pauses";
    EXPECT_EQ(plain->tones, c.tones) << c.what;
    EXPECT_EQ(batch->clock_reads, 0) << c.what << ": no pause";
    EXPECT_EQ(batch->tones, 0u) << c.what << ": no tone";
    EXPECT_TRUE(batch->cells == plain->cells) << c.what << ": the same screen, cell by cell";
    EXPECT_EQ(batch->outcome.exit_status, plain->outcome.exit_status) << c.what;
    EXPECT_EQ(batch->outcome.diagnostic, plain->outcome.diagnostic) << c.what;
    EXPECT_EQ(batch->report.Contents(), plain->report.Contents()) << c.what;
  }
}

TEST(RunOptionsTest, AModeKeyGivesTheRunOfTheKeyTypedAtThePrompt) {
  static const struct {
    char mode_key;
    const char* typed;
  } cases[] = {{'5', "5"}, {'2', "2"}, {'8', "8"}, {'S', "s"}};
  // The right-hand run has no keys at all, so its mode can come only from the option. The last
  // case sets 'S' against a typed "s", which also shows that the prompt takes the small letter.
  for (const auto& c : cases) {
    const auto typed = RunScene(Trouble::kNone, Batch(), c.typed);
    const auto given = RunScene(Trouble::kNone, Batch(c.mode_key), "");
    EXPECT_EQ(given->outcome.exit_status, exit_status::kComplete) << c.mode_key;
    EXPECT_TRUE(given->cells == typed->cells) << c.mode_key << ": the same screen, cell by cell";
    EXPECT_EQ(given->report.Contents(), typed->report.Contents()) << c.mode_key;
  }
  // The key is for the prompt: an error screen before it still waits its
  // whole time, as in a run where nothing was typed.
  RunOptions before_prompt;
  // The pool is refused before the prompt, so the option's key is still unused when the error
  // screen waits. Were it put into the keyboard at the start, it would cut that wait short.
  before_prompt.mode_key = '5';
  const auto waited = RunScene(Trouble::kPoolTooLarge, before_prompt, "");
  const auto nothing_typed = RunScene(Trouble::kPoolTooLarge, {}, "");
  EXPECT_GT(waited->clock_reads, 0);
  // An equal number of clock reads stands for an equal wait, since both runs poll the same fake
  // clock in the same way.
  EXPECT_EQ(waited->clock_reads, nothing_typed->clock_reads);
  EXPECT_TRUE(waited->cells == nothing_typed->cells);
  // Without batch, the pause after sorting still takes the next key typed.
  RunOptions chars;
  // A mode key alone is not batch mode: the pause after sorting remains and reads the keyboard.
  chars.mode_key = '5';
  const auto paused = RunScene(Trouble::kNone, chars, " x");
  EXPECT_EQ(paused->outcome.exit_status, exit_status::kComplete);
  EXPECT_EQ(paused->keys_left, 1u) << "the blank went to the pause, the x is left";
}

TEST(RunOptionsTest, ACancelSaysWhetherEscOrTheEndOfInputCameFirst) {
  static const struct {
    const char* keys;
    const char* diagnostic;
  } cases[] = {
      {"\x1b", "twinscan: cancelled by Esc at the prompt"},
      {"9x\x1b", "twinscan: cancelled by Esc at the prompt"},
      {"", "twinscan: cancelled: the input ended before a mode key (2 to 8, or S)"},
      // The refused keys are named, so that `printf 9 | twinscan` says why.
      {"9",
       "twinscan: cancelled: the input ended before a mode key (2 to 8, or S); it held 9, "
       "which is no mode key"},
      {"19 \r",
       "twinscan: cancelled: the input ended before a mode key (2 to 8, or S); it held "
       "1, 9, a blank and a line end, which are no mode keys"},
      {"0000000000",
       "twinscan: cancelled: the input ended before a mode key (2 to 8, or S); it "
       "held 0, 0, 0, 0, 0, 0, 0, 0 and 2 more, which are no mode keys"},
  };
  // Esc counts as a decision of the operator even after refused keys, while the end of the input
  // names the keys that were refused. Of ten zeros eight are listed and the rest are counted, "and
  // 2 more", which keeps the line short.
  for (const auto& c : cases) {
    const auto scene = RunScene(Trouble::kNone, {}, c.keys);
    EXPECT_EQ(scene->outcome.exit_status, exit_status::kCancelled);
    // The number of keys is printed on failure and not the keys themselves, as they may hold Esc
    // and line ends.
    EXPECT_EQ(scene->outcome.diagnostic, c.diagnostic) << std::string(c.keys).size();
  }
  EXPECT_EQ(RunScene(Trouble::kNone, {}, "5")->outcome.diagnostic, "") << "a complete run";
}

TEST(RunOptionsTest, TheReportsNameIsWhatTheScreenShowsAndWhatIsCreated) {
  RunOptions options = Batch('5');
  options.report_name = "reports/dupes.rpt";
  const auto scene = RunScene(Trouble::kNone, options, "");
  EXPECT_EQ(scene->report.Name(), "reports/dupes.rpt");
  std::string row16;
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    // Row 16 starts at index 15 * 80. Only the characters are taken, since the colours do not
    // matter here.
    row16 +=
        static_cast<char>(scene->cells[static_cast<std::size_t>(15 * 80 + column - 1)].character);
  }
  EXPECT_NE(row16.find("Writing output file: reports/dupes.rpt"), std::string::npos) << row16;
}

TEST(RunOptionsTest, TheCsvListHasTheExactValuesAndCostsTheStoreNothing) {
  RunOptions options = Batch('3');
  options.csv_name = "dupes.csv";
  // The two runs differ in nothing but the list, so any difference in report or screen would be
  // the list's doing.
  const auto with = RunScene(Trouble::kNone, options, "", /*with_csv=*/true);
  const auto without = RunScene(Trouble::kNone, Batch('3'), "");
  EXPECT_EQ(with->outcome.exit_status, exit_status::kComplete) << with->outcome.diagnostic;
  EXPECT_EQ(with->csv.Name(), "dupes.csv");
  // ABC1 and ABC2 form group 1, and XYZ.ZIP, which matches nothing, is left out. Days 34000 and
  // 36524 come out as 1993-02-02 and 2000-01-01, and the nine-digit size is whole.
  EXPECT_EQ(with->csv.Contents(),
            "group,name,date,size,area\r\n"
            "1,ABC1.ZIP,1993-02-02,1000,1\r\n"
            "1,ABC2.ZIP,2000-01-01,123456789,2\r\n");
  EXPECT_FALSE(with->csv.IsOpen());
  EXPECT_EQ(with->report.Contents(), without->report.Contents());
  // The capacity lines are part of the screen, so equal cells also show that the list took no room
  // from the store.
  EXPECT_TRUE(with->cells == without->cells) << "the same screens, the same capacity";
  // A name for the list without its file, or the other way round, writes none.
  options.csv_name.reset();
  EXPECT_EQ(RunScene(Trouble::kNone, options, "", true)->csv.CreateCalls(), 0);
}

TEST(RunOptionsTest, AFailureClosesTheCsvListToo) {
  RunOptions options = Batch('3');
  options.csv_name = "dupes.csv";
  // The report's third write fails, when the list has already been created: one creation, and no
  // open file afterwards.
  const auto scene = RunScene(Trouble::kDiskFull, options, "", /*with_csv=*/true);
  EXPECT_EQ(scene->outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_EQ(scene->csv.CreateCalls(), 1);
  EXPECT_FALSE(scene->csv.IsOpen()) << "closed by the error trap";
}

TEST(RunOptionsTest, AListThatFailsAfterTheReportIsWholeLeavesBothEarlierFiles) {
  // The list's bytes reach the host only once the report is whole; both
  // are finished before either takes its name.
  static const struct {
    const char* what;
    HostCall call;  // on the list's new file
    int error;
    std::int16_t number;
    bool report_replaced;  // only the list's renaming comes after the report's
  } cases[] = {
      {"a full disk", HostCall::kWrite, ENOSPC, error_number::kDiskFull, false},
      {"putting it on the disk", HostCall::kSync, EIO, error_number::kDeviceIo, false},
      {"giving it its name", HostCall::kRename, EBUSY, error_number::kPathFileAccess, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The run works on the faulty layer over this file system, while the checks at the end read
    // this one directly and so meet no faults.
    MemoryFs memory;
    MakewildPlan setup;
    memory.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
    AllFilesPlan files;
    files.records = {Entry("ABC1.ZIP", 1), Entry("ABC2.ZIP", 2)};
    memory.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
    memory.AddFile("/C/WILDCAT/TWINSCAN.RPT", "the earlier report");
    memory.AddFile("/C/WILDCAT/dupes.csv", "the earlier list");
    memory.SetCurrentDirectory("/C/WILDCAT");
    FaultyFs fs(memory);
    // The filter answers each call with a negative errno to make it fail or 0 to let it through.
    // The new list is written under a name that begins with ".dupes.csv.", so the test on the path
    // spares the report and the earlier dupes.csv.
    fs.FailWhen([&c](const CallRecord& call) {
      return call.call == c.call && call.path.find("/.dupes.csv.") != std::string::npos ? -c.error
                                                                                        : 0;
    });
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return "/C";
      return std::nullopt;
    };
    DosServices dos(fs, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
    MemoryPool pool(MemoryPool::kDefaultSize);
    FakeConsolePlatform fake;
    Console console(fake.platform);
    // The real report files are used here and not the doubles, because the order of writing,
    // syncing and renaming on the host is what is tested.
    HostReportFile report(fs);
    HostReportFile csv(fs, HostReportFile::kBufferSize, "new", HostPaths(HostPathStyle::kPosix),
                       HostReportFile::Target::kNamed);
    RunPlatform platform{console, dos, report, pool, nullptr, &csv};
    RunOptions options = Batch('3');
    options.csv_name = "dupes.csv";
    const RunOutcome outcome = RunTwinscan(platform, options);
    EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
    EXPECT_NE(outcome.diagnostic.find("error " + std::to_string(c.number)), std::string::npos)
        << outcome.diagnostic;
    // The earlier list must survive all three faults, and the line has to say so, since the user
    // cannot tell from the error number.
    EXPECT_NE(outcome.diagnostic.find("the earlier dupes.csv is left as it was"), std::string::npos)
        << outcome.diagnostic;
    EXPECT_EQ(memory.FileContents("/C/WILDCAT/dupes.csv"), "the earlier list");
    const std::optional<std::string> left = memory.FileContents("/C/WILDCAT/TWINSCAN.RPT");
    // In the first two cases the fault comes before either renaming, so both earlier files stay.
    // In the third the report has already taken its name. A report that had vanished would count
    // as replaced here; the list of names below rules that out.
    EXPECT_EQ(left != "the earlier report", c.report_replaced);
    // The note on the new report is the end of the line, and it appears just in the case where the
    // two files no longer come from the same run.
    EXPECT_EQ(outcome.diagnostic.ends_with("; the new TWINSCAN.RPT is in place"), c.report_replaced)
        << outcome.diagnostic;
    // The four names are the whole directory, so a temporary file of either the report or the list
    // would show up here.
    EXPECT_EQ(memory.Names("/C/WILDCAT"), (std::vector<std::string>{"ALLFILES.DAT", "MAKEWILD.DAT",
                                                                    "TWINSCAN.RPT", "dupes.csv"}))
        << "no new file left behind";
  }
}

TEST(RunOptionsTest, AFailureOnTheHostRootStandingInForCSaysSo) {
  const std::string note =
      "C: was the host root /, as no TWINSCAN_DRIVE_x setting holds the current directory";
  static const struct {
    const char* what;
    Trouble trouble;
    int exit_status;
    bool noted;
  } cases[] = {
      {"ALLFILES.DAT not where C: stands for /", Trouble::kAllFilesElsewhere, 1, true},
      {"MAKEWILD.DAT nowhere", Trouble::kNoSetup, 1, true},
      {"a failure of the report file", Trouble::kCreateRefused, 1, false},
      {"a complete run", Trouble::kNone, 0, false},
  };
  for (const auto& c : cases) {
    // With C: unmapped the host's root stands in for it. The note belongs to failures in finding
    // the BBS files, where a missing mapping may be the cause, and not to a refused report or a
    // complete run.
    const auto scene = RunScene(c.trouble, Batch('5'), "", false, /*map_drive_c=*/false);
    EXPECT_EQ(scene->outcome.exit_status, c.exit_status) << c.what << scene->outcome.diagnostic;
    EXPECT_EQ(scene->outcome.diagnostic.find(note) != std::string::npos, c.noted)
        << c.what << ": " << scene->outcome.diagnostic;
  }
}

// A signal that comes while the file layer works: it is raised on the fake
// console's interrupts once `raise_after` has held for a call, and the file
// layer learns of it as the host's does.
class SignalDuringFileWork final : public HostFsWrapper {
 public:
  // Refers to the interrupts of the console that the run polls, so a signal raised here is seen by
  // the run and by the file layer alike.
  SignalDuringFileWork(HostFs& target, FakeInterrupts& interrupts)
      : HostFsWrapper(target), interrupts_(interrupts) {}
  // The count is taken before the signal can be raised, so the read that raises it does not count
  // itself. The threshold is compared with the bytes of one read and not with a running total.
  std::int64_t Read(int fd, void* buffer, std::size_t count) override {
    if (interrupts_.pending != 0) ++calls_after;
    const std::int64_t n = HostFsWrapper::Read(fd, buffer, count);
    if (n >= raise_after_bytes) interrupts_.pending = SIGTERM;
    return n;
  }
  // Raises the signal before the listing is made, but after the count, so the listing that brings
  // the signal is not counted as one too many. It still returns its entries as usual.
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override {
    if (interrupts_.pending != 0) ++calls_after;
    if (!raise_in_listing_of.empty() && path.starts_with(raise_in_listing_of)) {
      interrupts_.pending = SIGTERM;
    }
    return HostFsWrapper::ListDirectory(path, entries);
  }
  // The file layer asks this between its calls to the host; without an answer here, a long walk
  // over the database could not learn of the signal.
  bool StopRequested() override { return interrupts_.PendingSignal() != 0; }

  // The default is larger than any read can return, so the signal comes from a read only in a test
  // that lowers it.
  std::int64_t raise_after_bytes = std::numeric_limits<std::int64_t>::max();
  std::string raise_in_listing_of;  // none when empty
  int calls_after = 0;              // reads and listings after the signal

 private:
  FakeInterrupts& interrupts_;
};

TEST_F(RunTest, ASignalEndsTheRecordLoopAtTheNextReadOfTheHost) {
  // Dead records only: nothing is counted on the screen, so only the file
  // layer can notice the signal while the database is walked.
  AllFilesPlan files;
  for (int i = 0; i < 3000; ++i) {
    FileEntry dead = Entry("GONE.ZIP", 1);
    // A status of 1 marks the record as dead: it is read but not stored, so the counter on the
    // screen stays still.
    dead.status = 1;
    files.records.push_back(dead);
  }
  fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
  SignalDuringFileWork fs(fs_, fake_.interrupts);
  // The small reads of MAKEWILD.DAT stay below this size. 3,000 records of 200 bytes make a file
  // of about 600,000, which leaves much of it unread when the signal comes.
  fs.raise_after_bytes = 100000;  // the first of the read-ahead's large reads
  fake_.keys.Type("5");
  const RunOutcome outcome = Run(MemoryPool::kDefaultSize, &fs);
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM);
  EXPECT_EQ(outcome.diagnostic, InterruptedLine(SIGTERM));
  // Zero means that the run did not ask the host for a single read more after the one in which the
  // signal came.
  EXPECT_EQ(fs.calls_after, 0) << "the walk went on after the signal";
  EXPECT_EQ(console_.screen().RowText(22).find("ECode"), std::string::npos)
      << "not shown as a failure";
  EXPECT_EQ(finishes_, 1);
}

// A database that the BBS cuts short while the run reads it: after the
// run's first read of it, the file is cut to `length` bytes.
class CutWhileRead final : public HostFsWrapper {
 public:
  // Keeps the memory file system beside the wrapped one, so that the cut can be made without
  // passing through the overrides below.
  CutWhileRead(MemoryFs& target, std::int64_t length)
      : HostFsWrapper(target), memory_(target), length_(length) {}
  // Remembers the descriptor of the database, so that reads of MAKEWILD.DAT do not set off the
  // cut.
  int Open(const std::string& path, int flags, int mode) override {
    const int fd = HostFsWrapper::Open(path, flags, mode);
    if (path.ends_with("ALLFILES.DAT")) database_ = fd;
    return fd;
  }
  std::int64_t Read(int fd, void* buffer, std::size_t count) override {
    const std::int64_t n = HostFsWrapper::Read(fd, buffer, count);
    // The read is made before the cut, so the run holds good bytes from the longer file. The file
    // is opened again on the memory file system directly, for writing, and database_ keeps the
    // run's own descriptor.
    if (!cut_ && fd == database_) {
      const int other = memory_.Open("/C/WILDCAT/ALLFILES.DAT", O_WRONLY, 0);
      memory_.Truncate(other, length_);
      memory_.Close(other);
      cut_ = true;
    }
    return n;
  }

 private:
  MemoryFs& memory_;
  std::int64_t length_;
  // No open file has this descriptor, so before the database is opened no read can match it.
  int database_ = -1;
  bool cut_ = false;
};

TEST_F(RunTest, ADatabaseCutShortWhileItIsReadEndsThereAndSaysSo) {
  AllFilesPlan files;
  for (int i = 0; i < 2000; ++i) files.records.push_back(Entry("ABC" + std::to_string(i), 1));
  fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
  // The file is 200 * 2,001 = 400,200 bytes long: 200 at its head, then 2,000 records of 200. Cut
  // to 200 * 501 = 100,200 bytes it still holds 500 whole records.
  CutWhileRead fs(fs_, std::int64_t{200} * 501);
  fake_.keys.Type("5 ");
  const RunOutcome outcome = Run(MemoryPool::kDefaultSize, &fs);
  // A shortened database is no error. The run completes with what it has, and the stderr line,
  // empty after other complete runs, carries the note.
  EXPECT_EQ(outcome.exit_status, exit_status::kComplete) << outcome.diagnostic;
  // The read-ahead holds what it read before the cut; the rest is gone.
  EXPECT_GE(outcome.state.RecordCount, 500);
  // Between 500 and 2,000, as the number depends on how much the read-ahead took in its first
  // read. The line below is therefore compared with the run's own count.
  EXPECT_LT(outcome.state.RecordCount, 2000);
  EXPECT_EQ(outcome.diagnostic,
            "twinscan: C:\\WILDCAT\\ALLFILES.DAT (/C/WILDCAT/ALLFILES.DAT) was cut short while it "
            "was read, from 400200 to 100200 bytes; the report lists the " +
                std::to_string(outcome.state.RecordCount) + " records read up to its new end");
  EXPECT_TRUE(Centred(18, "Output file is complete."));
}

// The interrupts that a signal during the sort reaches, as the host's
// handler would: the sort's probe is a plain function.
FakeInterrupts* g_sort_interrupts = nullptr;
// How often the sort has asked. The test requires at least one, so that it cannot pass with a sort
// that does not ask at all.
int g_sort_probes = 0;
// Leaves the signal pending as well as answering true. The answer stops the sort, and the pending
// signal is what the run then finds and ends with. g_sort_interrupts has to be set before a run
// uses this probe.
bool SignalDuringTheSort() {
  ++g_sort_probes;
  g_sort_interrupts->pending = SIGINT;
  return true;
}

TEST_F(RunTest, ASignalDuringTheSortEndsTheRunBeforeTheReport) {
  AllFilesPlan files;
  // 9,000 records of one name in 40 areas give the sort enough work to reach its probe, and they
  // fit the default pool.
  for (int i = 0; i < 9000; ++i)
    files.records.push_back(Entry("SAME.ZIP", static_cast<std::uint16_t>(1 + i % 40)));
  fs_.AddFile("/C/WILDCAT/ALLFILES.DAT", Text(fixtures::AllFilesBytes(files)));
  g_sort_interrupts = &fake_.interrupts;
  // Set back to zero so that repeated runs of the test in one process each count their own probes.
  g_sort_probes = 0;
  std::string cwd;
  fs_.CurrentDirectory(cwd);
  const auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "TWINSCAN_DRIVE_C") return "/C";
    return std::nullopt;
  };
  DosServices dos(fs_, DriveMap::FromEnvironment(env, cwd), "");
  MemoryPool pool(MemoryPool::kDefaultSize);
  RunPlatform platform{console_, dos, report_, pool, [this] { ++finishes_; }};
  // The probe has to be in place before the run starts; it stays null in the other tests, whose
  // sorts then run to their end.
  platform.stop_probe = &SignalDuringTheSort;
  fake_.keys.Type("5 ");
  const RunOutcome outcome = RunTwinscan(platform);
  EXPECT_GE(g_sort_probes, 1) << "the sort never asked";
  EXPECT_EQ(outcome.exit_status, 128 + SIGINT);
  EXPECT_EQ(outcome.diagnostic, InterruptedLine(SIGINT));
  // A sort that was stopped leaves the records only partly ordered, so a report made from them
  // would be wrong. The run must end before the file is created.
  EXPECT_EQ(report_.CreateCalls(), 0) << "no report begun after the signal";
  EXPECT_EQ(finishes_, 1);
}

TEST_F(RunTest, ASignalEndsThePathSearchAndNotAsANotFoundScreen) {
  // /C holds no MAKEWILD.DAT, it is in /C/WILDCAT, so the search goes on to the PATH.
  fs_.SetCurrentDirectory("/C");
  std::string path;
  for (int i = 0; i < 50; ++i) {
    fs_.AddDirectory("/C/P" + std::to_string(i));
    // The first directory has no separator before it and the others have a colon: /C/P0:/C/P1 and
    // so on up to /C/P49, all of them empty.
    path += (i == 0 ? "/C/P" : ":/C/P") + std::to_string(i);
  }
  SignalDuringFileWork fs(fs_, fake_.interrupts);
  // Matched as the start of the path. Of the fifty names only /C/P0 begins that way, since /C/P10
  // and its like have another digit after the P.
  fs.raise_in_listing_of = "/C/P0";
  fake_.keys.Type("5");
  const RunOutcome outcome = Run(MemoryPool::kDefaultSize, &fs, path);
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM);
  EXPECT_EQ(outcome.diagnostic, InterruptedLine(SIGTERM));
  // One more listing is allowed, 49 would be the whole rest of the PATH.
  EXPECT_LE(fs.calls_after, 1) << "the search went on after the signal";
  // An interrupted search has not shown that the file is missing, so neither the error text nor
  // its tones may appear.
  EXPECT_FALSE(Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path."));
  EXPECT_TRUE(fake_.speaker.tones().empty());
}

TEST(PrintableTextTest, EscapesEveryByteThatIsNotPrintableAscii) {
  // Text with a zero byte is given as a string_view with its length, because a plain literal would
  // end at that byte. In the share name that starts with two backslashes the first is doubled, as
  // a backslash follows it, and the second is not, as an "s" follows it: three in all.
  static const struct {
    std::string_view text;
    const char* shown;
  } cases[] = {
      {"C:\\WILDCAT\\ALLFILES.DAT ~!", "C:\\WILDCAT\\ALLFILES.DAT ~!"},
      {"\x1b]2;owned\a\x1b[2J", "\\x1b]2;owned\\x07\\x1b[2J"},
      {"two\nlines\r", "two\\x0alines\\x0d"},
      {std::string_view("nul\0here", 8), "nul\\x00here"},
      {"\x7f\x8e\xff", "\\x7f\\x8e\\xff"},
      // A backslash that could be read as the start of an escape is doubled;
      // any other stays as it is.
      {"C:\\x1b", "C:\\\\x1b"},
      {"C:\\\x1b", "C:\\\\\\x1b"},
      {"\\\\srv\\bbs\\", "\\\\\\srv\\bbs\\"},
      {"stands for D:\\", "stands for D:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown);
  // The singular is for 1 alone; 0 takes the plural.
  EXPECT_EQ(CountOf(1, "byte"), "1 byte");
  EXPECT_EQ(CountOf(0, "byte"), "0 bytes");
  EXPECT_EQ(CountOf(2, "record"), "2 records");
}

// Reads an escaped line back: \\ is a backslash, \xNN the byte NN, and any
// other backslash itself.
std::string Unescaped(const std::string& line) {
  // Reads from left to right and takes a doubled backslash as a unit. Skipping its second half
  // matters: in the shown text C:\\x1b that half would otherwise start an escape and turn four
  // plain characters into one byte.
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      text += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      // With the loop's own step this passes the four characters of \xNN.
      i += 3;
    } else {
      text += line[i];
    }
  }
  return text;
}

TEST(PrintableTextTest, EveryLineReadsBackAsTheTextItShows) {
  // Every text of up to four bytes from those that make escapes look alike.
  const std::string bytes = std::string("\\x1b\x1b") + '\0';
  std::vector<std::string> texts = {""};
  // Builds the texts length by length: start and end bound those of the length before, and each of
  // them is extended by each of the six bytes. That gives 1 + 6 + 36 + 216 + 1,296 = 1,555 texts,
  // the empty one included.
  for (std::size_t start = 0, length = 0; length < 4; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = start; i < end; ++i) {
      for (const char b : bytes) texts.push_back(texts[i] + b);
    }
    start = end;
  }
  for (const std::string& text : texts) {
    const std::string shown = PrintableText(text);
    // A text that reads back as itself proves that no two of the texts are shown alike, which the
    // table of single cases above cannot show.
    EXPECT_EQ(Unescaped(shown), text) << shown;
    for (const char byte : shown) EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << shown;
  }
}

TEST_F(RunTest, TheStderrLineShowsOutsideBytesEscaped) {
  // A version text and an ALLFILES directory that would retitle and clear
  // the terminal, and break the line, were they written as they are.
  static const struct {
    const char* version_text;
    const char* all_files_dir;
    const char* shown;
  } cases[] = {
      {"\x1b]2;x", "C:\\WILDCAT\\", "MAKEWILD version \"\\x1b]2;x\""},
      {"4.10", "C:\\\x1b]2;HI\a\x1b[2J\n\\", "C:\\\\\\x1b]2;HI\\x07\\x1b[2J\\x0a\\ALLFILES.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    MakewildPlan setup;
    setup.version_text = c.version_text;
    setup.all_files_dir = c.all_files_dir;
    fs_.AddFile("/C/WILDCAT/MAKEWILD.DAT", Text(fixtures::MakewildBytes(setup)));
    // The 5 is for the prompt and the x for an error screen's wait. Should an x be left over, the
    // next case's prompt refuses it and goes on to the 5.
    fake_.keys.Type("5x");
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.exit_status, exit_status::kErrorScreen);
    EXPECT_NE(outcome.diagnostic.find(c.shown), std::string::npos) << outcome.diagnostic;
    for (const char byte : outcome.diagnostic) {
      // The byte is printed as a number, so that a failing test does not itself send a control
      // character to the terminal.
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << int{byte};
    }
  }
}

// ---- --large: the wide store over the host's free memory.

RunOptions Large(std::optional<char> mode_key = '5') {
  // A batch run with the wide store. How much the store may take comes from RunScene's
  // wide_store_bytes, which is 0 unless the test gives it.
  RunOptions options = Batch(mode_key);
  options.large = true;
  return options;
}

// Rebuilds one row's characters from the copied cells, as the console is gone by the time a test
// looks at the scene.
std::string RowOf(const Scene& scene, int row) {
  std::string text;
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    text += static_cast<char>(
        scene.cells[static_cast<std::size_t>((row - 1) * ScreenModel::kColumns + column - 1)]
            .character);
  }
  return text;
}

// The same place as in RunTest's Centred, counted from 0: 39 - n / 2 here is column 40 - n / 2
// there. The text may have at most 79 characters, or the unsigned subtraction wraps round.
bool CentredIn(const Scene& scene, int row, const std::string& text) {
  return RowOf(scene, row).substr(static_cast<std::size_t>(39 - text.size() / 2), text.size()) ==
         text;
}

TEST(LargeRunTest, TheCapacityLinesTellWhatTheHostsMemoryHolds) {
  static const struct {
    const char* what;
    std::uint64_t bytes;
    const char* row23;
  } cases[] = {
      {"48 MB free", 48000000, "Free memory on this host if more files are needed."},
      {"a little", 4096 * 8 + 65536, "Free memory on this host if more files are needed."},
      {"none", 0, "Free memory on this host if more files are needed."},
      {"more than the count", std::numeric_limits<std::uint64_t>::max(),
       "No run can count more files than that."},
  };
  const auto plain = RunScene(Trouble::kNone, Batch('5'), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions large = Large();
    // Esc at the prompt: the capacity lines are all the run shows.
    large.mode_key.reset();
    const auto scene = RunScene(Trouble::kNone, large, "\x1b", false, true, c.bytes);
    // The expected number comes from the store's own sum for records of 33 characters, so the
    // screen is held to what the store can really take. One exact value, 1,985, is checked further
    // down to anchor that sum.
    const std::int64_t capacity = WideStore::RecordsThatFit(c.bytes, 33);
    EXPECT_TRUE(
        CentredIn(*scene, 22,
                  "System memory allows processing up to " + std::to_string(capacity) + " files."))
        << RowOf(*scene, 22);
    EXPECT_TRUE(CentredIn(*scene, 23, c.row23)) << RowOf(*scene, 23);
  }
  // Records stored with their exact values (here for the groups) take six
  // bytes more each: fewer fit.
  RunOptions grouped = Large();
  grouped.mode_key.reset();
  grouped.listing.groups = true;
  const auto scene = RunScene(Trouble::kNone, grouped, "\x1b", false, true, 48000000);
  EXPECT_TRUE(CentredIn(*scene, 22,
                        "System memory allows processing up to " +
                            std::to_string(WideStore::RecordsThatFit(48000000, 39)) + " files."))
      << RowOf(*scene, 22);
  EXPECT_LT(WideStore::RecordsThatFit(48000000, 39), WideStore::RecordsThatFit(48000000, 33));
  // 4,096 * 8 + 65,536 = 98,304 bytes. The 65,536 hold 65,536 / 33 = 1,985 whole records, with 31
  // bytes left over.
  EXPECT_EQ(WideStore::RecordsThatFit(4096 * 8 + 65536, 33), 1985);
  // The default run keeps the advice that fits a fixed pool, which shows that the other wording
  // comes from the option.
  EXPECT_TRUE(CentredIn(*plain, 23, "Remove memory resident software if more files are needed."));
}

TEST(LargeRunTest, TheSameReportAndScreensAsADefaultRunBesideTheCapacityLines) {
  std::vector<FileEntry> records;
  // Names that agree over different lengths and with different extensions, PKZ204G.EXE even twice,
  // so that each of the modes tried has pairs or near misses to tell apart.
  for (const char* name : {"PKZ204G.EXE", "PKZ204G.ZIP", "ARJ241.EXE", "ARJ250.EXE", "ZOO.ZIP",
                           "4DOS.ZIP", "4DOS.ARJ", "PKZ204G.EXE"}) {
    records.push_back(Entry(name, 7));
  }
  for (const char key : {'2', '5', '8', 'S'}) {
    SCOPED_TRACE(key);
    RunOptions csv = Large(key);
    csv.csv_name = "dupes.csv";
    RunOptions plain_csv = Batch(key);
    plain_csv.csv_name = "dupes.csv";
    const auto large = RunScene(Trouble::kNone, csv, "", true, true, 48000000, &records);
    const auto plain = RunScene(Trouble::kNone, plain_csv, "", true, true, 0, &records);
    ASSERT_EQ(large->outcome.exit_status, exit_status::kComplete) << large->outcome.diagnostic;
    EXPECT_EQ(large->report.Contents(), plain->report.Contents());
    EXPECT_EQ(large->csv.Contents(), plain->csv.Contents());
    // The capacity lines are rows 22 and 23. Everything before them is the first 21 * 80 cells and
    // everything after starts at cell 23 * 80, so the two comparisons cover the screen but for
    // these two rows.
    const std::size_t capacity_lines = std::size_t{21} * ScreenModel::kColumns;
    const std::size_t after = std::size_t{23} * ScreenModel::kColumns;
    EXPECT_TRUE(std::equal(large->cells.begin(), large->cells.begin() + capacity_lines,
                           plain->cells.begin()));
    EXPECT_TRUE(
        std::equal(large->cells.begin() + after, large->cells.end(), plain->cells.begin() + after));
    EXPECT_EQ(large->outcome.state.RecordCount, 8);
  }
}

TEST(LargeRunTest, TheStoreFillsAtTheRecordAfterTheCapacityShown) {
  // 1,985 records of 33 characters fill the first chunk beside the first
  // index; the 1,986th finds no room.
  std::vector<FileEntry> records(1986, Entry("SAME.ZIP", 1));
  const auto scene = RunScene(Trouble::kNone, Large(), "", false, true, 4096 * 8 + 65536, &records);
  EXPECT_EQ(scene->outcome.exit_status, exit_status::kErrorScreen);
  // The element is the record that failed, one above the number stored that the stderr line gives.
  EXPECT_TRUE(CentredIn(*scene, 22, "ECode error: 10, Element: 1986")) << RowOf(*scene, 22);
  EXPECT_EQ(scene->outcome.diagnostic,
            "twinscan: ECode 10 at element 1986: the record store's memory is full (1985 records "
            "stored in the 98304 bytes the host had free for them)");
  // With no memory at all the run still gets as far as reading, and fails at its first record like
  // any full store.
  const auto nothing = RunScene(Trouble::kNone, Large(), "", false, true, 0);
  EXPECT_TRUE(CentredIn(*nothing, 22, "ECode error: 10, Element: 1")) << RowOf(*nothing, 22);
}

TEST(LargeRunTest, ADefaultRunThatFillsItsStoreSaysThatLargeLiftsTheLimit) {
  // The default pool's heap holds 11,226 records of 33 characters.
  std::vector<FileEntry> records(11227, Entry("SAME.ZIP", 1));
  const auto full = RunScene(Trouble::kNone, Batch('5'), "", false, true, 0, &records);
  EXPECT_TRUE(CentredIn(*full, 22, "ECode error: 10, Element: 11227")) << RowOf(*full, 22);
  EXPECT_EQ(full->outcome.diagnostic,
            "twinscan: ECode 10 at element 11227: the record store's memory is full (11226 "
            "records stored of a capacity of 13049); --large lifts the limit");
  // A pool of the user's own fills sooner; --large would refuse it.
  const auto smaller = RunScene(Trouble::kPoolSmaller, Batch('5'), "", false, true, 0, &records);
  EXPECT_EQ(smaller->outcome.exit_status, exit_status::kErrorScreen);
  EXPECT_TRUE(smaller->outcome.diagnostic.starts_with("twinscan: ECode 10 at element "))
      << smaller->outcome.diagnostic;
  EXPECT_TRUE(
      smaller->outcome.diagnostic.ends_with("); --large, without TWINSCAN_MEMORY, lifts the limit"))
      << smaller->outcome.diagnostic;
  // The same advice for a pool that was refused outright, which fails before a record is read.
  const auto refused = RunScene(Trouble::kPoolTooLarge, Batch('5'), "");
  EXPECT_NE(refused->outcome.diagnostic.find("; --large, without TWINSCAN_MEMORY, lifts the limit"),
            std::string::npos)
      << refused->outcome.diagnostic;
  // The same records with --large: the whole report.
  const auto large = RunScene(Trouble::kNone, Large(), "", false, true, 48000000, &records);
  EXPECT_EQ(large->outcome.exit_status, exit_status::kComplete) << large->outcome.diagnostic;
  EXPECT_EQ(large->outcome.state.RecordCount, 11227);
}

TEST(LargeRunTest, TheCounterShowsCountsOfAnySizeRightOfItsLabel) {
  static const struct {
    std::int32_t count;
    const char* text;
  } cases[] = {
      {0, "        0"},
      {1, "        1"},
      {1234, "    1,234"},
      {13049, "   13,049"},
      {65536, "   65,536"},
      {9999999, "9,999,999"},
      {10000000, "10,000,000"},
      {99999999, "99,999,999"},
      {100000000, "100,000,000"},
      {123456789, "123,456,789"},
      {999999999, "999,999,999"},
      {1000000000, "1,000,000,000"},
      {2147483647, "2,147,483,647"},
  };
  // Up to 9,999,999 the text fills its nine cells from the right. From 10,000,000 on it has ten
  // characters or more and grows to the right, as its first cell stays at column 48 and the
  // label's last blank is in column 47.
  for (const auto& c : cases) {
    EXPECT_EQ(RecordCounterText(c.count), c.text) << c.count;
    // Written where the run writes it, after "Reading file records:" and
    // its blank: the label stays whole.
    FakeConsolePlatform fake;
    Console console(fake.platform);
    console.MoveCursor(12, 26);
    console.Print("Reading file records:          ");
    console.WriteScreenText(RecordCounterText(c.count), 0, 12, 48);
    const std::string row = console.screen().RowText(12);
    EXPECT_EQ(row.substr(25, 22), "Reading file records: ") << c.count;
    EXPECT_EQ(row.substr(47, std::string(c.text).size()), c.text);
  }
}

// The counter writes only the cells that changed; after every count the
// row reads as if the count's whole text had been written, across the
// places where a comma comes in or the text grows, and after jumps.
TEST(RecordCounterTest, EveryCountReadsAsItsWholeTextWrittenThere) {
  static const struct {
    // Both ends of a stretch are shown. The stretches cross the places where a comma or a digit is
    // added, and between them the count jumps, up as well as down, so that text of another width
    // stands in the cells.
    std::int32_t first;
    std::int32_t last;
  } stretches[] = {
      {1, 2100},
      {9999990, 10000010},
      {99999995, 100000005},
      {999999995, 1000000005},
      {std::numeric_limits<std::int32_t>::max() - 5, std::numeric_limits<std::int32_t>::max()},
      {20000000, 20000001},
      {7, 8},
      {5000, 5000},
      {4999, 5001},
  };
  // Two screens run side by side: one is written by the counter, the other gets the whole text
  // each time and serves as the measure.
  FakeConsolePlatform fake_counted;
  Console counted(fake_counted.platform);
  FakeConsolePlatform fake_whole;
  Console whole(fake_whole.platform);
  for (Console* console : {&counted, &whole}) {
    console->MoveCursor(12, 26);
    console->Print("Reading file records:          ");
  }
  RecordCounter counter(counted, 12, 48);
  for (const auto& stretch : stretches) {
    // The loop ends by the break below and not by a condition. One stretch ends at the largest
    // 32-bit count, where a test of count <= last would hold for every value and the increment
    // after it would overflow.
    for (std::int32_t count = stretch.first;; ++count) {
      const std::uint64_t version = counted.screen().version();
      counter.Show(count);
      whole.WriteScreenText(RecordCounterText(count), 0, 12, 48);
      // The screen's version rises by one for each write, so this holds the counter to a single
      // write however many cells have changed.
      ASSERT_EQ(counted.screen().version(), version + 1) << "one write for count " << count;
      // The rows must agree, leftovers included. After 2,147,483,647 the shorter 20,000,000 covers
      // ten of the thirteen cells, and the last three keep "647" on both screens.
      ASSERT_EQ(counted.screen().RowText(12), whole.screen().RowText(12)) << "count " << count;
      if (count == stretch.last) break;
    }
  }
}

}  // namespace
}  // namespace twinscan
