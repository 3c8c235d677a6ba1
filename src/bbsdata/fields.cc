#include "bbsdata/fields.h"

#include "base/diagnostic_text.h"
#include "run/run_errors.h"

namespace twinscan {
namespace fields_internal {

void OutsideBlock(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width) {
  throw RunError(error_number::kArgumentOutOfRange,
                 "a field of " + CountOf(static_cast<std::int64_t>(width), "byte") + " at offset " +
                     std::to_string(offset) + " lies outside its block of " +
                     CountOf(static_cast<std::int64_t>(block.size()), "byte"));
}

}  // namespace fields_internal

TextFieldValue TextField(std::span<const std::uint8_t> block, std::size_t offset,
                         std::size_t max_length) {
  if (!fields_internal::Inside(block, offset, 1)) fields_internal::OutsideBlock(block, offset, 1);
  TextFieldValue value{{}, block[offset]};
  const std::size_t length = value.length_byte;
  // A text longer than its maximum is dropped whole, never cut.
  if (length == 0 || length > max_length) return value;
  const std::size_t available = block.size() - offset - 1;
  const std::size_t taken = length < available ? length : available;
  value.text = std::string_view(reinterpret_cast<const char*>(block.data() + offset + 1), taken);
  return value;
}

}  // namespace twinscan
