#include "bbsdata/fields.h"

#include "base/diagnostic_text.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// True when `width` bytes at `offset` lie wholly inside the block; written so
// that a huge offset cannot wrap around.
bool Inside(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width) {
  return offset <= block.size() && width <= block.size() - offset;
}

[[noreturn]] void OutsideBlock(std::span<const std::uint8_t> block, std::size_t offset,
                               std::size_t width) {
  throw RunError(error_number::kArgumentOutOfRange,
                 "a field of " + CountOf(static_cast<std::int64_t>(width), "byte") + " at offset " +
                     std::to_string(offset) + " lies outside its block of " +
                     CountOf(static_cast<std::int64_t>(block.size()), "byte"));
}

}  // namespace

TextFieldValue TextField(std::span<const std::uint8_t> block, std::size_t offset,
                         std::size_t max_length) {
  if (!Inside(block, offset, 1)) OutsideBlock(block, offset, 1);
  TextFieldValue value{{}, block[offset]};
  const std::size_t length = value.length_byte;
  // A text longer than its maximum is dropped whole, never cut.
  if (length == 0 || length > max_length) return value;
  const std::size_t available = block.size() - offset - 1;
  const std::size_t taken = length < available ? length : available;
  const auto first = block.begin() + static_cast<std::ptrdiff_t>(offset + 1);
  value.text.assign(first, first + static_cast<std::ptrdiff_t>(taken));
  return value;
}

std::int32_t WordField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!Inside(block, offset, 2)) OutsideBlock(block, offset, 2);
  return static_cast<std::int32_t>(block[offset] | (block[offset + 1] << 8));
}

std::int32_t LongField(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!Inside(block, offset, 4)) OutsideBlock(block, offset, 4);
  const std::uint32_t bits = static_cast<std::uint32_t>(block[offset]) |
                             static_cast<std::uint32_t>(block[offset + 1]) << 8 |
                             static_cast<std::uint32_t>(block[offset + 2]) << 16 |
                             static_cast<std::uint32_t>(block[offset + 3]) << 24;
  // Two's complement by definition in C++20.
  return static_cast<std::int32_t>(bits);
}

}  // namespace twinscan
