// The matches as CSV (RFC 4180, CR LF line ends): a header row
// "group,name,date,size,area", then one row per record of every maximal
// run of matching neighbours, the runs numbered from 1. Same records, same
// order and same matching rule as the report; each record once.
//
// A FileRecord's date has two digits for the year and its size may be
// rounded, so the exact values are kept beside the store, outside the
// run's simulated memory, keyed by the record's text: the sort moves slots,
// never texts.
#ifndef TWINSCAN_REPORT_CSV_LIST_H_
#define TWINSCAN_REPORT_CSV_LIST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/report_file.h"

namespace twinscan {

// What a record's 33 characters do not hold whole.
struct ExactValues {
  std::int32_t size = 0;
  std::uint16_t day_number = 0;  // 65535: the day is not known
  friend bool operator==(const ExactValues&, const ExactValues&) = default;
};

class ExactValueTable {
 public:
  void Add(const std::string& record, ExactValues values);
  // The values of one record with this text, which are then gone. Records
  // with the same text are told apart by nothing the report shows, so they
  // get their values in ascending order (day, then size). REQUIRES: a
  // value was added for the text and not yet taken; else throws
  // std::logic_error.
  ExactValues Take(std::string_view record);

 private:
  // Looked up by a record's text where the report has it, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::vector<ExactValues>, TextHash, std::equal_to<>> values_;
};

// How the list writes the names: in UTF-8, each byte as the code page 437
// glyph the screen shows for it, or the bytes as the database holds them
// (--csv-charset=cp437).
enum class CsvCharset { kUtf8, kCp437 };

class CsvList {
 public:
  // `name` is created through `file`; `values` holds the exact values of
  // every record the list may name. Each step throws RunError when the
  // file refuses, as the report's steps do.
  CsvList(ReportFile& file, std::string name, ExactValueTable& values,
          CsvCharset charset = CsvCharset::kUtf8)
      : file_(file), name_(std::move(name)), values_(values), charset_(charset) {}

  // Creates the file and writes the header row.
  void Begin();
  // Neighbours n - 1 (`previous`) and n (`current`) match; a pair that
  // does not follow on from the last one starts a new group.
  void Pair(std::int32_t n, std::string_view previous, std::string_view current);
  // The file's two last steps (ReportFile's Finish and Commit).
  void Finish();
  void Commit();

  // The row of a FileRecord, without its line end: the name as DOS writes
  // it (PKZ204G.EXE; README without a dot), the date as YYYY-MM-DD or
  // empty, the exact size in bytes and the area number.
  static std::string Row(std::int32_t group, std::string_view record, ExactValues values,
                         CsvCharset charset = CsvCharset::kUtf8);
  // The name of a FileRecord as DOS writes it (PKZ204G.EXE; README without
  // a dot), its bytes as they are.
  static std::string DosName(std::string_view record);
  // The bytes of code page 437 text as UTF-8 (each as its glyph).
  static std::string Utf8Text(std::string_view cp437);
  // A field as the list writes it: in quotes, its quotes doubled, where it
  // holds a comma, a quote or a line break; else as it is.
  static std::string Field(std::string_view text);

 private:
  void PutRow(std::string_view record);

  ReportFile& file_;
  std::string name_;
  ExactValueTable& values_;
  CsvCharset charset_;
  std::int32_t group_ = 0;
  std::int32_t last_n_ = -1;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_CSV_LIST_H_
