/*
 * Turns the groups of a listing into text in three forms: fixed-column report lines, CSV rows and
 * one JSON document. Each writer creates its file in Begin and appends to it with each Group call,
 * and its options decide which columns or members appear. The JSON writer spreads a single
 * document over its calls: Begin leaves an object and an array open, Group adds elements, and End
 * closes them, so the text is complete only after End.
 */
#include "report/listing_writers.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "report/report.h"
#include "run/file_record.h"
#include "text/cp437.h"
#include "text/text_format.h"

namespace twinscan {
namespace {

namespace f = file_record;

// The report line's blank margin before the name, which a group's figure
// takes in part.
constexpr std::size_t kMargin = 18;
// Leaves three blank columns between a figure of usual length and the name: "1,234" gets ten
// blanks before it and three after.
constexpr std::size_t kFigureWidth = 15;

// A number with commas between groups of three digits.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an insertion never shifts the places still to come: 1234567 takes a
  // comma at 4, then at 1, and stops at -2. The index is signed because it falls below zero for
  // short numbers.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

// Text as wide as the column or wider comes back whole; without that test the unsigned subtraction
// would wrap round.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The mark of a record of a group: its evidence (then K for the one kept).
char MarkLetter(const ListedRecord& record) {
  return record.evidence == Evidence::kCopy     ? 'C'
         : record.evidence == Evidence::kFormat ? 'F'
                                                : 'V';
}

// A key's text as the CSV list and the JSON document show it: without the
// blanks that pad the name's columns.
std::string_view KeyText(const MatchKey& key) {
  std::string_view text = key.text();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view AreaText(std::string_view record) {
  // substr throws when its start lies past the end, so a record too short to hold an area gives an
  // empty view instead.
  if (record.size() < f::kAreaOffset) return {};
  std::string_view area = record.substr(f::kAreaOffset, f::kAreaWidth);
  while (!area.empty() && area.front() == ' ') area.remove_prefix(1);
  return area;
}

std::string ModeWord(const ListingOptions& options) {
  switch (options.mode.kind) {
    case KeyKind::kFixed: return "characters";
    case KeyKind::kSmart: return "smart";
    case KeyKind::kReleases: return "releases";
  }
  return "";
}

}  // namespace

// ---- The report.

std::string ReportListing::GroupColumns() {
  // Eight letters padded to 15 columns and four more blanks put "File Name" after 19 characters,
  // the same place as in the pair heading that Begin builds.
  return RightAligned("Win back", kFigureWidth) + std::string(kMargin + 1 - kFigureWidth, ' ') +
         "File Name      Date         Size     Area  Mark";
}

std::string ReportListing::GroupLine(const ListedRecord& record, const std::string& figure) {
  std::array<char, kLongestGroupLine> line;
  return std::string(line.data(), PutGroupLine(record, figure, line.data()));
}

// Must agree byte for byte with what PutGroupLine writes, since Group takes room in the file by
// this length. A 19-character figure on a kept record gives 60 + 1 + 2 + 2 = 65.
std::size_t ReportListing::GroupLineLength(const ListedRecord& record, std::string_view figure) {
  return 60 + (figure.size() > kMargin ? figure.size() - kMargin : 0) + 2 + 1 +
         (record.keep ? 1 : 0);
}

std::size_t ReportListing::PutGroupLine(const ListedRecord& record, std::string_view figure,
                                        char* out) {
  // The report line, its margin blank; the figure right-aligned in the
  // margin's first 15 columns, or in all 18 where it is longer, or before
  // the name where it is longer still.
  constexpr std::size_t kLineLength = 60;
  // The line goes in first because it blanks the margin; the figure is then laid over those
  // blanks. An empty figure leaves them as they are.
  PutReportLine(record.text, out);
  std::size_t length = kLineLength;
  if (figure.size() <= kFigureWidth) {
    figure.copy(out + kFigureWidth - figure.size(), figure.size());
  } else if (figure.size() <= kMargin) {
    figure.copy(out + kMargin - figure.size(), figure.size());
  } else {
    // The name and what follows it move right before the figure is copied, or the figure would
    // overwrite them. The ranges may overlap, hence memmove: a 26-character figure, the longest a
    // 64-bit number gives, shifts 42 characters from column 18 to column 26.
    std::memmove(out + figure.size(), out + kMargin, kLineLength - kMargin);
    figure.copy(out, figure.size());
    length += figure.size() - kMargin;
  }
  out[length++] = ' ';
  out[length++] = ' ';
  out[length++] = MarkLetter(record);
  if (record.keep) out[length++] = 'K';
  return length;
}

void ReportListing::Begin(const RunState& state) {
  CreateOrThrow(file_, state.ReportFileName);
  PutReportHeader(state, file_, ListingTitle(state, options_),
                  options_.groups ? GroupColumns()
                                  : std::string(kMargin + 1, ' ') +
                                        "File Name      Date         Size     Area");
}

void ReportListing::Group(const ListedGroup& group) {
  if (!options_.groups) {
    // Flag i speaks of records i and i + 1, so pairs must be shorter than records. A record in the
    // middle of a run is printed twice when both its pairs are listed.
    for (std::size_t i = 0; i < group.pairs.size(); ++i) {
      if (group.pairs[i]) PutPairLines(file_, group.records[i].text, group.records[i + 1].text);
    }
    return;
  }
  // Each line with its line end, made in the file's room where it takes
  // it (as its Write would have gone there), else written whole.
  const std::string win_back = Grouped(group.win_back);
  // The two figures go by position, not by record: the whole win back stands on the group's first
  // line, the copies' share on its second, whichever record is kept.
  const std::string copies_win_back =
      group.records.size() > 1 ? Grouped(group.copies_win_back) : std::string();
  std::array<char, kLongestGroupLine + kLineEnd.size()> line;
  for (std::size_t i = 0; i < group.records.size(); ++i) {
    const ListedRecord& record = group.records[i];
    const std::string_view figure = i == 0   ? std::string_view(win_back)
                                    : i == 1 ? std::string_view(copies_win_back)
                                             : std::string_view();
    const std::size_t length = GroupLineLength(record, figure) + kLineEnd.size();
    char* const room = file_.TakeRoom(length);
    char* const out = room != nullptr ? room : line.data();
    // The bytes made plus the line end have to fill exactly the length asked for above; that many
    // bytes are written from the local buffer when the file gives no room.
    const std::size_t made = PutGroupLine(record, figure, out);
    kLineEnd.copy(out + made, kLineEnd.size());
    if (room == nullptr) PutWholeLine(file_, std::string_view(line.data(), length));
  }
  PutWholeLine(file_, kLineEnd);
}

// ---- The CSV list.

std::string CsvListing::Header(const ListingOptions& options) {
  // Names the columns under the same conditions and in the same order as Group appends them; a
  // column added to one must be added to the other.
  std::string header = "group,name,date,size,area";
  if (options.seen_given) header += ",new";
  if (options.groups) header += ",key,kind,keep";
  return header;
}

void CsvListing::Begin(const RunState&) {
  CreateOrThrow(file_, name_);
  PutLine(file_, Header(options_));
}

void CsvListing::Group(const ListedGroup& group) {
  const std::string key(KeyText(group.key));
  // Made once, as the records of a group share their key, and converted to UTF-8 before it becomes
  // a field.
  const std::string key_field =
      CsvList::Field(charset_ == CsvCharset::kUtf8 ? CsvList::Utf8Text(key) : key);
  // The pair flags are not consulted: each record handed over gets a row, tied to the others by
  // the group number.
  for (const ListedRecord& record : group.records) {
    std::string row = CsvList::Row(group.number, record.text, record.values, charset_);
    if (options_.seen_given) row += record.is_new ? ",1" : ",0";
    if (options_.groups) {
      row += "," + key_field + "," + std::string(EvidenceWord(record.evidence)) +
             (record.keep ? ",1" : ",0");
    }
    PutLine(file_, std::move(row));
  }
}

// ---- The JSON document.

std::string JsonListing::String(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const std::string_view glyph = Cp437Utf8(static_cast<std::uint8_t>(c));
    for (const char g : glyph) {
      const auto byte = static_cast<unsigned char>(g);
      if (g == '"' || g == '\\') {
        json += '\\';
        json += g;
      } else if (byte < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        json += "\\u00";
        json += kHex[byte >> 4];
        json += kHex[byte & 0xF];
      } else {
        json += g;
      }
    }
  }
  json += '"';
  return json;
}

void JsonListing::Begin(const RunState& state) {
  CreateOrThrow(file_, name_);
  std::string head =
      "{\"format\":\"twinscan-matches\",\"version\":1,\"bbs\":" + String(state.BbsName) +
      ",\"mode\":{\"key\":\"" + ModeWord(options_) + "\"";
  if (options_.mode.kind == KeyKind::kFixed) {
    head += ",\"characters\":" + std::to_string(options_.mode.length);
  }
  head += std::string(",\"groups\":") + (options_.groups ? "true" : "false") +
          ",\"fold_case\":" + (options_.fold_case ? "true" : "false") +
          ",\"cross_area\":" + (options_.cross_area ? "true" : "false") +
          ",\"seen\":" + (options_.seen_given ? "true" : "false") + "},\"groups\":[";
  PutLine(file_, std::move(head));
}

void JsonListing::Group(const ListedGroup& group) {
  // The comma goes before a group because the writer cannot tell whether another will follow, and
  // JSON allows none after the last. Begin does not reset the flag, so one writer makes one
  // document.
  std::string json = first_group_ ? "" : ",";
  first_group_ = false;
  json += "{\"group\":" + std::to_string(group.number);
  if (options_.groups) {
    json += ",\"key\":" + String(KeyText(group.key)) +
            ",\"win_back\":" + std::to_string(group.win_back) +
            ",\"copies_win_back\":" + std::to_string(group.copies_win_back);
  }
  json += ",\"records\":[";
  for (std::size_t i = 0; i < group.records.size(); ++i) {
    const ListedRecord& r = group.records[i];
    const std::string date = IsoDateText(r.values.day_number);
    json += (i == 0 ? "{" : ",{");
    json += "\"name\":" + String(CsvList::DosName(r.text));
    // An empty date text becomes a bare null, not an empty string.
    json += ",\"date\":" + (date.empty() ? std::string("null") : "\"" + date + "\"");
    json += ",\"size\":" + std::to_string(r.values.size);
    // Written without quotes, as a number, so a blank area must become 0: nothing after the colon
    // would break the document.
    json += ",\"area\":" + std::string(AreaText(r.text).empty() ? "0" : AreaText(r.text));
    if (options_.seen_given) json += std::string(",\"new\":") + (r.is_new ? "true" : "false");
    // --ignore: whether a pair rule names the file, so that a pair of it
    // was reviewed and is not listed.
    if (options_.rules != nullptr) {
      json +=
          std::string(",\"ignored\":") + (options_.rules->InSomePair(r.text) ? "true" : "false");
    }
    if (options_.groups) {
      json += ",\"kind\":\"" + std::string(EvidenceWord(r.evidence)) + "\"";
      json += std::string(",\"keep\":") + (r.keep ? "true" : "false");
    }
    json += "}";
  }
  json += "]}";
  PutLine(file_, std::move(json));
}

void JsonListing::End(const ListingCounts& counts) {
  // The leading bracket closes the groups array that Begin opened. The counts object stays open
  // while the optional members are added.
  std::string tail = "],\"counts\":{\"records\":" + std::to_string(counts.records) +
                     ",\"pairs\":" + std::to_string(counts.pairs) +
                     ",\"groups\":" + std::to_string(counts.groups);
  if (options_.seen_given) {
    tail += ",\"new_pairs\":" + std::to_string(counts.new_pairs) +
            ",\"new_groups\":" + std::to_string(counts.new_groups);
  }
  if (options_.groups) tail += ",\"win_back\":" + std::to_string(counts.win_back);
  tail += "}";
  if (options_.rules != nullptr) {
    // The two numbers come from different places: records left out while the database was read
    // never reach the listing, so its counts hold only the reviewed pairs.
    tail += ",\"ignored\":{\"records\":" + std::to_string(facts_.records_left_out) +
            ",\"pairs\":" + std::to_string(counts.pairs_reviewed) + ",\"unused_rules\":[";
    const std::vector<IgnoreRuleLine> unused = options_.rules->UnusedRules();
    for (std::size_t i = 0; i < unused.size(); ++i) {
      tail += std::string(i == 0 ? "" : ",") + "{\"line\":" + std::to_string(unused[i].line) +
              ",\"rule\":" + String(unused[i].text) + "}";
    }
    tail += "]}";
  }
  // Closes the document's outer object, opened in Begin.
  tail += "}";
  PutLine(file_, std::move(tail));
}

}  // namespace twinscan
