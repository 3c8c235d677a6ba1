#include "control/run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic_text.h"
#include "bbsdata/allfiles.h"
#include "bbsdata/makewild.h"
#include "console/interrupt.h"
#include "hostfs/host_error.h"
#include "report/csv_list.h"
#include "report/listing_writers.h"
#include "report/report.h"
#include "run/file_record.h"
#include "run/run_errors.h"
#include "text/text_format.h"

namespace twinscan {
namespace {

// The run's colour pairs: a phase's label while it runs and once it is
// done (both through SetTextColor's mapping), and the grey on black that
// the DOS error texts' wait and the shutdown set directly.
constexpr ColorPair kActiveColors{15, 0};
constexpr ColorPair kDoneColors{11, 0};
constexpr ColorPair kGreyOnBlack{7, 0};

// The reading phase's label, and the running count in the nine cells after
// it and a blank. A wide store's count of 10,000,000 or more goes on into
// the cells to their right, which the prompt's clearing left blank in the
// label's colours.
constexpr int kRecordsRow = 12;
constexpr int kRecordsColumn = 26;
constexpr std::string_view kRecordsLabel = "Reading file records:";
constexpr int kCounterPage = 0;
static_assert(kCounterPage == 0,
              "RecordCounter::Show writes its one cell inline on the first page");
constexpr std::size_t kCounterWidth = 9;
constexpr int kCounterColumn = kRecordsColumn + static_cast<int>(kRecordsLabel.size()) + 1;

// The first count whose comma text is wider than the counter's nine cells.
constexpr std::int32_t kCountThatWidens = 10000000;

// The cells a count's comma text takes from the counter's column.
std::size_t CounterWidth(std::int32_t count) {
  if (count >= 1000000000) return 13;  // 1,000,000,000
  if (count >= 100000000) return 11;   // 100,000,000
  if (count >= kCountThatWidens) return 10;
  return kCounterWidth;
}

// The capacity lines of a run with --large, whose store has no other limit
// than the host's memory, or at most its count.
constexpr char kLargeMoreFiles[] = "Free memory on this host if more files are needed.";
constexpr char kLargeMostFiles[] = "No run can count more files than that.";

// The keys the prompt refused, for the cancel line: "9, which is no mode
// key", "1, 9 and x, which are no mode keys", a line end and a blank by
// their names.
std::string RefusedKeysText(const std::string& sample, int count) {
  std::vector<std::string> names;
  for (const char c : sample) {
    if (c == '\r' || c == '\n') {
      names.emplace_back("a line end");
    } else if (c == ' ') {
      names.emplace_back("a blank");
    } else {
      names.emplace_back(1, c);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0                                                             ? ""
            : i + 1 == names.size() && count <= static_cast<int>(names.size()) ? " and "
                                                                               : ", ";
    text += names[i];
  }
  if (count > static_cast<int>(names.size()))
    text += " and " + std::to_string(count - static_cast<int>(names.size())) + " more";
  return text + (count == 1 ? ", which is no mode key" : ", which are no mode keys");
}

// What an operator is told after a cancel at the prompt.
constexpr char kCancelledByEsc[] = "twinscan: cancelled by Esc at the prompt";
constexpr char kCancelledAtEnd[] =
    "twinscan: cancelled: the input ended before a mode key (2 to 8, or S)";

class Run {
 public:
  Run(RunPlatform& platform, const RunOptions& options)
      : platform_(platform),
        options_(options),
        console_(platform.console),
        block_store_(platform.pool),
        wide_memory_(platform.wide_store_bytes),
        wide_store_(wide_memory_),
        store_(options.large ? static_cast<TextStore&>(wide_store_) : block_store_) {}

  RunOutcome Execute();

 private:
  void Sequence();
  bool SetUpMemory();
  bool SetUpWideStore();
  void ShowCapacity();
  bool Prompt();
  void Phases();

  void ErrorTrap(std::int16_t error_number);
  void DosErrorDisplay(std::int16_t error_number);
  void ErrorReport();
  void ShowECode(ECode code, std::int64_t element);
  void Shutdown();

  // The waits and tones, which a batch run leaves out.
  void Pause(std::int16_t seconds) {
    if (!options_.batch) console_.TimedPause(seconds);
  }
  void ErrorTones() {
    if (options_.batch) return;
    console_.PlayTone(660);
    console_.PlayTone(550);
  }
  bool WantsCsv() const { return platform_.csv != nullptr && options_.csv_name.has_value(); }
  // Whether the wide store keeps each record's exact values after its 33
  // characters (the listing's options that show or compare them, with
  // --large), rather than the table beside the store.
  bool ValuesInStore() const {
    const ListingRunOptions& listing = options_.listing;
    return options_.large && listing.Listing() &&
           (listing.seen_given || listing.groups || listing.json_name.has_value());
  }
  // Every file the run has open for text, the report and the CSV list,
  // given up: what a failed or interrupted run was writing never replaces
  // an earlier file.
  void DiscardTextFiles() {
    platform_.report.Discard();
    for (ReportFile* file : {platform_.csv, platform_.json, platform_.seen_output}) {
      if (file != nullptr) file->Discard();
    }
  }

  // What the host's heap holds for the records, given back once the run
  // has failed: a store that filled the heap, or the CSV list's table,
  // would otherwise leave the error screen's own texts no memory, and
  // running out of it there ends the program at once.
  void ReleaseRecords() {
    exact_values_ = ExactValueTable();
    wide_store_.StoreFree(kStoreNumber);
  }

  void At(int row, const std::string& text) {
    console_.MoveCursor(row);
    console_.ShowCentered(text);
  }
  void Fail(std::string diagnostic) {
    outcome_.exit_status = exit_status::kErrorScreen;
    outcome_.diagnostic = "twinscan: " + std::move(diagnostic);
    TellExitLine();
  }
  // What a second signal must still say, from what the run knows now.
  void TellExitLine() {
    if (platform_.exit_line)
      platform_.exit_line(PrintableText(outcome_.diagnostic), PrintableText(Fates()));
  }
  // What has become of the report and the list, for a line that ends the
  // run before their end: "" before the report is begun.
  std::string Fates() const {
    if (!writing_) return "";
    // A file the run did not begin has none.
    std::string fates = platform_.report.Fate();
    for (const ReportFile* file : {platform_.csv, platform_.json, platform_.seen_output}) {
      if (file != nullptr) fates += file->Fate();
    }
    return fates;
  }
  // A database the BBS cut short while it was read ends the reading as its
  // end would, and the run says so, complete as it is.
  void NoteShrinking(const std::string& dos_path) {
    std::uint64_t at_open = 0;
    std::uint64_t now = 0;
    if (!platform_.dos.SizesOf(state_.DataHandle, at_open, now) || now >= at_open) return;
    note_ = "twinscan: " + dos_path + " (" + platform_.dos.HostPathOf(dos_path) +
            ") was cut short while it was read, from " + std::to_string(at_open) + " to " +
            CountOf(static_cast<std::int64_t>(now), "byte") + "; the report lists the " +
            CountOf(state_.RecordCount, "record") + " read up to its new end";
  }
  void WriteListing();
  std::string DiagnosticFor(const RunError& error) const;
  std::string DiagnosticFor(const ECodeError& error) const;

  RunPlatform& platform_;
  const RunOptions& options_;
  Console& console_;
  // The block store over the pool, and the wide store for --large; store_
  // is the one the run uses.
  RecordStore block_store_;
  HeapBlockMemory wide_memory_;
  WideStore wide_store_;
  TextStore& store_;
  RunState state_;
  // The exact values of the stored records, for the CSV list only.
  ExactValueTable exact_values_;
  RecordCounter counter_{console_, kRecordsRow, kCounterColumn};
  RunOutcome outcome_;
  std::int64_t budget_ = 0;
  std::int64_t capacity_ = 0;
  bool writing_ = false;  // the report phase has begun
  // A line for stderr after a complete run ("" for none).
  std::string note_;
};

RunOutcome Run::Execute() {
  try {
    try {
      Sequence();
    } catch (const RunError& error) {
      // A file call that a signal cut short fails too; the signal, not the
      // failure, is what ended the run.
      console_.CheckInterrupt();
      Fail(DiagnosticFor(error));
      ErrorTrap(error.ErrorNumber());
    } catch (const ECodeError& error) {
      ReleaseRecords();
      console_.CheckInterrupt();
      Fail(DiagnosticFor(error));
      ShowECode(error.Code(), error.Element());
    } catch (const Interrupted&) {
      throw;
    } catch (const std::bad_alloc&) {
      ReleaseRecords();
      Fail("out of memory");
      ErrorTrap(error_number::kOutOfMemory);
    } catch (const std::exception& error) {
      // A failure no table names: the trap shows it as an internal error.
      Fail(std::string("internal error: ") + error.what());
      ErrorTrap(error_number::kInternalError);
    }
  } catch (const Interrupted& interrupted) {
    // A signal during an error screen's wait keeps the error's own line;
    // one during the report, or after it, says what became of the report.
    const std::string signal_text =
        std::string("interrupted (") + SignalText(interrupted.signal_number()) + ")";
    outcome_.diagnostic = outcome_.diagnostic.empty() ? "twinscan: " + signal_text
                                                      : outcome_.diagnostic + "; " + signal_text;
    if (outcome_.exit_status != exit_status::kErrorScreen) outcome_.diagnostic += Fates();
    outcome_.exit_status = exit_status::kSignalBase + interrupted.signal_number();
  }
  Shutdown();
  if (outcome_.exit_status == exit_status::kComplete) outcome_.diagnostic = note_;
  // The line quotes the data files and host paths: any byte of theirs that
  // is not printable ASCII is shown escaped.
  outcome_.diagnostic = PrintableText(outcome_.diagnostic);
  outcome_.state = state_;
  return outcome_;
}

void Run::Sequence() {
  state_.ReportFileName = options_.report_name;
  store_.SetStopProbe(platform_.stop_probe);
  if (!SetUpMemory()) return;
  console_.DrawFrame(kBannerLine1, kBannerLine2, kBannerLine3);
  state_.ShareMode = platform_.dos.DosVersion() > 299 ? 64 : 0;
  ShowCapacity();
  if (!Prompt()) return;
  Phases();
}

bool Run::SetUpMemory() {
  if (options_.large) return SetUpWideStore();
  const std::int64_t pool = platform_.pool.Size();
  budget_ = pool - kReservedBytes;
  const std::int64_t left = platform_.pool.Release(budget_ + 16);
  if (left != pool - budget_ - 16) {
    console_.MoveCursor(22, 30);
    console_.Print("Unable to use Setmem");
    console_.LineEnd();
    Fail("a working-memory pool of " + CountOf(pool, "byte") +
         " is too small: TWINSCAN_MEMORY must be at least " +
         std::to_string(MemoryPool::kSmallestSize) + " to hold a record");
    return false;
  }
  capacity_ = RecordCapacity(budget_);
  state_.StoreRequested = true;
  const ECode code = block_store_.StoreAllocate(kStoreNumber, static_cast<std::uint32_t>(budget_),
                                                StoreCount(capacity_));
  if (code != 0) {
    const std::string reason =
        " (code " + std::to_string(code) + ": " + StoreCodeMeaning(code) + ")";
    // The store refuses a budget too small for its index, or a capacity
    // above what it can index: below the default, only the first. A pool
    // smaller than the program's own share leaves it nothing at all, and a
    // budget it may use that the host does not give is the host's refusal.
    if (budget_ < 0) {
      Fail("TWINSCAN_MEMORY is " + std::to_string(pool) +
           ", too small: it leaves the record store nothing after the program's own " +
           std::to_string(kReservedBytes) + " bytes; it takes at least " +
           std::to_string(MemoryPool::kSmallestSize) + " to hold a record (the default is " +
           std::to_string(MemoryPool::kDefaultSize) + ")");
    } else if (code == store_code::kCannotObtain) {
      Fail("the host refused the " + CountOf(budget_, "byte") + " of memory for the record store" +
           reason + "; free memory on the host, or raise its limit (ulimit -v)");
    } else if (pool <= MemoryPool::kDefaultSize) {
      Fail("TWINSCAN_MEMORY is " + std::to_string(pool) +
           ", too small: the record store cannot be set up in the " + CountOf(budget_, "byte") +
           " left after the program's " + std::to_string(kReservedBytes) + reason +
           "; it takes at least " + std::to_string(MemoryPool::kSmallestSize) +
           " to hold a record (the default is " + std::to_string(MemoryPool::kDefaultSize) + ")");
    } else {
      Fail("TWINSCAN_MEMORY is " + std::to_string(pool) +
           ", too large: the record store cannot index the " + std::to_string(capacity_) +
           " records of its " + CountOf(budget_, "byte") + reason + "; at most " +
           std::to_string(MemoryPool::kDefaultSize) +
           " can be used; --large, without TWINSCAN_MEMORY, lifts the limit");
    }
    ErrorReport();
    return false;
  }
  return true;
}

bool Run::SetUpWideStore() {
  // The host's memory is the limit: as many records as fit what it had
  // free at the start, which the store's memory then holds it to.
  budget_ = static_cast<std::int64_t>(std::min<std::uint64_t>(
      platform_.wide_store_bytes, std::numeric_limits<std::int64_t>::max()));
  // A record takes its exact values with it where the options want them
  // there.
  capacity_ = WideStore::RecordsThatFit(
      platform_.wide_store_bytes,
      file_record::kLength + (ValuesInStore() ? file_record::kExactValuesWidth : 0));
  state_.StoreRequested = true;
  const ECode code = wide_store_.StoreAllocate(kStoreNumber, WideStore::kMostRecords);
  if (code != 0) {
    Fail("the wide record store cannot be set up (code " + std::to_string(code) + ": " +
         StoreCodeMeaning(code) + ")");
    ErrorReport();
    return false;
  }
  return true;
}

void Run::ShowCapacity() {
  At(22, "System memory allows processing up to" + SignedText(capacity_) + " files.");
  if (!options_.large) {
    At(23, "Remove memory resident software if more files are needed.");
  } else {
    At(23, capacity_ < WideStore::kMostRecords ? kLargeMoreFiles : kLargeMostFiles);
  }
}

bool Run::Prompt() {
  if (options_.listing.releases) {
    // The third mode asks no question: its key is the name without its
    // version, whatever the length.
    state_.MatchLength = 0;
    state_.SmartMode = false;
    console_.ClearRows(7, 21);
    console_.SetTextColor(kActiveColors);
    At(20, "Comparing names without their versions");
    return true;
  }
  console_.MoveCursor(12);
  console_.SetTextColor(kActiveColors);
  console_.ShowCentered("Enter S for SmartMode, or # of matching characters [S,2-8]: ");
  std::string allowed = "2345678S";
  bool cancelled = false;
  // The key of -n or -s reaches the prompt as if the operator typed it.
  if (options_.mode_key) console_.TypeAhead(Key{static_cast<std::uint8_t>(*options_.mode_key), 0});
  const std::string key = console_.PromptKey(allowed, cancelled);
  if (cancelled || key.empty()) {
    At(14, " CANCELLED BY USER ");
    outcome_.exit_status = exit_status::kCancelled;
    if (console_.InputGivenUp()) {
      outcome_.diagnostic = "twinscan: cancelled: " + CountOf(console_.RefusedKeys(), "byte") +
                            " of input held no mode key (2 to 8, or S); taken as its end";
    } else {
      outcome_.diagnostic = console_.input_ended() ? kCancelledAtEnd : kCancelledByEsc;
      if (console_.input_ended() && !console_.RefusedSample().empty()) {
        outcome_.diagnostic +=
            "; it held " + RefusedKeysText(console_.RefusedSample(), console_.RefusedKeys());
      }
    }
    return false;
  }
  state_.MatchLength = static_cast<std::int16_t>(key[0] == 'S' ? 0 : key[0] - '0');
  state_.SmartMode = state_.MatchLength == 0;
  console_.ClearRows(7, 21);
  console_.SetTextColor(kActiveColors);
  At(20, state_.SmartMode ? std::string("SmartMode comparison enabled")
                          : "Comparing the first" + SignedText(state_.MatchLength) + " characters");
  return true;
}

void Run::Phases() {
  const std::string reading_setup = "Reading MAKEWILD.DAT";
  At(10, reading_setup);
  ReadMakewildSetup(state_, platform_.dos);

  console_.SetTextColor(kActiveColors);
  At(8, state_.BbsName);
  console_.SetTextColor(kDoneColors);
  At(10, reading_setup);

  console_.MoveCursor(kRecordsRow, kRecordsColumn);
  console_.SetTextColor(kActiveColors);
  console_.Print(std::string(kRecordsLabel) + std::string(1 + kCounterWidth, ' '));
  AllFilesReader reader;
  OpenAllFiles(state_, platform_.dos, reader);
  const std::string path_of_database = state_.AllFilesDir + kAllFilesName;
  state_.RecordCount = 0;
  RecordKept kept;
  const ListingRunOptions& listing = options_.listing;
  // The exact values that the outputs show: kept in the wide store after
  // each record where the options beyond the CSV list ask for them, else
  // in the table beside the store.
  const bool values_wanted = WantsCsv() || listing.Listing();
  const bool values_in_store = ValuesInStore();
  if (values_wanted && !values_in_store) {
    kept = [this](const std::string& record, std::int32_t size, std::uint16_t day_number) {
      exact_values_.Add(record, {size, day_number});
    };
  }
  RecordHooks hooks;
  if (listing.filter != nullptr && listing.filter->Active()) hooks.filter = listing.filter;
  hooks.exact_values_in_store = values_in_store;
  ReadFileRecords(state_, platform_.dos, reader, store_, &counter_, kept, hooks);
  if (listing.filter != nullptr) outcome_.left_out = listing.filter->LeftOutCount();
  NoteShrinking(path_of_database);
  console_.MoveCursor(kRecordsRow, kRecordsColumn);
  console_.SetTextColor(kDoneColors);
  console_.Print(kRecordsLabel);

  const std::string sorting = "Sorting File Data";
  console_.SetTextColor(kActiveColors);
  At(14, sorting);
  // Its code is not looked at.
  store_.StoreSort(state_.RecordCount, kStoreNumber, store_sort::kAscending,
                   store_sort::kFromFirstCharacter, store_sort::kWholeText);
  Pause(1);
  console_.SetTextColor(kDoneColors);
  At(14, sorting);

  const std::string writing = MessageWithPath("Writing output file: ", state_.ReportFileName);
  console_.SetTextColor(kActiveColors);
  At(16, writing);
  writing_ = true;
  if (listing.Listing()) {
    WriteListing();
  } else {
    std::optional<CsvList> csv;
    if (WantsCsv()) {
      csv.emplace(*platform_.csv, *options_.csv_name, exact_values_, listing.csv_charset);
    }
    outcome_.counts.records = state_.RecordCount;
    WriteReport(state_, store_, platform_.report, csv ? &*csv : nullptr, &outcome_.counts.pairs,
                &outcome_.counts.groups);
  }
  // From here a second signal finds the new report in place.
  TellExitLine();
  console_.SetTextColor(kDoneColors);
  At(16, writing);

  console_.SetTextColor(kActiveColors);
  At(18, "Output file is complete.");
}

void Run::WriteListing() {
  const ListingRunOptions& listing = options_.listing;
  ListingOptions o;
  o.mode = listing.releases   ? KeyMode::Releases()
           : state_.SmartMode ? KeyMode::Smart()
                              : KeyMode::Fixed(static_cast<std::uint8_t>(state_.MatchLength));
  o.groups = listing.groups;
  o.fold_case = listing.fold_case;
  o.cross_area = listing.cross_area;
  o.rules = listing.rules;
  o.seen_given = listing.seen_given;
  o.seen = listing.seen;
  o.seen_output = listing.seen_given ? platform_.seen_output : nullptr;
  o.seen_name = listing.seen_name;
  o.values_in_store = ValuesInStore();
  o.values = o.values_in_store ? nullptr : &exact_values_;
  o.stop = platform_.stop_probe;
  ReportListing report(platform_.report, o);
  std::vector<ListingWriter*> writers = {&report};
  std::optional<CsvListing> csv;
  if (WantsCsv()) {
    csv.emplace(*platform_.csv, *options_.csv_name, o, listing.csv_charset);
    writers.push_back(&*csv);
  }
  JsonRunFacts facts;
  facts.records_left_out = outcome_.left_out;
  std::optional<JsonListing> json;
  if (listing.json_name && platform_.json != nullptr) {
    json.emplace(*platform_.json, *listing.json_name, o, facts);
    writers.push_back(&*json);
  }
  outcome_.counts = ListMatches(state_, store_, o, writers);
}

void Run::ErrorTrap(std::int16_t error_number) {
  console_.ClearRows(20, 23);
  console_.MoveCursor(20);
  ErrorTones();
  if (!state_.ErrorText.empty()) console_.ShowCentered(state_.ErrorText);
  // From 70 on the failure is DOS's, with its own display.
  if (error_number >= error_number::kPermissionDenied) {
    DosErrorDisplay(error_number);
    return;
  }
  DiscardTextFiles();
  if (error_number != error_number::kFatal) At(21, " ++ TRACEBACK:" + SignedText(error_number));
  ErrorReport();
}

void Run::DosErrorDisplay(std::int16_t error_number) {
  namespace e = error_number;
  std::string text;
  switch (error_number) {
    case e::kPermissionDenied: text = "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"; break;
    case e::kDiskNotReady: text = "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"; break;
    case e::kDiskMedia: text = "FAULTY FLOPPY DISK - PLEASE USE ANOTHER"; break;
    default: text = " ++ TRACEBACK:" + SignedText(error_number); break;
  }
  console_.ClearRows(22, 23);
  At(22, text);
  // The three DOS texts wait for the operator; a traceback does not.
  if (error_number <= e::kDiskMedia) {
    console_.SetColorDirect(kGreyOnBlack);
    DiscardTextFiles();
    At(23, "Program will terminate in 15 seconds - or strike any key");
    Pause(15);
  }
}

void Run::ErrorReport() {
  console_.ClearRows(22, 23);
  At(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");
  DiscardTextFiles();
  At(23, " Program will terminate in 5 seconds - or strike any key ");
  Pause(5);
}

void Run::ShowECode(ECode code, std::int64_t element) {
  console_.ClearRows(21, 23);
  At(22, ECodeText(code, element));
}

void Run::Shutdown() {
  // From here on nothing is reported: every release is attempted, its
  // status ignored, and a second signal does not stop the way out. A report
  // or list still being written is given up, as by the error screens: only
  // a whole one takes the place of an earlier one.
  DiscardTextFiles();
  if (state_.StoreRequested) store_.StoreFree(kStoreNumber);
  if (state_.DataHandle != 0) {
    std::int16_t rc = 0;
    platform_.dos.CloseHandle(state_.DataHandle, rc);
    state_.DataHandle = 0;
  }
  try {
    const int rows = console_.Rows();
    console_.ResetWindow();
    console_.MoveCursor(rows, 79);
    console_.SetColorDirect(kGreyOnBlack);
  } catch (const Interrupted&) {
  }
  if (platform_.finish) platform_.finish();
}

std::string Run::DiagnosticFor(const RunError& error) const {
  // A fatal error of the program's own says it in host terms when it can.
  if (error.ErrorNumber() == error_number::kFatal) {
    return error.HostDetail().empty() ? state_.ErrorText : error.HostDetail();
  }
  return error.what();
}

std::string Run::DiagnosticFor(const ECodeError& error) const {
  std::string what = error.what();
  if (error.Code() >= kRefusedBase) {
    // A path missing on the drive the host root stood in for may only be
    // missing because no setting maps the drive it lies on.
    const DriveMap& drives = platform_.dos.drives();
    if (drives.RootStandIn() != 0 && platform_.dos.LastFailureDrive() == drives.RootStandIn()) {
      what += "; " + drives.RootStandInText();
    }
  } else {
    if (error.Code() == store_code::kBadIndex || error.Code() == store_code::kNoRoom) {
      const std::string stored = CountOf(state_.RecordCount, "record") + " stored";
      if (options_.large) {
        what +=
            " (" + stored + " in the " + CountOf(budget_, "byte") + " the host had free for them)";
      } else {
        // --large takes no TWINSCAN_MEMORY: a pool of its own must go.
        const bool pool_set = budget_ + kReservedBytes != MemoryPool::kDefaultSize;
        what += " (" + stored + " of a capacity of " + std::to_string(capacity_) + "); --large" +
                (pool_set ? ", without TWINSCAN_MEMORY," : "") + " lifts the limit";
      }
    }
    const std::int64_t pool = budget_ + kReservedBytes;
    if (!options_.large && error.Code() == store_code::kNoRoom && state_.RecordCount == 0 &&
        pool < MemoryPool::kSmallestSize) {
      what += "; TWINSCAN_MEMORY must be at least " + std::to_string(MemoryPool::kSmallestSize) +
              " to hold a record";
    }
  }
  return what;
}

}  // namespace

std::string RecordCounterText(std::int32_t count) {
  return CommaText(count).substr(kCommaTextWidth - CounterWidth(count));
}

void RecordCounter::ShowChanged(std::int32_t count, std::size_t changed) {
  // The cells before the first character that changed show it already. A
  // text grows wider only by a carry into its new first character, or as
  // one made afresh, and is then written whole.
  const std::size_t first = kCommaTextWidth - CounterWidth(count);
  const std::size_t from = std::max(changed, first);
  last_column_ = column_ + static_cast<int>(kCommaTextWidth - 1 - first);
  console_.WriteScreenText(std::string_view(text_.data() + from, kCommaTextWidth - from),
                           kCounterPage, row_, column_ + static_cast<int>(from - first));
}

RunOutcome RunTwinscan(RunPlatform& platform, const RunOptions& options) {
  Run run(platform, options);
  return run.Execute();
}

}  // namespace twinscan
