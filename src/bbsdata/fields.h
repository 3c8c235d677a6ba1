// Readers of the length-prefixed texts and little-endian numbers in the
// Wildcat files' blocks. A field that does not lie wholly inside its block
// raises error 5 (RunError) for the error trap.
#ifndef TWINSCAN_BBSDATA_FIELDS_H_
#define TWINSCAN_BBSDATA_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace twinscan {

struct TextFieldValue {
  // The characters where they lie in the block, which must outlive it; empty
  // when the length byte is 0 or above the maximum.
  std::string_view text;
  std::uint8_t length_byte;  // the raw length byte
};

TextFieldValue TextField(std::span<const std::uint8_t> block, std::size_t offset,
                         std::size_t max_length);

// The numbers are read for every record, so they are read here, inline;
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

// Unsigned 16-bit, 0 to 65535.
inline std::int32_t WordField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!fields_internal::Inside(block, offset, 2)) fields_internal::OutsideBlock(block, offset, 2);
  return static_cast<std::int32_t>(block[offset] | (block[offset + 1] << 8));
}

// Signed 32-bit.
inline std::int32_t LongField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!fields_internal::Inside(block, offset, 4)) fields_internal::OutsideBlock(block, offset, 4);
  const std::uint32_t bits = static_cast<std::uint32_t>(block[offset]) |
                             static_cast<std::uint32_t>(block[offset + 1]) << 8 |
                             static_cast<std::uint32_t>(block[offset + 2]) << 16 |
                             static_cast<std::uint32_t>(block[offset + 3]) << 24;
  // Two's complement by definition in C++20.
  return static_cast<std::int32_t>(bits);
}

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_FIELDS_H_
