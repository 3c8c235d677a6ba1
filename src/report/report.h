// The duplicate report: the records come out of the store in sorted order,
// and every pair of matching neighbours goes to TWINSCAN.RPT.
#ifndef TWINSCAN_REPORT_REPORT_H_
#define TWINSCAN_REPORT_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/csv_list.h"
#include "report/report_file.h"
#include "run/file_record.h"
#include "run/run_state.h"
#include "store/text_store.h"

namespace twinscan {

// Whether `current` is reported as a twin of its predecessor `previous`
// (both as fetched, LongestRecord characters). In SmartMode this sets
// state.MatchLength to the run of letters of `previous`, as each pair does.
bool NeighboursMatch(RunState& state, std::string_view previous, std::string_view current);

// One report line for a 33-character FileRecord (60 characters, no line end).
std::string ReportLine(const std::string& record);
// The same written into out[0] to out[59].
void PutReportLine(std::string_view record, char* out);

// The report's seven header lines: the rules, the BBS name, `title` and
// `columns` (the column headings, as the line holds them).
void PutReportHeader(const RunState& state, ReportFile& file, const std::string& title,
                     const std::string& columns);
// A pair's two report lines and the empty line after them.
void PutPairLines(ReportFile& file, std::string_view previous, std::string_view current);

// Creates the report (state.ReportFileName, TWINSCAN.RPT) through `file`, writes the header and
// every matching pair of neighbours of slots 1 to RecordCount, and finishes and commits it, which
// puts it in place. A failure of the file throws RunError with its error number; the file has then
// given the new report up. Each line goes to `file` in a Write of its own, so nothing is written
// after a failing Write. With `csv`, the same pairs go to the CSV list too, which is begun after
// the report is created; both are finished before either is committed, so that a list that fails
// leaves the earlier report as it was.
// `pairs` and `runs`, when given, take how many pairs were written and in
// how many runs of matching neighbours.
void WriteReport(RunState& state, TextStore& store, ReportFile& file, CsvList* csv = nullptr,
                 std::int64_t* pairs = nullptr, std::int64_t* runs = nullptr);

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_REPORT_H_
