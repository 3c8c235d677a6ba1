// The fixed-width texts of a FileRecord's columns and of the running count,
// and the number texts of the screen and the error lines.
#ifndef TWINSCAN_TEXT_TEXT_FORMAT_H_
#define TWINSCAN_TEXT_TEXT_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace twinscan {

// A number as the error lines and the screen print it: a space before it
// when it is not negative, its minus sign otherwise.
std::string SignedText(std::int64_t n);

// "mm/dd/yy" for a day number counted from 1 January 1900; 65535 gives "00/00/00".
std::string DateText(std::uint16_t day_number);

// The calendar day of a day number other than 65535: 1900-01-01 for day 0,
// 2079-06-05 for 65534.
struct CalendarDay {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};
CalendarDay CalendarDayOf(std::uint16_t day_number);

// "YYYY-MM-DD" for a day number; "" for 65535, the day that is not known.
std::string IsoDateText(std::uint16_t day_number);

// 13 characters, right-aligned, with commas between groups of three digits.
std::string CommaText(std::int32_t value);

// The 8-character size column: the comma text when it fits, else the plain
// digits, else KiB rounded up with "K", else MiB rounded up with "M".
std::string SizeText(std::int32_t size);

// A path shortened to `width` characters by "..." in its middle, so that
// its start and its file name (after the last "/" or "\\") both show: the
// file name whole where that leaves a quarter of the room for the start,
// else the path's last characters. A path that fits comes back as it is;
// a width below 5 just cuts it.
std::string ShortenPathInMiddle(std::string_view path, std::size_t width);

// The same texts written into a caller's buffer of exactly their width, for
// the record loop, which makes two of them for every file.
inline constexpr std::size_t kDateTextWidth = 8;
inline constexpr std::size_t kCommaTextWidth = 13;
inline constexpr std::size_t kSizeTextWidth = 8;
void PutDateText(std::uint16_t day_number, char* out);
void PutCommaText(std::int32_t value, char* out);
void PutSizeText(std::int32_t size, char* out);
// The plain digits of a 16-bit number right-aligned in `width` cells (at
// least 5), the cells before them blank.
void PutWordText(std::uint16_t value, char* out, std::size_t width);

// The comma text of a count shown after every record: a count one above
// the last is made from the last one's text by carrying from the right,
// which mostly changes one digit, any other count afresh.
class RunningCommaText {
 public:
  // Makes the text of `value`, what PutCommaText would write, and gives the
  // position of its first character that may differ from the text before
  // (0 for a text made afresh).
  std::size_t Set(std::int32_t value);
  // kCommaTextWidth characters.
  const char* data() const { return text_.data(); }

 private:
  // The one count whose text is made from the last by carrying, or none.
  static constexpr std::int64_t kNoNext = std::numeric_limits<std::int64_t>::min();
  std::array<char, kCommaTextWidth> text_{};
  std::int64_t next_ = kNoNext;
};

}  // namespace twinscan

#endif  // TWINSCAN_TEXT_TEXT_FORMAT_H_
