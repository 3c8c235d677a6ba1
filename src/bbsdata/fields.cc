/*
 * Raises the error for the inline field readers, which test the bounds themselves and come here
 * only when a field does not fit, naming its width, offset and block size.
 */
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

}  // namespace twinscan
