// Whole runs on a faulty disk. A clean run over a small BBS tree tells how
// many host calls a run makes and what each of them is; then, for every
// call k, the run is repeated with call k spoiled, and it must end on the
// screen that belongs to that failure: the not-found screen while
// MAKEWILD.DAT is being located, the "ECode error:" line for a data file,
// the error trap for the report file, or no failure at all where the program
// rightly carries on (a look that finds no such name, which the directory's
// listing then finds in another spelling, the read-ahead's look past the
// bytes a transfer asked for, the close of ALLFILES.DAT at shutdown). Every
// run, whatever its ending, shuts down once, leaves no file open and no file
// behind, and keeps the earlier report as it was unless it completes a new
// one.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_testing.h"
#include "control/memory_pool.h"
#include "control/run.h"
#include "dos/dos_services.h"
#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/memory_fs.h"
#include "report/host_report_file.h"

namespace twinscan::fault {
namespace {

// The BBS lives in a directory whose host name differs in case from its DOS
// name, so that a run also looks names up through the directory listing.
const std::string kDrive = "/C";
const std::string kBbsDir = "/C/WildCat";
const std::string kSetupPath = kBbsDir + "/MAKEWILD.DAT";
const std::string kDatabasePath = kBbsDir + "/ALLFILES.DAT";
const std::string kReportPath = kBbsDir + "/TWINSCAN.RPT";
// What TWINSCAN.RPT holds before every run.
const std::string kEarlierReport = "the report of an earlier run\r\n";

constexpr std::uint16_t kMaxArea = 50;
constexpr std::uint16_t kSkippedArea = 60;  // above the maximum: left out
constexpr std::size_t kSlot = 200;
// More than the services read ahead in one go (256 KiB), so that the record
// loop goes back to the host in its middle.
constexpr int kSlots = 1500;
// Small, so that the report reaches the host in several writes.
constexpr std::size_t kReportBuffer = 2048;
// A MAKEWILD.DAT cut before the maximum area reads it from blanks.
constexpr std::int32_t kMaxAreaFromBlanks = 8224;

struct Slot {
  bool live = false;
  std::uint16_t area = 0;
};

// Every tenth slot a live file, in families of five names that agree in
// their first five characters; every seventh live file in an area above the
// maximum; the other slots dead or empty.
std::vector<Slot> Layout() {
  std::vector<Slot> slots(kSlots + 1);
  int live = 0;
  for (int n = 1; n <= kSlots; ++n) {
    if (n % 10 != 3) continue;
    slots[static_cast<std::size_t>(n)] = {
        true, live % 7 == 6 ? kSkippedArea : std::uint16_t(1 + live % kMaxArea)};
    ++live;
  }
  return slots;
}

fixtures::AllFilesPlan DatabasePlan() {
  fixtures::AllFilesPlan plan;
  plan.record_length = static_cast<std::uint16_t>(kSlot);
  const std::vector<Slot> slots = Layout();
  int live = 0;
  for (int n = 1; n <= kSlots; ++n) {
    fixtures::FileEntry entry;
    const Slot& slot = slots[static_cast<std::size_t>(n)];
    if (slot.live) {
      const int family = live / 5;
      entry.name = std::string("F") + static_cast<char>('A' + family / 26) +
                   static_cast<char>('A' + family % 26) + "XY" + std::to_string(live % 5) + ".ZIP";
      entry.area = slot.area;
      entry.size = 1000 + live;
      entry.day_number = static_cast<std::uint16_t>(33000 + live);
      ++live;
    } else if (n % 10 == 5) {
      entry.name = "DEAD.ZIP";
      entry.status = 1;
    } else {
      entry.name = "";  // an empty slot: length byte 0
    }
    plan.records.push_back(entry);
  }
  return plan;
}

// The files kept from slots 1 to `last` with the given maximum area.
int Kept(int last, std::int32_t max_area) {
  const std::vector<Slot> slots = Layout();
  int kept = 0;
  for (int n = 1; n <= last && n <= kSlots; ++n) {
    const Slot& slot = slots[static_cast<std::size_t>(n)];
    if (slot.live && slot.area >= 1 && slot.area <= max_area) ++kept;
  }
  return kept;
}

// Matching pairs among the kept files: a family of m kept names gives m - 1.
int Pairs(std::int32_t max_area) {
  const std::vector<Slot> slots = Layout();
  std::map<int, int> family_sizes;
  int live = 0;
  for (int n = 1; n <= kSlots; ++n) {
    const Slot& slot = slots[static_cast<std::size_t>(n)];
    if (!slot.live) continue;
    if (slot.area <= max_area) ++family_sizes[live / 5];
    ++live;
  }
  int pairs = 0;
  for (const auto& [family, size] : family_sizes) pairs += size - 1;
  return pairs;
}

std::string Text(const fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Tree {
  std::string setup;
  std::string database;
};

Tree CleanTree() {
  fixtures::MakewildPlan setup;
  setup.bbs_name = "FAULT BBS";
  setup.all_files_dir = "C:\\WILDCAT\\";
  setup.max_file_area = kMaxArea;
  return {Text(fixtures::MakewildBytes(setup)), Text(fixtures::AllFilesBytes(DatabasePlan()))};
}

struct Ending {
  int exit_status = 0;
  std::string diagnostic;
  std::vector<std::string> rows;  // rows 1 to 24, as the model holds them
  int row23_foreground = 0;       // at column 20
  int row23_background = 0;
  std::size_t tones = 0;
  double elapsed = 0;
  int finishes = 0;
  std::size_t open_at_end = 0;
  int cursor_row = 0;
  int cursor_column = 0;
  std::optional<std::string> report;
  std::vector<std::string> names;  // in the BBS's directory at the end
  std::vector<CallRecord> log;
  bool struck = false;
  std::optional<Cut> cut;
};

Ending RunOnce(const Tree& tree, std::size_t call = 0, Fault fault = Fault::kNone, int error = 0) {
  MemoryFs memory;
  memory.AddFile(kSetupPath, tree.setup);
  memory.AddFile(kDatabasePath, tree.database);
  memory.AddFile(kReportPath, kEarlierReport);
  memory.SetCurrentDirectory(kBbsDir);
  FaultyFs fs(memory);
  fs.Arm(call, fault, error);

  FakeConsolePlatform fake;
  fake.keys.Type("5");
  Console console(fake.platform);
  Ending ending;
  {
    const auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return kDrive;
      return std::nullopt;
    };
    DosServices dos(fs, DriveMap::FromEnvironment(env, kBbsDir), "");
    HostReportFile report(fs, kReportBuffer);
    MemoryPool pool(MemoryPool::kDefaultSize);
    RunPlatform platform{console, dos, report, pool, [&] { ++ending.finishes; }};
    const RunOutcome outcome = RunTwinscan(platform);
    ending.exit_status = outcome.exit_status;
    ending.diagnostic = outcome.diagnostic;
    // Before the services and the report file go, which would close what
    // the run left open.
    ending.open_at_end = memory.OpenCount();
  }
  const ScreenModel& screen = console.screen();
  for (int row = 1; row <= 24; ++row) ending.rows.push_back(screen.RowText(row));
  ending.row23_foreground = AttributeForeground(screen.At(23, 20).attribute);
  ending.row23_background = AttributeBackground(screen.At(23, 20).attribute);
  ending.tones = fake.speaker.tones().size();
  ending.elapsed = fake.clock.elapsed();
  ending.cursor_row = screen.cursor_row();
  ending.cursor_column = screen.cursor_column();
  ending.report = memory.FileContents(kReportPath);
  ending.names = memory.Names(kBbsDir);
  ending.log = fs.log();
  ending.struck = fs.struck();
  ending.cut = fs.cut();
  return ending;
}

// Columns 2 to 78 of a row holding `text` as ShowCentered puts it.
std::string Centred(const std::string& text) {
  std::string row(77, ' ');
  if (!text.empty()) {
    row.replace(static_cast<std::size_t>(40 - static_cast<int>(text.size()) / 2 - 2), text.size(),
                text);
  }
  return row;
}
std::string Inner(const std::string& row) { return row.substr(1, 77); }

const std::string kPleaseWriteDown = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
const std::string kFiveSeconds = " Program will terminate in 5 seconds - or strike any key ";
const std::string kFifteenSeconds = "Program will terminate in 15 seconds - or strike any key";
const std::string kCompleteText = "Output file is complete.";

// What an errno becomes: the DOS error number in an ECode, and the run's
// own error number for the report file.
struct ErrorKind {
  const char* name;
  int host_errno;
  int dos_error;
  int error_number;
};
constexpr ErrorKind kErrorKinds[] = {
    {"EIO", EIO, 83, 57},
    {"ENOSPC", ENOSPC, 39, 61},
    {"EACCES", EACCES, 5, 70},
    {"ENOENT", ENOENT, 2, 76},
};

void PrintTo(const ErrorKind& kind, std::ostream* out) { *out << kind.name; }

enum class Screen { kComplete, kNotFound, kECode, kTrap };

struct Expected {
  Screen screen = Screen::kComplete;
  int ecode = 0;
  int element = 0;
  int error_number = 0;
  // The failure happened before the run knew what stood at the report's
  // name, so the stderr line cannot call it the earlier report.
  bool report_unseen = false;
  const char* why = "";
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The element number of a failed transfer of the database at `offset`: 1 for
// the header, else the count of records stored before that slot, plus one.
int DatabaseElement(std::int64_t offset) {
  const auto slot = static_cast<int>(offset / static_cast<std::int64_t>(kSlot));
  return slot == 0 ? 1 : Kept(slot - 1, kMaxArea) + 1;
}

// What failing call `i` of the clean run with `kind` must lead to.
Expected Expect(const std::vector<CallRecord>& log, std::size_t i, const ErrorKind& kind) {
  const CallRecord& c = log[i];
  // Locating MAKEWILD.DAT counts entries twice; each count ends on the
  // listing of the directory it looks in. What follows is the open's own
  // lookup of the name.
  std::size_t first_open = 0;
  while (first_open < log.size() && log[first_open].call != HostCall::kOpen) ++first_open;
  std::size_t locating_end = 0;
  for (std::size_t j = 0; j < first_open; ++j) {
    if (log[j].call == HostCall::kListDirectory && log[j].path == kBbsDir) locating_end = j;
  }
  // The report's first look at its name: what follows is the report's.
  std::size_t report_start = log.size();
  for (std::size_t j = 0; j < log.size(); ++j) {
    if (log[j].call == HostCall::kEntryStatus && EndsWith(log[j].path, "TWINSCAN.RPT")) {
      report_start = j;
      break;
    }
  }
  const bool setup = EndsWith(c.path, "MAKEWILD.DAT");
  const bool database = EndsWith(c.path, "ALLFILES.DAT");
  // TWINSCAN.RPT itself, and the new report while it is written beside it.
  const bool report = EndsWith(c.path, "TWINSCAN.RPT");
  const bool new_report = c.path.find("/.TWINSCAN.RPT.") != std::string::npos;
  const int refused = 256 + kind.dos_error;
  Expected e;
  const auto ecode = [&](int code, int element, const char* why) {
    e.screen = Screen::kECode;
    e.ecode = code;
    e.element = element;
    e.why = why;
    return e;
  };
  const auto trap = [&](const char* why) {
    e.screen = Screen::kTrap;
    e.error_number = kind.error_number;
    e.why = why;
    return e;
  };
  const auto complete = [&](const char* why) {
    e.why = why;
    return e;
  };
  const auto not_found = [&](const char* why) {
    e.screen = Screen::kNotFound;
    e.why = why;
    return e;
  };

  // Only a look that finds no such name goes on to the listing; any other
  // failure is the host's refusal, and the lookup ends on it.
  const bool not_there = kind.host_errno == ENOENT || kind.host_errno == ENOTDIR;
  switch (c.call) {
    case HostCall::kIsDirectory:
      if (c.path == kBbsDir) {
        return not_found("the current directory cannot be shown to be one: no match there");
      }
      if (not_there) {
        if (c.result != 0) return complete("it failed in the clean run too; the listing decides");
        return complete("no exact name: the directory's listing finds it");
      }
      if (i <= locating_end) return not_found("a count whose lookup is refused counts no match");
      return ecode(refused, 1, "the open's lookup of the name is refused");
    case HostCall::kListDirectory:
      if (i > report_start) {
        return complete("the look for replacing files that ended runs left is only a tidying");
      }
      if (i <= locating_end) return not_found("a count whose lookup fails counts no match");
      if (not_there) return ecode(259, 1, "the directory on the way to the file is not there");
      return ecode(refused, 1, "the directory on the way to the file cannot be searched");
    case HostCall::kOpen:
      if (setup || database) return ecode(refused, 1, "the open of a data file");
      if (report) return trap("the earlier report may not be written, so not replaced either");
      if (new_report && kind.host_errno == EACCES) {
        return complete("the directory takes no new file: the earlier report is written in place");
      }
      if (new_report) return trap("the new report cannot be created");
      break;
    case HostCall::kOpenDirectory:
      if (kind.host_errno == EACCES) {
        return complete("the directory takes no new file: the earlier report is written in place");
      }
      return trap("the directory of the new report cannot be opened");
    case HostCall::kSetPermissions:
      if (new_report) return trap("the new report cannot take the earlier one's permission bits");
      break;
    case HostCall::kEntryStatus:
      if (report && kind.host_errno == ENOENT) {
        return complete("nothing stands at the name: the report is made as the first one");
      }
      if (report && i == report_start) {
        e.report_unseen = true;
        return trap("what stands at the report's name cannot be told");
      }
      if (report) return trap("what the name leads to cannot be told again before the rename");
      break;
    case HostCall::kSync:
      if (new_report) return trap("the new report cannot be put on the disk");
      break;
    case HostCall::kRename:
      if (new_report) return trap("the whole new report cannot take the name");
      break;
    case HostCall::kStatusOf:
      if (database && (i == 0 || log[i - 1].call != HostCall::kOpen)) {
        return complete("the look at whether the database grew shorter while it was read");
      }
      if (setup || database) return ecode(refused, 1, "the open's look at what it opened");
      break;
    case HostCall::kRead:
      if (i > 0 && log[i - 1].call == HostCall::kRead && log[i - 1].fd == c.fd &&
          log[i - 1].result > 0) {
        return complete("the read-ahead's look past the bytes the transfer asked for");
      }
      if (setup) return ecode(refused, 1, "the read of MAKEWILD.DAT");
      if (database) return ecode(refused, DatabaseElement(c.offset), "a read of ALLFILES.DAT");
      break;
    case HostCall::kSeek:
      if (database) return ecode(refused, DatabaseElement(c.offset), "a seek in ALLFILES.DAT");
      if (setup) return ecode(refused, 1, "a seek in MAKEWILD.DAT");
      break;
    case HostCall::kClose:
      if (setup) return ecode(refused, 1, "the close of MAKEWILD.DAT after reading it");
      if (database) return complete("the shutdown ignores the close of ALLFILES.DAT");
      if (report) return complete("the look at whether the earlier report may be written");
      if (c.path == kBbsDir)
        return complete("the close of the report's directory after the rename");
      if (new_report) return trap("the new report's close: its lines may not all be there");
      break;
    case HostCall::kWrite:
      if (new_report) return trap("a write of the new report");
      break;
    case HostCall::kCurrentDirectory:
      return complete("without the host's directory the report's name stays relative");
    default: break;
  }
  ADD_FAILURE() << "no expectation for call " << i + 1 << ": " << HostCallName(c.call) << " "
                << c.path;
  return e;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new Tree(CleanTree());
    clean_ = new Ending(RunOnce(*tree_));
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete tree_;
    clean_ = nullptr;
    tree_ = nullptr;
  }

