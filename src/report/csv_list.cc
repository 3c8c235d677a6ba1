/*
 * Turns matching neighbours into numbered groups of CSV rows. The caller runs Begin, then Pair for
 * each match in rising n, then Finish and Commit; Pair decides from the last n whether a group
 * goes on, and hands records to PutRow. A row takes its name and area from the record's text, but
 * its date and size from the ExactValueTable, which gives each value out once, so a record must
 * not be written twice.
 */
#include "report/csv_list.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "run/file_record.h"
#include "text/cp437.h"
#include "text/text_format.h"

namespace twinscan {
namespace {

constexpr char kHeaderRow[] = "group,name,date,size,area";

// A record that ends early gives a cut or empty column; substr alone would throw once the offset
// passes the end.
std::string_view Column(std::string_view record, std::size_t offset, std::size_t width) {
  if (offset >= record.size()) return {};
  return record.substr(offset, width);
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The padding blanks go; blanks a name has inside it stay.
std::string CsvList::DosName(std::string_view record) {
  namespace f = file_record;
  std::string_view base = Column(record, f::kNameOffset, f::kBaseWidth);
  // All blanks give npos, and npos + 1 wraps to 0, so the base becomes empty.
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  std::string_view extension =
      Column(record, f::kNameOffset + f::kBaseWidth + 1, f::kExtensionWidth);
  extension = extension.substr(0, extension.find_last_not_of(' ') + 1);
  std::string name(base);
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

std::string CsvList::Utf8Text(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size());
  for (const char c : cp437) text += Cp437Utf8(static_cast<std::uint8_t>(c));
  return text;
}

// Names are bytes of code page 437 and are written as they are.
std::string CsvList::Field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void ExactValueTable::Add(const std::string& record, ExactValues values) {
  values_[record].push_back(values);
}

ExactValues ExactValueTable::Take(std::string_view record) {
  const auto it = values_.find(record);
  // The entry stays in the map with an empty list after its last value is taken, so both cases
  // mean that none is left.
  if (it == values_.end() || it->second.empty()) {
    throw std::logic_error(
        std::string("no exact values for the record \"").append(record).append("\""));
  }
  std::vector<ExactValues>& same_text = it->second;
  const auto smallest =
      std::min_element(same_text.begin(), same_text.end(), [](const auto& a, const auto& b) {
        // Size 300 on day 0 goes before size 100 on day 36524: size decides between equal days
        // alone.
        return a.day_number != b.day_number ? a.day_number < b.day_number : a.size < b.size;
      });
  const ExactValues values = *smallest;
  same_text.erase(smallest);
  return values;
}

std::string CsvList::Row(std::int32_t group, std::string_view record, ExactValues values,
                         CsvCharset charset) {
  const std::string name = DosName(record);
  return std::to_string(group) + "," + Field(charset == CsvCharset::kUtf8 ? Utf8Text(name) : name) +
         "," + IsoDateText(values.day_number) + "," + std::to_string(values.size) + "," +
         Field(TrimBlanks(Column(record, file_record::kAreaOffset, file_record::kAreaWidth)));
}

void CsvList::Begin() {
  // With group_ at 0 the first pair opens group 1 whatever its n.
  group_ = 0;
  last_n_ = -1;
  CreateOrThrow(file_, name_);
  PutLine(file_, kHeaderRow);
}

void CsvList::Pair(std::int32_t n, std::string_view previous, std::string_view current) {
  // A, B, C matching one another are the pairs (A, B) and (B, C): one group
  // of three rows.
  if (group_ == 0 || n != last_n_ + 1) {
    // Pairs at n = 1, 2 and 5 fall in groups 1, 1 and 2. The previous record is written here
    // alone, since within a group it was the current one of the pair before.
    ++group_;
    PutRow(previous);
  }
  PutRow(current);
  last_n_ = n;
}

void CsvList::Finish() { FinishOrThrow(file_); }

void CsvList::Commit() { CommitOrThrow(file_); }

void CsvList::PutRow(std::string_view record) {
  PutLine(file_, Row(group_, record, values_.Take(record), charset_));
}

}  // namespace twinscan
