// The neighbour comparison of both modes and the writer of TWINSCAN.RPT.
#include "report/report.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/short_copy.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

constexpr std::size_t kRuleWidth = 79;
constexpr std::string_view kSmartTitle =
    "Listing of files where the leading non-numeric characters match";
constexpr std::string_view kColumnHeader = "File Name      Date         Size     Area";
constexpr std::size_t kColumnHeaderIndent = 19;
constexpr std::size_t kReportLineLength = 60;

// SmartMode looks at name positions 2 to 13; position 1 is never examined,
// so a name may start with a digit (4DOS).
constexpr std::int16_t kScanFirst = 2;
constexpr std::int16_t kScanLast = 13;

// Lengths that fixed mode and the SmartMode scan can produce and still
// compare something meaningful.
constexpr std::int16_t kShortestMatch = 2;
constexpr std::int16_t kLongestMatch = 13;

bool InLetterSet(char c) {
  // The view leaves out the terminating NUL, which is no letter.
  return std::string_view(kLetterSet).find(c) != std::string_view::npos;
}

// Character `position` (from 1) of a record; past the end of a short record it
// reads as the blank the store would have filled in.
char CharAt(std::string_view record, std::int16_t position) {
  const auto index = static_cast<std::size_t>(position - 1);
  return index < record.size() ? record[index] : ' ';
}

bool AllBlank(std::string_view record) {
  return record.find_first_not_of(' ') == std::string_view::npos;
}

// The first `length` characters of both texts (all of a shorter one) are
// the same. Up to eight of them in texts of eight or more, which is every
// record, as one number each, the bytes past them masked off: a compare of
// two words instead of a call of memcmp a pair.
[[gnu::always_inline]] inline bool LeadsAgree(std::string_view a, std::string_view b,
                                              std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    if (length <= 8 && a.size() >= 8 && b.size() >= 8) {
      std::uint64_t eight_a;
      std::uint64_t eight_b;
      std::memcpy(&eight_a, a.data(), 8);
      std::memcpy(&eight_b, b.data(), 8);
      const std::uint64_t mask =
          length == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
      return ((eight_a ^ eight_b) & mask) == 0;
    }
  }
  return a.substr(0, length) == b.substr(0, length);
}

// floor(40 - L / 2) spaces, which is 40 - ceil(L / 2); a text too wide for
// that simply starts at the margin.
std::string Centred(std::string_view text) {
  const std::size_t half = (text.size() + 1) / 2;
  std::string line(half < 40 ? 40 - half : 0, ' ');
  line += text;
  return line;
}

std::string FixedTitle(std::int16_t match_length) {
  return "Listing of files where" + SignedText(match_length) + " characters match";
}

constexpr std::size_t kWholeLineLength = kReportLineLength + kLineEnd.size();
// A pair's two lines and the empty line after them.
constexpr std::size_t kPairLength = 2 * kWholeLineLength + kLineEnd.size();

// A report line with its line end, at `out`.
void PutWholeReportLine(std::string_view record, char* out) {
  PutReportLine(record, out);
  kLineEnd.copy(out + kReportLineLength, kLineEnd.size());
}

// A report line with its line end, made where it stands.
void PutRecordLine(ReportFile& file, std::string_view record) {
  std::array<char, kWholeLineLength> line;
  PutWholeReportLine(record, line.data());
  PutWholeLine(file, std::string_view(line.data(), line.size()));
}

// The three lines of a pair, made in the file's room where it takes them
// all (as their three Writes would have gone there); else a Write each. A
// pair that follows on from the one just written (`follows_on`) has its
// first line already in the file's buffer, as that pair's second line
// before its empty line, and copies it from there rather than make it
// again.
//
// Inline in the report's loop, though PutPairLines calls it too.
[[gnu::always_inline]] inline void PutPair(ReportFile& file, std::string_view previous,
                                           std::string_view current, bool follows_on) {
  const char* last = nullptr;
  if (char* const out = file.TakeRoomAfter(kPairLength, kWholeLineLength + kLineEnd.size(), last)) {
    if (follows_on && last != nullptr) {
      CopyShort(out, last, kWholeLineLength);
    } else {
      PutWholeReportLine(previous, out);
    }
    PutWholeReportLine(current, out + kWholeLineLength);
    kLineEnd.copy(out + 2 * kWholeLineLength, kLineEnd.size());
    return;
  }
  PutRecordLine(file, previous);
  PutRecordLine(file, current);
  PutWholeLine(file, kLineEnd);
}

void PutHeader(const RunState& state, ReportFile& file) {
  PutReportHeader(state, file,
                  state.SmartMode ? std::string(kSmartTitle) : FixedTitle(state.MatchLength),
                  std::string(kColumnHeaderIndent, ' ') + std::string(kColumnHeader));
}

}  // namespace