  static std::string Describe(std::size_t i) {
    const CallRecord& c = clean_->log[i];
    return "call " + std::to_string(i + 1) + " of " + std::to_string(clean_->log.size()) + ": " +
           HostCallName(c.call) + " " + c.path +
           (c.offset >= 0 ? " @" + std::to_string(c.offset) : "");
  }

  // What holds after every run, whatever its ending.
  static void ExpectShutDownCleanly(const Ending& run) {
    EXPECT_EQ(run.finishes, 1) << "the shutdown ran once";
    EXPECT_EQ(run.open_at_end, 0u) << "a file was left open";
    EXPECT_EQ(run.names, (std::vector<std::string>{"ALLFILES.DAT", "MAKEWILD.DAT", "TWINSCAN.RPT"}))
        << "a file was left behind";
    EXPECT_EQ(run.cursor_row, 24);
    EXPECT_EQ(run.cursor_column, 79);
    EXPECT_EQ(run.exit_status != 0, !run.diagnostic.empty()) << run.diagnostic;
  }

  // The faulty run made the same calls as the clean one up to the spoiled one.
  static void ExpectSameCallsUpTo(const Ending& run, std::size_t i) {
    ASSERT_GT(run.log.size(), i);
    for (std::size_t j = 0; j < i; ++j) {
      ASSERT_EQ(run.log[j].call, clean_->log[j].call) << "call " << j + 1;
      ASSERT_EQ(run.log[j].path, clean_->log[j].path) << "call " << j + 1;
    }
    ASSERT_EQ(run.log[i].call, clean_->log[i].call);
  }

