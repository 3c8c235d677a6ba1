#include "bbsdata/text_format.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace twinscan {
namespace {

constexpr std::uint16_t kNoDate = 65535;
constexpr std::size_t kCommaWidth = 13;
constexpr std::size_t kSizeWidth = 8;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// Decimal digits of a magnitude; 64 bits so that the magnitude of INT32_MIN fits.
std::string Digits(std::uint64_t value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string WithCommas(const std::string& digits) {
  std::string text;
  const std::size_t length = digits.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (i != 0 && (length - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

std::uint64_t Magnitude(std::int32_t value) {
  const std::int64_t wide = value;
  return static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
}

// The comma text without its leading blanks.
std::string BareCommaText(std::int32_t value) {
  std::string commas = WithCommas(Digits(Magnitude(value)));
  if (value >= 0) return commas;
  // "-2,147,483,648" would need 14 characters; plain digits still fit.
  if (commas.size() + 1 <= kCommaWidth) return "-" + commas;
  return "-" + Digits(Magnitude(value));
}

std::string RightAligned(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string DateText(std::uint16_t day_number) {
  if (day_number == kNoDate) return "00/00/00";
  static constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  int remainder = day_number;
  int year = 1900;
  // From 1901 to 2099 every fourth year is a leap year, so whole cycles of
  // 1,461 days can be skipped at once; the walk below does the rest.
  constexpr int kDaysOf1900 = 365;
  constexpr int kDaysPerCycle = 4 * 365 + 1;
  if (remainder >= kDaysOf1900) {
    remainder -= kDaysOf1900;
    year = 1901 + 4 * (remainder / kDaysPerCycle);
    remainder %= kDaysPerCycle;
  }
  while (remainder >= (IsLeapYear(year) ? 366 : 365)) {
    remainder -= IsLeapYear(year) ? 366 : 365;
    ++year;
  }
  int month = 0;
  for (;;) {
    const int length =
        kMonthDays[static_cast<std::size_t>(month)] + (month == 1 && IsLeapYear(year) ? 1 : 0);
    if (remainder < length) break;
    remainder -= length;
    ++month;
  }
  std::string text;
  AppendTwoDigits(text, month + 1);
  text.push_back('/');
  AppendTwoDigits(text, remainder + 1);
  text.push_back('/');
  AppendTwoDigits(text, year % 100);
  return text;
}

std::string CommaText(std::int32_t value) {
  return RightAligned(BareCommaText(value), kCommaWidth);
}

std::string SizeText(std::int32_t size) {
  // Rounded up, so that a file never looks smaller than it is. Each text is
  // made only when the one before it does not fit.
  std::string text = BareCommaText(size);
  if (text.size() <= kSizeWidth) return RightAligned(text, kSizeWidth);
  const std::string sign = size < 0 ? "-" : "";
  const std::uint64_t magnitude = Magnitude(size);
  text = sign + Digits(magnitude);
  if (text.size() <= kSizeWidth) return RightAligned(text, kSizeWidth);
  text = sign + Digits((magnitude + 1023) / 1024) + "K";
  if (text.size() <= kSizeWidth) return RightAligned(text, kSizeWidth);
  // At most "-2048M" for 32-bit values.
  return RightAligned(sign + Digits((magnitude + 1048575) / 1048576) + "M", kSizeWidth);
}

}  // namespace twinscan
