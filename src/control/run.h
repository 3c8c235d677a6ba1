// The run: start-up, the operator's one question, the phases, and every way
// a run can end, which is always through Shutdown.
#ifndef TWINSCAN_CONTROL_RUN_H_
#define TWINSCAN_CONTROL_RUN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bbsdata/allfiles.h"
#include "console/console.h"
#include "control/memory_pool.h"
#include "dos/dos_services.h"
#include "report/csv_list.h"
#include "report/ignore_rules.h"
#include "report/listing.h"
#include "report/report_file.h"
#include "report/seen_file.h"
#include "run/run_state.h"
#include "store/record_store.h"
#include "store/text_store.h"
#include "store/wide_store.h"
#include "text/text_format.h"

namespace twinscan {

// Exit statuses of a run.
namespace exit_status {
inline constexpr int kComplete = 0;
inline constexpr int kErrorScreen = 1;
inline constexpr int kUsage = 2;
inline constexpr int kCancelled = 3;
inline constexpr int kSignalBase = 128;
}  // namespace exit_status

// What the run is given; built once by main (or by a test).
struct RunPlatform {
  Console& console;
  DosServices& dos;
  ReportFile& report;
  MemoryPool& pool;
  // Presents the final screen and puts the terminal back; called once, by
  // the shutdown, just before the final line end.
  std::function<void()> finish;
  // The CSV list's file, for a run whose options name one.
  ReportFile* csv = nullptr;
  // For a run with --large: the bytes of host memory its wide store may
  // take, which decide how many records it holds.
  std::uint64_t wide_store_bytes = 0;
  // Told what a signal that ends the process at once (a second one) must
  // still say: the run's failure line ("" while it has none) and what has
  // become of the report ("; ..."), both printable already. Null: nothing.
  std::function<void(const std::string& failure, const std::string& note)> exit_line = nullptr;
  // Asked by the sort, now and then, whether a signal has asked the run to
  // end; a long sort then stops at once. Null: it never stops.
  StopProbe stop_probe = nullptr;
  // The JSON document's file, and the file that takes this run's records
  // for the next one (--seen), for a run whose options name them.
  ReportFile* json = nullptr;
  ReportFile* seen_output = nullptr;
};

// The records that the weekly run's options leave out while the database is
// read, as if it did not hold them: those outside --areas, those inside
// --exclude-areas, and those that --ignore's name and area rules name.
class RunFilter final : public RecordFilter {
 public:
  RunFilter(std::optional<AreaSet> areas, std::optional<AreaSet> excluded, IgnoreRules* rules)
      : areas_(std::move(areas)),
        excluded_(std::move(excluded)),
        rules_(rules),
        rules_alone_(!areas_ && !excluded_ && rules_ != nullptr) {}
  bool LeftOut(std::string_view record) override {
    // Most records are done here, in a few steps and with no call.
    if (rules_alone_ && !rules_->MayLeaveOut(record)) return false;
    return TestRecord(record);
  }
  // Whether any option leaves records out at all.
  bool Active() const {
    return areas_ || excluded_ || (rules_ != nullptr && rules_->HasNameOrAreaRules());
  }
  std::int64_t LeftOutCount() const { return left_out_; }

 private:
  [[gnu::noinline]] bool TestRecord(std::string_view record) {
    bool out = false;
    if (areas_ || excluded_) {
      const std::uint16_t area = RecordArea(record);
      out = (areas_ && !areas_->Contains(area)) || (excluded_ && excluded_->Contains(area));
    }
    // Every rule that names the record counts as used, whatever else
    // leaves it out.
    if (rules_ != nullptr && rules_->LeftOut(record)) out = true;
    if (out) ++left_out_;
    return out;
  }

