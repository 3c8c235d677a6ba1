// Code page 437 as the PC's display shows it: every byte has a glyph,
// including the control range (0-31 and 127), so no byte of data ever
// reaches a terminal as a control code.
#ifndef TWINSCAN_TEXT_CP437_H_
#define TWINSCAN_TEXT_CP437_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace twinscan {

// The Unicode code point of the glyph of a CP437 byte (byte 0 shows blank).
char32_t Cp437CodePoint(std::uint8_t byte);
// The same glyph as UTF-8.
std::string_view Cp437Utf8(std::uint8_t byte);
// The CP437 byte that shows a code point, if any does (the reverse of the
// table above; code point 0x20 gives 32, not 0).
std::optional<std::uint8_t> Cp437FromCodePoint(char32_t code_point);

}  // namespace twinscan

#endif  // TWINSCAN_TEXT_CP437_H_