void PutReportHeader(const RunState& state, ReportFile& file, const std::string& title,
                     const std::string& columns) {
  PutLine(file, std::string(kRuleWidth, '='));
  PutLine(file, Centred(state.BbsName));
  PutLine(file, " ");
  PutLine(file, Centred(title));
  PutLine(file, std::string(kRuleWidth, '-'));
  PutLine(file, columns);
  PutLine(file, std::string(kRuleWidth, '='));
}

void PutPairLines(ReportFile& file, std::string_view previous, std::string_view current) {
  PutPair(file, previous, current, /*follows_on=*/false);
}

namespace {

// NeighboursMatch for two records neither of which is blank; inline in the
// report's loop, though NeighboursMatch calls it too.
[[gnu::always_inline]] inline bool NamesMatch(RunState& state, std::string_view previous,
                                              std::string_view current) {
  std::int16_t scan_position = 0;
  if (state.SmartMode) {
    state.MatchLength = 0;
    for (std::int16_t i = kScanFirst; i <= kScanLast; ++i) {
      if (!InLetterSet(CharAt(previous, i))) {
        state.MatchLength = static_cast<std::int16_t>(i - 1);
        scan_position = i;
        break;
      }
    }
  }
  if (state.MatchLength < kShortestMatch || state.MatchLength > kLongestMatch) return false;

  if (!LeadsAgree(previous, current, static_cast<std::size_t>(state.MatchLength))) return false;
  // The current name must end its run of letters at the same place, or it
  // is merely a longer name (FOO2 against FOOBAR).
  return !(state.SmartMode && InLetterSet(CharAt(current, scan_position)));
}

}  // namespace

bool NeighboursMatch(RunState& state, std::string_view previous, std::string_view current) {
  // A blank record has no name to agree on.
  if (AllBlank(previous) || AllBlank(current)) return false;
  return NamesMatch(state, previous, current);
}

std::string ReportLine(const std::string& record) {
  std::string line(kReportLineLength, ' ');
  PutReportLine(record, line.data());
  return line;
}

void PutReportLine(std::string_view record, char* out) {
  namespace f = file_record;
  // A short record prints blank columns rather than shifting the rest.
  std::array<char, f::kLength> padded;
  if (record.size() < f::kLength) {
    padded.fill(' ');
    record.copy(padded.data(), record.size());
    record = std::string_view(padded.data(), padded.size());
  }
  std::memset(out, ' ', kReportLineLength);
  std::memcpy(out + 18, record.data() + f::kNameOffset, f::kNameWidth);  // name, columns 19 to 30
  std::memcpy(out + 32, record.data() + f::kDateOffset, f::kDateWidth);  // date, 33 to 40
  std::memcpy(out + 42, record.data() + f::kSizeOffset, f::kSizeWidth);  // size, 43 to 50
  std::memcpy(out + 55, record.data() + f::kAreaOffset, f::kAreaWidth);  // area, 56 to 60
}

void WriteReport(RunState& state, TextStore& store, ReportFile& file, CsvList* csv,
                 std::int64_t* pairs, std::int64_t* runs) {
  CreateOrThrow(file, state.ReportFileName);
  if (csv != nullptr) csv->Begin();
  PutHeader(state, file);

  // Only the previous and the current record are looked at, where the
  // store holds them; the store does not change while they are. A record
  // shorter than the others is made blank-filled in a room of its own, one
  // for each of the two, so that no record costs an allocation. The number
  // runs in 64 bits so that it cannot wrap at the top.
  std::array<std::string, 2> rooms;
  std::string_view previous;
  // Whether the last thing written to the report is the pair before.
  bool follows_on = false;
  const RecordWalk walk(state, store);
  // Whether a record is blank is looked at once, as the current one, and
  // kept for when it is the previous one.
  bool previous_blank = true;
  for (std::int64_t count = 1; count <= state.RecordCount; ++count) {
    const auto n = static_cast<std::int32_t>(count);
    const std::string_view current = walk.View(n, rooms[count & 1]);
    const bool current_blank = AllBlank(current);
    const bool pair = !previous_blank && !current_blank && NamesMatch(state, previous, current);
    if (pair) {
      PutPair(file, previous, current, follows_on);
      if (csv != nullptr) csv->Pair(n, previous, current);
      if (pairs != nullptr) ++*pairs;
      if (runs != nullptr && !follows_on) ++*runs;
    }
    follows_on = pair;
    previous = current;
    previous_blank = current_blank;
  }

  // Both files whole and on the disk before either takes its name, so
  // that a failure of the list leaves the earlier report too.
  FinishOrThrow(file);
  if (csv != nullptr) csv->Finish();
  CommitOrThrow(file);
  if (csv == nullptr) return;
  try {
    csv->Commit();
  } catch (const RunError& error) {
    // Only the renaming is left to fail here, and the report has its name.
    throw RunError(error.ErrorNumber(),
                   error.HostDetail() + "; the new " + state.ReportFileName + " is in place");
  }
}

}  // namespace twinscan