  std::optional<AreaSet> areas_;
  std::optional<AreaSet> excluded_;
  IgnoreRules* rules_;
  // Only the ignore file's rules can leave a record out.
  bool rules_alone_;
  std::int64_t left_out_ = 0;
};

// What the options beyond the report's own pairs ask of a run: the group
// report's and the weekly run's. As they are, none of it happens.
struct ListingRunOptions {
  bool releases = false;  // -r: the third mode, which asks no question
  bool groups = false;
  bool fold_case = false;
  bool cross_area = false;
  // Leaves records out while the database is read (--ignore's names and
  // areas, --areas, --exclude-areas); null: none.
  RunFilter* filter = nullptr;
  // --ignore's rules, for its pair rules; null: none.
  IgnoreRules* rules = nullptr;
  // --seen: given, and the last run's records opened and checked (null
  // when the file did not exist).
  bool seen_given = false;
  SeenFileReader* seen = nullptr;
  std::string seen_name;
  std::optional<std::string> json_name;
  CsvCharset csv_charset = CsvCharset::kUtf8;

  // Whether the listing, not the report's own pairs, writes the outputs.
  bool Listing() const {
    return groups || fold_case || cross_area || seen_given || json_name.has_value() ||
           (rules != nullptr && rules->HasPairRules());
  }
};

// What the command line changes in a run. As they are, the run is the one
// the program has always made.
struct RunOptions {
  // Typed at the prompt for the operator ('2' to '8', or 'S'), so that the
  // screens are those of a run in which it was typed.
  std::optional<char> mode_key;
  // No pause after sorting, no waits on the error screens, no tones.
  bool batch = false;
  // What the report is created as, and what the screen calls it.
  std::string report_name = kReportFileName;
  // The CSV list's name; the list is written when the platform has its file.
  std::optional<std::string> csv_name;
  // The wide record store over the platform's wide_store_bytes, in place of
  // the block store over its pool.
  bool large = false;
  ListingRunOptions listing;
};

struct RunOutcome {
  int exit_status = exit_status::kComplete;
  // One line for stderr after a failed or cancelled run ("" after a
  // complete one, but for its notes, one a line), printable ASCII only.
  std::string diagnostic;
  RunState state;
  // What was listed, for the summary line (records, pairs, groups, ...).
  ListingCounts counts;
  // The records that the filters left out while the database was read.
  std::int64_t left_out = 0;
};

RunOutcome RunTwinscan(RunPlatform& platform, const RunOptions& options = {});

// The reading phase's counter for `count` records stored: the count with
// its commas, right-aligned in the nine cells after the label and its
// blank, and to the right of them when it takes more (from 10,000,000 on).
std::string RecordCounterText(std::int32_t count);

// That counter on the screen, written for every record stored: the cells
// of the characters that changed since the count before (all of its cells
// for the first count and one that does not follow the last).
class RecordCounter final : public RecordProgress {
 public:
  // The counter's row and its first cell, on page 0.
  RecordCounter(Console& console, int row, int column)
      : console_(console), row_(row), column_(column) {}
  // Inline, for the record loop.
  void Show(std::int32_t count) {
    const std::size_t changed = text_.Set(count);
    // Nine counts in ten change the last digit alone, one above the count
    // shown last and as wide: one cell, on the first page.
    if (changed == kCommaTextWidth - 1) {
      console_.WriteScreenCharacter(text_.data()[changed], row_, last_column_);
      return;
    }
    ShowChanged(count, changed);
  }
  void Counted(std::int32_t record_count) override { Show(record_count); }

 private:
  // The cells from the first that changed, `changed` as Set gives it.
  void ShowChanged(std::int32_t count, std::size_t changed);

  Console& console_;
  int row_;
  int column_;
  int last_column_ = 0;  // of the last count's last digit
  RunningCommaText text_;
};

// The banner's three lines: the program and its version, what it does, and
// what it reads and writes.
inline constexpr char kBannerLine1[] =
    " TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files ";
inline constexpr char kBannerLine2[] =
    "Lists files whose names agree, as candidates for duplicates";
inline constexpr char kBannerLine3[] = "Reads MAKEWILD.DAT and ALLFILES.DAT; writes TWINSCAN.RPT";

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_RUN_H_
