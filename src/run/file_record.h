// FileRecord: the 33 characters the ALLFILES.DAT reader keeps for each live
// file and the report prints, and their way into and out of the run's store
// (store kStoreNumber, slots 1 to RecordCount).
#ifndef TWINSCAN_RUN_FILE_RECORD_H_
#define TWINSCAN_RUN_FILE_RECORD_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "run/run_state.h"
#include "store/text_store.h"
#include "store/wide_store.h"

namespace twinscan {

// Where each column lies in a FileRecord, from 0:
//
//   0-11   name: the base blank-padded to 8, ".", the extension to 3
//   12-19  date: mm/dd/yy
//   20-27  size: right-aligned
//   28-32  area: right-aligned
namespace file_record {
inline constexpr std::size_t kBaseWidth = 8;
inline constexpr std::size_t kExtensionWidth = 3;
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kNameWidth = kBaseWidth + 1 + kExtensionWidth;
inline constexpr std::size_t kDateOffset = kNameOffset + kNameWidth;
inline constexpr std::size_t kDateWidth = 8;
inline constexpr std::size_t kSizeOffset = kDateOffset + kDateWidth;
inline constexpr std::size_t kSizeWidth = 8;
inline constexpr std::size_t kAreaOffset = kSizeOffset + kSizeWidth;
inline constexpr std::size_t kAreaWidth = 5;
inline constexpr std::size_t kLength = kAreaOffset + kAreaWidth;
static_assert(kLength == 33);

// A record may be stored with its exact values after its 33 characters:
// the day number (65535 when unknown), then the size as the database holds
// it, both big-endian, so that the store's byte order sorts the records of
// one text by day, then size, as the CSV list takes them.
inline constexpr std::size_t kExactValuesWidth = 6;
// Both big-endian: the bytes order as the numbers do.
inline void PutExactValues(std::int32_t size, std::uint16_t day_number, char* out) {
  std::uint16_t day = day_number;
  auto bits = static_cast<std::uint32_t>(size);
  if constexpr (std::endian::native == std::endian::little) {
    day = __builtin_bswap16(day);
    bits = __builtin_bswap32(bits);
  }
  std::memcpy(out, &day, 2);
  std::memcpy(out + 2, &bits, 4);
}
// The exact values stored after a record's 33 characters, when `stored`
// holds them (false otherwise).
inline bool ExactValuesOf(std::string_view stored, std::int32_t& size, std::uint16_t& day_number) {
  if (stored.size() < kLength + kExactValuesWidth) return false;
  std::uint16_t day = 0;
  std::uint32_t bits = 0;
  std::memcpy(&day, stored.data() + kLength, 2);
  std::memcpy(&bits, stored.data() + kLength + 2, 4);
  if constexpr (std::endian::native == std::endian::little) {
    day = __builtin_bswap16(day);
    bits = __builtin_bswap32(bits);
  }
  day_number = day;
  size = static_cast<std::int32_t>(bits);
  return true;
}
}  // namespace file_record

// Stores `record` at slot RecordCount + 1 and counts it; a refusal of the
// store ends the run through ReportECode with element RecordCount + 1.
void AppendRecord(RunState& state, TextStore& store, std::string_view record);

// The text of slot n, LongestRecord characters, blank-filled; a refusal of
// the store ends the run through ReportECode with element n.
std::string FetchRecord(const RunState& state, TextStore& store, std::int32_t n);
// The same into `current`, whose memory is used again.
void FetchRecord(const RunState& state, TextStore& store, std::int32_t n, std::string& current);
// The same text without a copy where the store holds it that long, as
// every record of a run but one shorter than the others is: a view of it
// in the store, good until the store next changes. Else the text is made
// in `room` and the view is of that.
std::string_view ViewRecord(const RunState& state, TextStore& store, std::int32_t n,
                            std::string& room);

// ViewRecord's views for slots taken in turn, as the report takes them:
// the wide store's read straight from its slots, every other text as
// ViewRecord makes it.
class RecordWalk {
 public:
  RecordWalk(const RunState& state, TextStore& store);

  std::string_view View(std::int32_t n, std::string& room) const {
    if (static_cast<std::uint64_t>(n) < texts_.slots()) {
      const std::string_view text = texts_.At(static_cast<std::uint64_t>(n));
      if (text.size() >= wanted_) return {text.data(), wanted_};
    }
    return ViewRecord(state_, store_, n, room);
  }

 private:
  const RunState& state_;
  TextStore& store_;
  std::size_t wanted_;
  WideStore::Texts texts_;  // of no slots for any other store
};

}  // namespace twinscan

#endif  // TWINSCAN_RUN_FILE_RECORD_H_
