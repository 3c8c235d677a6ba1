/*
 * Supplies the out-of-line half of the field readers: the error raised for a field outside its
 * block, and the open and first read that hand callers a head of fixed size.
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

std::vector<std::uint8_t> OpenAndReadHead(RunState& state, DosServices& dos,
                                          const std::string& path, std::size_t length) {
  std::uint16_t handle = 0;
  ECode code =
      dos.OpenFile(open_file::kOpen, path, state.ShareMode, open_file::kPlainAttribute, handle);
  if (code != 0) ReportECode(code, 1, dos.LastFailure());
  // Kept before the read is tried, so that a failed read leaves the open handle where the shutdown
  // finds it.
  state.DataHandle = handle;
  // A short file leaves these blanks in place, so a word missing from it reads as 0x2020, 8224.
  std::vector<std::uint8_t> head(length, ' ');
  auto count = static_cast<std::uint16_t>(length);
  code = dos.TransferBlock(handle, transfer::kRead, transfer::kCurrentPosition, head.data(), count);
  if (code != 0) ReportECode(code, 1, dos.LastFailure());
  return head;
}

}  // namespace twinscan
