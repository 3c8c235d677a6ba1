// The fixed-width texts of a FileRecord's columns and of the running count.
#ifndef TWINSCAN_BBSDATA_TEXT_FORMAT_H_
#define TWINSCAN_BBSDATA_TEXT_FORMAT_H_

#include <cstdint>
#include <string>

namespace twinscan {

// "mm/dd/yy" for a day number counted from 1 January 1900; 65535 gives "00/00/00".
std::string DateText(std::uint16_t day_number);

// 13 characters, right-aligned, with commas between groups of three digits.
std::string CommaText(std::int32_t value);

// The 8-character size column: the comma text when it fits, else the plain
// digits, else KiB rounded up with "K", else MiB rounded up with "M".
std::string SizeText(std::int32_t size);

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_TEXT_FORMAT_H_
