// Readers of the length-prefixed texts and little-endian numbers in the
// Wildcat files' blocks. A field that does not lie wholly inside its block
// raises error 5 (RunError) for the error trap.
#ifndef TWINSCAN_BBSDATA_FIELDS_H_
#define TWINSCAN_BBSDATA_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace twinscan {

struct TextFieldValue {
  std::string text;          // empty when the length byte is 0 or above the maximum
  std::uint8_t length_byte;  // the raw length byte
};

TextFieldValue TextField(std::span<const std::uint8_t> block, std::size_t offset,
                         std::size_t max_length);
// Unsigned 16-bit, 0 to 65535.
std::int32_t WordField(std::span<const std::uint8_t> block, std::size_t offset);
// Signed 32-bit.
std::int32_t LongField(std::span<const std::uint8_t> block, std::size_t offset);

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_FIELDS_H_
