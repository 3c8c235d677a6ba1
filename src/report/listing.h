// The listing of the options beyond the report's own pairs: the records of
// the sorted store gone over once more, as neighbour pairs or as groups of
// one key, with what the weekly run and the group report add (the records
// new since the last run, the reviewed pairs left out, matches across
// areas, case-blind names, each group's evidence and bytes to win back),
// and handed, group by group, to the writers of the report, the CSV list
// and the JSON document. A run with none of these options never comes
// here: WriteReport lists its pairs as it always did.
#ifndef TWINSCAN_REPORT_LISTING_H_
#define TWINSCAN_REPORT_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/csv_list.h"
#include "report/ignore_rules.h"
#include "report/match_key.h"
#include "report/report_file.h"
#include "report/seen_file.h"
#include "run/run_state.h"
#include "store/text_store.h"

namespace twinscan {

// A record as the listing gives it to the writers.
struct ListedRecord {
  // Its 33 characters, where the store holds them (or a copy).
  std::string_view text;
  ExactValues values;
  bool is_new = false;                     // --seen: not in the last run's records
  Evidence evidence = Evidence::kVersion;  // groups: what the group shows of it
  bool keep = false;                       // groups: the one record the sysop would keep
};

// A run of matching neighbours (pair mode) or a group of one key, as it is
// listed: in the report as its pairs or its lines, in the CSV list and the
// JSON document as rows.
struct ListedGroup {
  std::int32_t number = 0;  // from 1, of the groups listed
  MatchKey key;             // groups: the key they share
  std::vector<ListedRecord> records;
  // Pair mode: whether records i and i + 1 are a pair the report lists.
  std::vector<bool> pairs;
  // Groups: the sizes of every record but the kept one, and those of the
  // kept record's copies alone (what is surely redundant).
  std::uint64_t win_back = 0;
  std::uint64_t copies_win_back = 0;
};

// How the records are matched and what is listed.
struct ListingOptions {
  KeyMode mode;
  bool groups = false;      // -g, or -r: groups of one key, not neighbour pairs
  bool fold_case = false;   // --fold-case
  bool cross_area = false;  // --cross-area: only matches across two areas or more
  // --ignore's pair rules (its name and area rules left records out while
  // the database was read); null: none.
  IgnoreRules* rules = nullptr;
  // --seen: whether it was given, the last run's records (null when the
  // file did not exist: every record is new) and the file that takes this
  // run's records.
  bool seen_given = false;
  SeenFileReader* seen = nullptr;
  ReportFile* seen_output = nullptr;
  std::string seen_name;
  // Where the exact values of the records come from: stored after each
  // record's 33 characters, or the table the reading filled (taken in the
  // store's order), or nowhere (every value 0).
  bool values_in_store = false;
  ExactValueTable* values = nullptr;
  // Asked now and then whether a signal wants the run to end; the listing
  // then stops where it is, and its files are given up. Null: never.
  StopProbe stop = nullptr;
};

// What the listing found, for the summary line.
struct ListingCounts {
  std::int64_t records = 0;
  std::int64_t pairs = 0;   // pairs listed (in groups: the pairs of records in each)
  std::int64_t groups = 0;  // groups listed
  std::int64_t new_pairs = 0;
  std::int64_t new_groups = 0;
  std::int64_t pairs_reviewed = 0;  // matches that --ignore's pair rules left out
  std::uint64_t win_back = 0;
};

// Told each listed group in order, between Begin and the two last steps.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  // Creates the file and writes what comes before the groups.
  virtual void Begin(const RunState& state) = 0;
  virtual void Group(const ListedGroup& group) = 0;
  // Whether the writer shows every record of a pair mode's run, or only
  // those of its listed pairs (which a run's group may then hold alone,
  // each pair flagged as ever).
  virtual bool WholeRuns() const { return true; }
  // The end of the groups: what comes after them.
  virtual void End(const ListingCounts& counts) { (void)counts; }
  virtual ReportFile& File() = 0;
};

// Lists the matches of slots 1 to RecordCount of the sorted store to every
// writer, and this run's records to the seen file; each file is finished,
// then each committed (the report first), so that a failure of any leaves
// every earlier file. A failure of a file throws RunError.
ListingCounts ListMatches(RunState& state, TextStore& store, const ListingOptions& options,
                          const std::vector<ListingWriter*>& writers);

// The title of a listing in the report's header.
std::string ListingTitle(const RunState& state, const ListingOptions& options);

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_LISTING_H_
