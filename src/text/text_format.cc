#include "text/text_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace twinscan {
namespace {

constexpr std::uint16_t kNoDate = 65535;

// |value|, which fits 32 bits even for the smallest value.
std::uint32_t Magnitude(std::int32_t value) {
  const std::int64_t wide = value;
  return static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
}

// The three digits of every number from 0 to 999, "000" to "999".
constexpr std::array<std::array<char, 3>, 1000> kDigitGroups = [] {
  std::array<std::array<char, 3>, 1000> groups{};
  for (int n = 0; n < 1000; ++n) {
    groups[static_cast<std::size_t>(n)] = {static_cast<char>('0' + n / 100),
                                           static_cast<char>('0' + n / 10 % 10),
                                           static_cast<char>('0' + n % 10)};
  }
  return groups;
}();

// The same without their leading zeros, blanks in their place: "  0" to
// "999".
constexpr std::array<std::array<char, 3>, 1000> kBlankLedGroups = [] {
  std::array<std::array<char, 3>, 1000> groups = kDigitGroups;
  for (std::size_t n = 0; n < 100; ++n) groups[n][0] = ' ';
  for (std::size_t n = 0; n < 10; ++n) groups[n][1] = ' ';
  return groups;
}();

// REQUIRES: 0 <= value < 100.
void PutTwoDigits(int value, char* out) {
  std::copy_n(kDigitGroups[static_cast<std::size_t>(value)].data() + 1, 2, out);
}

// Writes the digits of `value` leftwards from just before `end`, with a
// comma between groups of three when `commas` is set; the cells before them
// are left as they are. Gives where the digits begin. The record loop makes
// two such texts for every file, so they are made a group of three digits
// at a time.
char* PutDigitsBefore(char* end, std::uint32_t value, bool commas) {
  for (; value >= 1000; value /= 1000) {
    end -= 3;
    std::copy_n(kDigitGroups[value % 1000].data(), 3, end);
    if (commas) *--end = ',';
  }
  // The leading group, without its leading zeros.
  const std::array<char, 3>& group = kDigitGroups[value];
  *--end = group[2];
  if (value >= 10) *--end = group[1];
  if (value >= 100) *--end = group[0];
  return end;
}

// Writes `text` right-aligned into `width` cells ending at `out + width`, the
// cells before it blank. REQUIRES: the text fits.
void PutRightAligned(std::string_view text, char* out, std::size_t width) {
  std::fill(out, out + (width - text.size()), ' ');
  std::copy(text.begin(), text.end(), out + (width - text.size()));
}

// Builds a number's text from its right end in a small buffer of its own.
class NumberText {
 public:
  // The decimal digits of a magnitude, with commas between groups of three
  // when `commas` is set.
  NumberText(std::uint32_t magnitude, bool commas) {
    start_ = static_cast<std::size_t>(PutDigitsBefore(buffer_.data() + end_, magnitude, commas) -
                                      buffer_.data());
  }
  void Push(char c) { buffer_[--start_] = c; }
  void Append(char c) { buffer_[end_++] = c; }
  std::string_view view() const { return {buffer_.data() + start_, end_ - start_}; }
  std::size_t size() const { return end_ - start_; }

