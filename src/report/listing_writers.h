// The writers of a listing: the report (its pairs, or its groups with their
// marks and bytes to win back), the CSV list (with the columns the options
// add) and the JSON document.
#ifndef TWINSCAN_REPORT_LISTING_WRITERS_H_
#define TWINSCAN_REPORT_LISTING_WRITERS_H_

#include <string>

#include "report/csv_list.h"
#include "report/listing.h"
#include "report/report_file.h"

namespace twinscan {

// TWINSCAN.RPT of a listing. Pair mode: the report's own layout, a pair's
// two lines and an empty line. Groups: the same header with the title of
// the groups' key and, in the column headings, "Win back" and "Mark"; each
// group its records' lines, each line the record's report line with its
// mark after it (C copy, F format, V version; K after it for the one to
// keep) and, before it, on the group's first line the bytes to win back,
// on its second those of the kept record's copies alone; then an empty
// line.
class ReportListing final : public ListingWriter {
 public:
  ReportListing(ReportFile& file, const ListingOptions& options) : file_(file), options_(options) {}
  void Begin(const RunState& state) override;
  void Group(const ListedGroup& group) override;
  // Pair mode shows the listed pairs alone.
  bool WholeRuns() const override { return false; }
  ReportFile& File() override { return file_; }

  // A group's line of `record` (the report line of 60 characters and what
  // groups add): `figure` before it ("" for none).
  static std::string GroupLine(const ListedRecord& record, const std::string& figure);
  // The same made at `out`, which holds kLongestGroupLine: its length,
  // which GroupLineLength tells before.
  static std::size_t PutGroupLine(const ListedRecord& record, std::string_view figure, char* out);
  static std::size_t GroupLineLength(const ListedRecord& record, std::string_view figure);
  // A figure of a sum of sizes is at most 26 characters (2^64 with commas).
  static constexpr std::size_t kLongestGroupLine = 26 + 42 + 2 + 2;
  // The column headings of a group listing.
  static std::string GroupColumns();

 private:
  ReportFile& file_;
  const ListingOptions& options_;
};

// The CSV list of a listing: "group,name,date,size,area", then "new" with
// --seen, then "key,kind,keep" in groups; a row a record of every group.
class CsvListing final : public ListingWriter {
 public:
  CsvListing(ReportFile& file, std::string name, const ListingOptions& options, CsvCharset charset)
      : file_(file), name_(std::move(name)), options_(options), charset_(charset) {}
  void Begin(const RunState& state) override;
  void Group(const ListedGroup& group) override;
  ReportFile& File() override { return file_; }

  static std::string Header(const ListingOptions& options);

 private:
  ReportFile& file_;
  std::string name_;
  const ListingOptions& options_;
  CsvCharset charset_;
};

// What the JSON document says of the run beside its groups.
struct JsonRunFacts {
  // The records that --ignore's names and areas left out, filled in once
  // the database has been read.
  std::int64_t records_left_out = 0;
};

// The JSON document of a listing (RFC 8259, UTF-8): the BBS name, the mode,
// the groups with their records, then the run's counts.
class JsonListing final : public ListingWriter {
 public:
  JsonListing(ReportFile& file, std::string name, const ListingOptions& options,
              const JsonRunFacts& facts)
      : file_(file), name_(std::move(name)), options_(options), facts_(facts) {}
  void Begin(const RunState& state) override;
  void Group(const ListedGroup& group) override;
  void End(const ListingCounts& counts) override;
  ReportFile& File() override { return file_; }

  // `text` (bytes of code page 437) as a JSON string, quotes included.
  static std::string String(std::string_view text);

 private:
  ReportFile& file_;
  std::string name_;
  const ListingOptions& options_;
  const JsonRunFacts& facts_;
  bool first_group_ = true;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_LISTING_WRITERS_H_
