// Readers of the length-prefixed texts and little-endian numbers in the
// Wildcat files' blocks. A field that does not lie wholly inside its block
// raises error 5 (RunError) for the error trap.
#ifndef TWINSCAN_BBSDATA_FIELDS_H_
#define TWINSCAN_BBSDATA_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_services.h"
#include "run/run_state.h"

namespace twinscan {

struct TextFieldValue {
  // The characters where they lie in the block, which must outlive it; empty
  // when the length byte is 0 or above the maximum.
  std::string_view text;
  std::uint8_t length_byte;  // the raw length byte
};

// The fields are read for every record, so they are read here, inline;
// only the error stays out of line.
namespace fields_internal {
// True when `width` bytes at `offset` lie wholly inside the block; written so
// that a huge offset cannot wrap around.
inline bool Inside(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width) {
  return offset <= block.size() && width <= block.size() - offset;
}
[[noreturn]] void OutsideBlock(std::span<const std::uint8_t> block, std::size_t offset,
                               std::size_t width);
}  // namespace fields_internal

// The readers without their check, for bytes the caller knows to be there:
// the length byte at `at` and `available` bytes after it, two bytes, four.
inline TextFieldValue TextAt(const std::uint8_t* at, std::size_t available,
                             std::size_t max_length) {
  TextFieldValue value{{}, *at};
  const std::size_t length = value.length_byte;
  // A text longer than its maximum is dropped whole, never cut.
  if (length == 0 || length > max_length) return value;
  const std::size_t taken = length < available ? length : available;
  value.text = std::string_view(reinterpret_cast<const char*>(at + 1), taken);
  return value;
}
inline std::int32_t WordAt(const std::uint8_t* at) {
  return static_cast<std::int32_t>(at[0] | (at[1] << 8));
}
inline std::int32_t LongAt(const std::uint8_t* at) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
  // Two's complement by definition in C++20.
  return static_cast<std::int32_t>(bits);
}

inline TextFieldValue TextField(std::span<const std::uint8_t> block, std::size_t offset,
                                std::size_t max_length) {
  if (!fields_internal::Inside(block, offset, 1)) fields_internal::OutsideBlock(block, offset, 1);
  return TextAt(block.data() + offset, block.size() - offset - 1, max_length);
}

// Unsigned 16-bit, 0 to 65535.
inline std::int32_t WordField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!fields_internal::Inside(block, offset, 2)) fields_internal::OutsideBlock(block, offset, 2);
  return WordAt(block.data() + offset);
}

// Signed 32-bit.
inline std::int32_t LongField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!fields_internal::Inside(block, offset, 4)) fields_internal::OutsideBlock(block, offset, 4);
  return LongAt(block.data() + offset);
}

// Opens the data file `path` (a DOS path, with the run's share mode) as
// state.DataHandle and reads its first `length` bytes, the ones the file
// does not have read as blanks; a refusal of either ends the run through
// ReportECode with element 1. Both Wildcat files begin so.
std::vector<std::uint8_t> OpenAndReadHead(RunState& state, DosServices& dos,
                                          const std::string& path, std::size_t length);

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_FIELDS_H_