 private:
  // "-2,147,483,648" and a unit letter fit with room to spare.
  std::array<char, 24> buffer_{};
  std::size_t start_ = 20;
  std::size_t end_ = 20;
};

// The comma text without its leading blanks.
NumberText BareCommaText(std::int32_t value) {
  NumberText text(Magnitude(value), true);
  if (value >= 0) return text;
  // "-2,147,483,648" would need 14 characters; plain digits still fit.
  if (text.size() + 1 <= kCommaTextWidth) {
    text.Push('-');
    return text;
  }
  NumberText plain(Magnitude(value), false);
  plain.Push('-');
  return plain;
}

// The month and day of each day of a year from its first (0), for a
// common year and for a leap year.
struct MonthDay {
  std::uint8_t month;  // 1 to 12
  std::uint8_t day;    // 1 to 31
};
constexpr std::array<std::array<MonthDay, 366>, 2> kMonthDays = [] {
  constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::array<std::array<MonthDay, 366>, 2> days{};
  for (std::size_t leap = 0; leap < 2; ++leap) {
    std::size_t at = 0;
    for (std::size_t month = 0; month < 12; ++month) {
      const int length = kLengths[month] + (leap != 0 && month == 1 ? 1 : 0);
      for (int day = 1; day <= length; ++day) {
        days[leap][at++] = {static_cast<std::uint8_t>(month + 1), static_cast<std::uint8_t>(day)};
      }
    }
  }
  return days;
}();

// 1900 is a common year. From 1901 to 2099 (day 65534 is in 2079) every
// cycle of four years holds three common years and then a leap year.
constexpr int kDaysOf1900 = 365;
constexpr int kDaysPerCycle = 4 * 365 + 1;

// CalendarDayOf's work.
constexpr CalendarDay DayOf(std::uint16_t day_number) {
  int remainder = day_number;
  int year = 1900;
  if (remainder >= kDaysOf1900) {
    remainder -= kDaysOf1900;
    const int cycles = remainder / kDaysPerCycle;
    remainder %= kDaysPerCycle;
    const int years = std::min(remainder / 365, 3);
    remainder -= 365 * years;
    year = 1901 + 4 * cycles + years;
  }
  // Of the years from 1900 to 2079, 1900 alone is divisible by 4 and common.
  const bool leap = year % 4 == 0 && year != 1900;
  const MonthDay date = kMonthDays[leap ? 1 : 0][static_cast<std::size_t>(remainder)];
  return {year, date.month, date.day};
}

// "mm/dd/" of each day of a cycle of four years from 1901, and the year
// in the cycle (0 to 3). The record loop makes a date for every file: a
// look-up saves the calendar's divisions and branches on each one.
struct CycleDay {
  std::array<char, 6> month_and_day;
  std::uint8_t year;
};
constexpr std::array<CycleDay, kDaysPerCycle> kCycleDays = [] {
  std::array<CycleDay, kDaysPerCycle> days{};
  for (int n = 0; n < kDaysPerCycle; ++n) {
    const CalendarDay date = DayOf(static_cast<std::uint16_t>(kDaysOf1900 + n));
    CycleDay& day = days[static_cast<std::size_t>(n)];
    day.month_and_day = {
        static_cast<char>('0' + date.month / 10), static_cast<char>('0' + date.month % 10), '/',
        static_cast<char>('0' + date.day / 10),   static_cast<char>('0' + date.day % 10),   '/'};
    day.year = static_cast<std::uint8_t>((date.year - 1901) % 4);
  }
  return days;
}();

}  // namespace

CalendarDay CalendarDayOf(std::uint16_t day_number) { return DayOf(day_number); }

void PutDateText(std::uint16_t day_number, char* out) {
  if (day_number == kNoDate) {
    std::copy_n("00/00/00", kDateTextWidth, out);
    return;
  }
  // The days of 1900, a common year, have the dates of a cycle's first year.
  std::size_t in_cycle = day_number;
  int year = 0;  // since 1900
  if (day_number >= kDaysOf1900) {
    const int after_1900 = day_number - kDaysOf1900;
    in_cycle = static_cast<std::size_t>(after_1900 % kDaysPerCycle);
    year = 1 + 4 * (after_1900 / kDaysPerCycle) + kCycleDays[in_cycle].year;
  }
  std::copy_n(kCycleDays[in_cycle].month_and_day.data(), 6, out);
  // Years since 1900 run to 179 (2079): the last two digits without a division.
  PutTwoDigits(year >= 100 ? year - 100 : year, out + 6);
}

std::string IsoDateText(std::uint16_t day_number) {
  if (day_number == kNoDate) return "";
  const CalendarDay date = CalendarDayOf(day_number);
  std::string text = "0000-00-00";
  PutTwoDigits(date.year / 100, text.data());
  PutTwoDigits(date.year % 100, text.data() + 2);
  PutTwoDigits(date.month, text.data() + 5);
  PutTwoDigits(date.day, text.data() + 8);
  return text;
}

void PutCommaText(std::int32_t value, char* out) {
  if (value >= 0) {  // the longest, 2,147,483,647, fits exactly
    std::fill_n(out, kCommaTextWidth, ' ');
    PutDigitsBefore(out + kCommaTextWidth, static_cast<std::uint32_t>(value), true);
    return;
  }
  PutRightAligned(BareCommaText(value).view(), out, kCommaTextWidth);
}

void PutWordText(std::uint16_t value, char* out, std::size_t width) {
  assert(width >= 5);
  // Every file's area, mostly below 1000: one group, put in place whole.
  if (value < 1000) {
    std::fill_n(out, width - 3, ' ');
    std::copy_n(kBlankLedGroups[value].data(), 3, out + width - 3);
    return;
  }
  std::fill_n(out, width, ' ');
  PutDigitsBefore(out + width, value, false);
}