  static void ExpectCleanEnding(const Ending& run) {
    EXPECT_EQ(run.exit_status, exit_status::kComplete) << run.diagnostic;
    EXPECT_EQ(run.rows, clean_->rows);
    EXPECT_TRUE(run.report == clean_->report) << "the report of the clean run";
    EXPECT_EQ(run.tones, 0u);
  }

  static inline Tree* tree_ = nullptr;
  static inline Ending* clean_ = nullptr;
};

TEST_F(FaultSweepTest, TheCleanRunUsesEveryKindOfCallAndWritesTheReportInPieces) {
  const Ending& run = *clean_;
  ExpectShutDownCleanly(run);
  ASSERT_EQ(run.exit_status, exit_status::kComplete) << run.diagnostic;
  EXPECT_EQ(Inner(run.rows[17]), Centred(kCompleteText));
  const int kept = Kept(kSlots, kMaxArea);
  EXPECT_EQ(run.rows[11].substr(47, 9),
            std::string(9 - std::to_string(kept).size(), ' ') + std::to_string(kept));
  ASSERT_TRUE(run.report.has_value());
  // Seven header lines, then three lines a pair.
  EXPECT_EQ(std::count(run.report->begin(), run.report->end(), '\n'), 7 + 3 * Pairs(kMaxArea));

  std::map<HostCall, int> kinds;
  int report_writes = 0, database_seeks = 0, database_reads = 0;
  for (const CallRecord& c : run.log) {
    ++kinds[c.call];
    report_writes +=
        c.call == HostCall::kWrite && c.path.find("/.TWINSCAN.RPT.") != std::string::npos;
    database_seeks += c.call == HostCall::kSeek && EndsWith(c.path, "ALLFILES.DAT");
    database_reads += c.call == HostCall::kRead && EndsWith(c.path, "ALLFILES.DAT");
  }
  for (const HostCall call :
       {HostCall::kOpen, HostCall::kClose, HostCall::kRead, HostCall::kWrite, HostCall::kSeek,
        HostCall::kListDirectory, HostCall::kIsDirectory, HostCall::kCurrentDirectory,
        HostCall::kStatusOf, HostCall::kEntryStatus, HostCall::kSetPermissions, HostCall::kSync,
        HostCall::kRename}) {
    EXPECT_GT(kinds[call], 0) << HostCallName(call);
  }
  EXPECT_GE(report_writes, 5);
  EXPECT_GE(database_seeks, 1) << "the record loop went back to the host in its middle";
  EXPECT_GE(database_reads, 3);
  EXPECT_LT(run.log.size(), 100u) << "a sweep per call must stay quick";
}

class FailedCallTest : public FaultSweepTest, public ::testing::WithParamInterface<ErrorKind> {};

TEST_P(FailedCallTest, EveryFailedCallEndsOnItsOwnScreen) {
  const ErrorKind& kind = GetParam();
  std::map<Screen, int> seen;
  for (std::size_t i = 0; i < clean_->log.size(); ++i) {
    SCOPED_TRACE(Describe(i));
    const Expected expected = Expect(clean_->log, i, kind);
    SCOPED_TRACE(expected.why);
    ++seen[expected.screen];
    const Ending run = RunOnce(*tree_, i + 1, Fault::kError, kind.host_errno);
    EXPECT_TRUE(run.struck);
    ExpectSameCallsUpTo(run, i);
    ExpectShutDownCleanly(run);
    if (expected.screen == Screen::kComplete) {
      ExpectCleanEnding(run);
      continue;
    }

    EXPECT_EQ(run.exit_status, exit_status::kErrorScreen);
    EXPECT_NE(Inner(run.rows[17]), Centred(kCompleteText));
    std::vector<std::string> rows;  // what rows 20 to 23 must hold
    double wait = 0;
    std::size_t tones = 2;
    switch (expected.screen) {
      case Screen::kNotFound:
        rows = {Centred("Unable to locate MAKEWILD.DAT in the DOS path."), Centred(""),
                Centred(kPleaseWriteDown), Centred(kFiveSeconds)};
        wait = 5;
        EXPECT_NE(run.diagnostic.find("MAKEWILD.DAT"), std::string::npos) << run.diagnostic;
        break;
      case Screen::kECode:
        rows = {Centred("Comparing the first 5 characters"), Centred(""),
                Centred("ECode error: " + std::to_string(expected.ecode) +
                        ", Element: " + std::to_string(expected.element)),
                Centred("")};
        tones = 0;
        EXPECT_NE(run.diagnostic.find("ECode " + std::to_string(expected.ecode) + " at element " +
                                      std::to_string(expected.element)),
                  std::string::npos)
            << run.diagnostic;
        break;
      case Screen::kTrap: {
        const std::string traceback = " ++ TRACEBACK: " + std::to_string(expected.error_number);
        if (expected.error_number < 70) {
          rows = {Centred(""), Centred(traceback), Centred(kPleaseWriteDown),
                  Centred(kFiveSeconds)};
          wait = 5;
        } else if (expected.error_number <= 72) {
          rows = {Centred(""), Centred(""),
                  Centred("DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"),
                  Centred(kFifteenSeconds)};
          wait = 15;
          EXPECT_EQ(run.row23_foreground, 7) << "grey on black, unmapped";
          EXPECT_EQ(run.row23_background, 0);
        } else {
          rows = {Centred(""), Centred(""), Centred(traceback), Centred("")};
        }
        EXPECT_NE(run.diagnostic.find(std::strerror(kind.host_errno)), std::string::npos)
            << run.diagnostic;
        EXPECT_NE(run.diagnostic.find(expected.report_unseen
                                          ? "; TWINSCAN.RPT is left as it was"
                                          : "; the earlier TWINSCAN.RPT is left as it was"),
                  std::string::npos)
            << run.diagnostic;
        break;
      }
      case Screen::kComplete: break;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(Inner(run.rows[19 + r]), rows[r]) << "row " << 20 + r;
    }
    EXPECT_EQ(run.tones, tones);
    EXPECT_GE(run.elapsed, wait);
    EXPECT_LT(run.elapsed, wait + 1.5) << "the error's wait, and the sort's second at most";

    EXPECT_EQ(run.report, kEarlierReport) << "the earlier report stays as it was";
  }
  // The sweep met every kind of ending.
  for (const Screen screen :
       {Screen::kComplete, Screen::kNotFound, Screen::kECode, Screen::kTrap}) {
    EXPECT_GT(seen[screen], 0) << static_cast<int>(screen);
  }
}

INSTANTIATE_TEST_SUITE_P(Errnos, FailedCallTest, ::testing::ValuesIn(kErrorKinds),
                         [](const ::testing::TestParamInfo<ErrorKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST_F(FaultSweepTest, AHalfReadOrWriteIsNoFailureAndChangesNothing) {
  // A host may move fewer bytes than asked without being at the end (a
  // signal, a network disk); only a read of nothing is the end of a file.
  int spoiled = 0;
  for (std::size_t i = 0; i < clean_->log.size(); ++i) {
    const HostCall call = clean_->log[i].call;
    if (call != HostCall::kRead && call != HostCall::kWrite) continue;
    SCOPED_TRACE(Describe(i));
    const Ending run = RunOnce(*tree_, i + 1, Fault::kShort);
    spoiled += run.struck;
    ExpectShutDownCleanly(run);
    ExpectCleanEnding(run);
  }
  EXPECT_GE(spoiled, 8) << "the reads of both data files and the report's writes";
}

TEST_F(FaultSweepTest, AReadThatEndsTheFileMidRecordEndsTheRunAsAShorterFileWould) {
  // The reader cannot tell a file that ends in the middle of a record from a
  // short read at the end: either way the partial slot is no record, the
  // loop ends normally and the report is made of what came before.
  int cuts = 0;
  for (std::size_t i = 0; i < clean_->log.size(); ++i) {
    const CallRecord& c = clean_->log[i];
    if (c.call != HostCall::kRead || c.result < 2) continue;
    SCOPED_TRACE(Describe(i));
    const Ending run = RunOnce(*tree_, i + 1, Fault::kEndOfFile);
    ASSERT_TRUE(run.struck);
    ASSERT_TRUE(run.cut.has_value());
    ++cuts;
    ExpectShutDownCleanly(run);
    EXPECT_EQ(run.exit_status, exit_status::kComplete) << run.diagnostic;
    EXPECT_EQ(Inner(run.rows[17]), Centred(kCompleteText));

    // The count of records kept, worked out from the layout.
    Tree shorter = *tree_;
    int kept = 0;
    if (run.cut->path == kDatabasePath) {
      const auto complete_slots = static_cast<int>(run.cut->length / kSlot) - 1;
      EXPECT_NE(run.cut->length % kSlot, 0u) << "the cut falls inside a record";
      kept = Kept(complete_slots, kMaxArea);
      shorter.database.resize(static_cast<std::size_t>(run.cut->length));
    } else {
      ASSERT_EQ(run.cut->path, kSetupPath);
      ASSERT_LE(run.cut->length, 1105u) << "the maximum area now reads from blanks";
      kept = Kept(kSlots, kMaxAreaFromBlanks);
      shorter.setup.resize(static_cast<std::size_t>(run.cut->length));
    }
    const std::string count = std::to_string(kept);
    EXPECT_EQ(run.rows[11].substr(47, 9), std::string(9 - count.size(), ' ') + count);

    // And everything else as on a tree whose file really is that short.
    const Ending reference = RunOnce(shorter);
    EXPECT_EQ(reference.exit_status, exit_status::kComplete);
    EXPECT_EQ(run.rows, reference.rows);
    EXPECT_TRUE(run.report == reference.report) << "the report of the shorter file";
  }
  EXPECT_GE(cuts, 3) << "MAKEWILD.DAT, and ALLFILES.DAT at its start and in its middle";
}

}  // namespace
}  // namespace twinscan::fault