std::size_t RunningCommaText::Set(std::int32_t value) {
  if (value != next_) {
    PutCommaText(value, text_.data());
    // The carrying below works on the digits of a count of 0 or more; the
    // count after the largest is none.
    next_ = value >= 0 ? std::int64_t{value} + 1 : kNoNext;
    return 0;
  }
  ++next_;
  // Nine counts in ten change the last digit alone.
  std::size_t at = kCommaTextWidth - 1;
  if (text_[at] != '9') {
    ++text_[at];
    return at;
  }
  // A comma stands before every third digit from the right; a carry into a
  // blank makes it the leading 1.
  for (std::size_t from_right = 0; from_right < kCommaTextWidth; ++from_right, --at) {
    if (from_right % 4 == 3) {
      text_[at] = ',';
    } else if (text_[at] == '9') {
      text_[at] = '0';
    } else {
      text_[at] = text_[at] == ' ' ? '1' : static_cast<char>(text_[at] + 1);
      return at;
    }
  }
  // Not reached: the text of a count below the largest holds a digit below
  // 9 or a blank to carry into.
  return 0;
}

void PutSizeText(std::int32_t size, char* out) {
  // Up to 999,999 the comma text fits, for most files one group or two of
  // three digits, put in place whole: the blank and the leading group, the
  // comma and the last group.
  static_assert(kSizeTextWidth == 8);
  if (size >= 0 && size <= 999999) {
    const auto value = static_cast<std::uint32_t>(size);
    if (value < 1000) {
      std::fill_n(out, 5, ' ');
      std::copy_n(kBlankLedGroups[value].data(), 3, out + 5);
      return;
    }
    out[0] = ' ';
    std::copy_n(kBlankLedGroups[value / 1000].data(), 3, out + 1);
    out[4] = ',';
    std::copy_n(kDigitGroups[value % 1000].data(), 3, out + 5);
    return;
  }
  // Beyond that plain digits fit, up to eight of them.
  if (size >= 0 && size <= 99999999) {
    std::fill_n(out, kSizeTextWidth, ' ');
    PutDigitsBefore(out + kSizeTextWidth, static_cast<std::uint32_t>(size), false);
    return;
  }
  // Rounded up, so that a file never looks smaller than it is. Each text is
  // made only when the one before it does not fit.
  const NumberText commas = BareCommaText(size);
  if (commas.size() <= kSizeTextWidth) {
    PutRightAligned(commas.view(), out, kSizeTextWidth);
    return;
  }
  const std::uint32_t magnitude = Magnitude(size);
  const auto signed_text = [size](std::uint32_t number, char unit) {
    NumberText text(number, false);
    if (size < 0) text.Push('-');
    if (unit != 0) text.Append(unit);
    return text;
  };
  NumberText text = signed_text(magnitude, 0);
  if (text.size() > kSizeTextWidth) text = signed_text((magnitude + 1023) / 1024, 'K');
  // At most "-2048M" for 32-bit values.
  if (text.size() > kSizeTextWidth) text = signed_text((magnitude + 1048575) / 1048576, 'M');
  PutRightAligned(text.view(), out, kSizeTextWidth);
}

std::string SignedText(std::int64_t n) {
  return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string DateText(std::uint16_t day_number) {
  std::string text(kDateTextWidth, ' ');
  PutDateText(day_number, text.data());
  return text;
}

std::string CommaText(std::int32_t value) {
  std::string text(kCommaTextWidth, ' ');
  PutCommaText(value, text.data());
  return text;
}

std::string SizeText(std::int32_t size) {
  std::string text(kSizeTextWidth, ' ');
  PutSizeText(size, text.data());
  return text;
}

std::string ShortenPathInMiddle(std::string_view path, std::size_t width) {
  if (path.size() <= width) return std::string(path);
  constexpr std::string_view kDots = "...";
  if (width < kDots.size() + 2) return std::string(path.substr(0, width));
  const std::size_t room = width - kDots.size();
  // The start keeps at least a quarter of the room, so that a long file
  // name never hides where the path begins.
  const std::size_t least_head = std::max<std::size_t>(1, room / 4);
  std::size_t tail = room - least_head;
  if (const std::size_t separator = path.find_last_of("/\\");
      separator != std::string_view::npos && path.size() - separator <= tail) {
    tail = path.size() - separator;
  }
  std::string shortened(path.substr(0, room - tail));
  shortened += kDots;
  shortened += path.substr(path.size() - tail);
  return shortened;
}

}  // namespace twinscan
