#include "text/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace twinscan {
namespace {

TEST(DateTextTest, KnownDays) {
  static const struct {
    std::uint16_t day;
    const char* text;
  } cases[] = {
      {0, "01/01/00"},     {58, "02/28/00"},    {59, "03/01/00"},    {364, "12/31/00"},
      {365, "01/01/01"},   {1460, "01/01/04"},  {1519, "02/29/04"},  {1520, "03/01/04"},
      {29219, "01/01/80"}, {36523, "12/31/99"}, {36524, "01/01/00"}, {36583, "02/29/00"},
      {36584, "03/01/00"}, {36889, "12/31/00"}, {36890, "01/01/01"}, {65534, "06/05/79"},
      {65535, "00/00/00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateText(c.day), c.text) << "day " << c.day;
  }
}

TEST(IsoDateTextTest, TheWholeYearAndTheDayNobodyKnows) {
  static const struct {
    std::uint16_t day;
    const char* text;
  } cases[] = {
      // 01/01/00 twice in the record's two-digit text: a hundred years apart.
      {0, "1900-01-01"},     {36524, "2000-01-01"}, {36583, "2000-02-29"},
      {34000, "1993-02-02"}, {65534, "2079-06-05"}, {65535, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoDateText(c.day), c.text) << "day " << c.day;
  }
}

TEST(DateTextTest, SignedWordsFromARecord) {
  // A caller holding the word as signed 16-bit adds 65536 to a negative value.
  EXPECT_EQ(DateText(static_cast<std::uint16_t>(std::int16_t{-2} + 65536)), "06/05/79");
  EXPECT_EQ(DateText(static_cast<std::uint16_t>(std::int16_t{-1} + 65536)), "00/00/00");
}

TEST(DateTextTest, EveryDayIsEightCharactersAndAdvances) {
  // Walking all days, each text is well formed and the day of the month
  // either goes up by one or starts again at 01.
  std::string previous = DateText(0);
  for (int day = 1; day < 65535; ++day) {
    const std::string text = DateText(static_cast<std::uint16_t>(day));
    ASSERT_EQ(text.size(), 8u) << day;
    ASSERT_EQ(text[2], '/') << day;
    ASSERT_EQ(text[5], '/') << day;
    const int dd = std::stoi(text.substr(3, 2));
    const int previous_dd = std::stoi(previous.substr(3, 2));
    ASSERT_TRUE(dd == previous_dd + 1 || dd == 1) << day << " " << text;
    previous = text;
  }
}

TEST(DateTextTest, EveryDayMatchesACalendarWalkedDayByDay) {
  // The conversion skips whole four-year cycles; a calendar stepped one day
  // at a time from 1 January 1900 must agree with it on every day.
  int year = 1900;
  int month = 1;
  int day = 1;
  for (int n = 0; n < 65535; ++n) {
    char expected[48];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d", month, day, year % 100);
    ASSERT_EQ(DateText(static_cast<std::uint16_t>(n)), expected) << "day " << n;
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
    ASSERT_EQ(IsoDateText(static_cast<std::uint16_t>(n)), expected) << "day " << n;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
}

TEST(CommaTextTest, Values) {
  static const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "            0"},           {7, "            7"},
      {999, "          999"},         {1000, "        1,000"},
      {999999, "      999,999"},      {1000000, "    1,000,000"},
      {1234567, "    1,234,567"},     {999999999, "  999,999,999"},
      {1000000000, "1,000,000,000"},  {2147483647, "2,147,483,647"},
      {-1, "           -1"},          {-1000, "       -1,000"},
      {-1234567, "   -1,234,567"},    {-999999999, " -999,999,999"},
      {-1000000000, "  -1000000000"}, {std::numeric_limits<std::int32_t>::min(), "  -2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommaText(c.value), c.text) << "value " << c.value;
  }
}

TEST(CommaTextTest, RightHandParts) {
  EXPECT_EQ(CommaText(999999).substr(5), " 999,999");
  EXPECT_EQ(CommaText(9999999).substr(4), "9,999,999");
  EXPECT_EQ(CommaText(1).substr(4), "        1");
  EXPECT_EQ(CommaText(1234).substr(4), "    1,234");
}

// Counting up from the start of each stretch, then a jump: every text is
// the comma text of its value, and the characters before the position Set
// gives are those of the text before.
TEST(RunningCommaTextTest, EveryCountIsItsCommaTextAndOnlyTheTailChanges) {
  static const struct {
    std::int32_t first;
    std::int32_t last;
  } stretches[] = {
      {0, 12000},
      {999990, 1000010},
      {9999990, 10000010},
      {99999990, 100000010},
      {999999990, 1000000010},
      {std::numeric_limits<std::int32_t>::max() - 10, std::numeric_limits<std::int32_t>::max()},
      {-15, 5},
  };
  RunningCommaText running;
  for (const auto& stretch : stretches) {
    std::string before;
    for (std::int32_t value = stretch.first;; ++value) {
      const std::size_t from = running.Set(value);
      const std::string text(running.data(), kCommaTextWidth);
      ASSERT_EQ(text, CommaText(value)) << "value " << value;
      ASSERT_LT(from, kCommaTextWidth);
      if (value == stretch.first) {
        // Made afresh: nothing is known to be as it was.
        ASSERT_EQ(from, 0U) << "value " << value;
      } else {
        ASSERT_EQ(text.substr(0, from), before.substr(0, from)) << "value " << value;
      }
      before = text;
      if (value == stretch.last) break;
    }
  }
  // A count that goes down, stays or skips is made afresh.
  for (const std::int32_t value : {41, 40, 40, 45}) {
    EXPECT_EQ(running.Set(value), 0U) << "value " << value;
    EXPECT_EQ(std::string(running.data(), kCommaTextWidth), CommaText(value));
  }
  // Counting on from one above the last text made: one digit changes.
  EXPECT_EQ(running.Set(46), kCommaTextWidth - 1);
}

TEST(WordTextTest, RightAlignedPlainDigits) {
  static const struct {
    std::uint16_t value;
    std::size_t width;
    const char* text;
  } cases[] = {
      {0, 5, "    0"},    {1, 5, "    1"},      {99, 5, "   99"},    {100, 5, "  100"},
      {999, 5, "  999"},  {1000, 5, " 1000"},   {32760, 5, "32760"}, {65535, 5, "65535"},
      {7, 8, "       7"}, {12345, 6, " 12345"},
  };
  for (const auto& c : cases) {
    std::string text(c.width + 2, '#');
    PutWordText(c.value, text.data() + 1, c.width);
    EXPECT_EQ(text, "#" + std::string(c.text) + "#") << "value " << c.value;
  }
}

// Every 16-bit value in the five cells of an area, and the sizes from 0 to
// past the first that loses its commas, against the texts stated here on
// their own: the digits, with a comma between groups of three for a size
// below a million, right-aligned.
TEST(WordTextTest, EveryValueIsItsDigitsRightAligned) {
  for (std::uint32_t value = 0; value <= 65535; ++value) {
    const std::string digits = std::to_string(value);
    std::string text(7, '#');
    PutWordText(static_cast<std::uint16_t>(value), text.data() + 1, 5);
    ASSERT_EQ(text, "#" + std::string(5 - digits.size(), ' ') + digits + "#") << "value " << value;
  }
}

TEST(SizeTextTest, EverySizeUpToTwoMillion) {
  for (std::int32_t size = 0; size <= 2000000; ++size) {
    std::string digits = std::to_string(size);
    if (size < 1000000) {
      for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    }
    ASSERT_EQ(SizeText(size), std::string(8 - digits.size(), ' ') + digits) << "size " << size;
  }
}

TEST(SizeTextTest, Values) {
  static const struct {
    std::int32_t size;
    const char* text;
  } cases[] = {
      {0, "       0"},
      {999, "     999"},
      {202574, " 202,574"},
      {999999, " 999,999"},
      {1000000, " 1000000"},
      {1234567, " 1234567"},
      {99999999, "99999999"},
      {100000000, "  97657K"},  // 97656.25 rounded up
      {123456789, " 120564K"},
      {102400000, " 100000K"},  // exact multiple: no rounding
      {2147483647, "2097152K"},
      {-1, "      -1"},
      {-999999, "-999,999"},
      {-1000000, "-1000000"},
      {-9999999, "-9999999"},
      {-10000000, "  -9766K"},
      {-1024000000, "   -977M"},  // "-1000000K" would be 9 characters
      {std::numeric_limits<std::int32_t>::min(), "  -2048M"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeText(c.size), c.text) << "size " << c.size;
  }
}

TEST(ShortenPathInMiddleTest, KeepsTheStartAndTheFileName) {
  const std::string deep = "/srv/bbs/reports/2024/archive/weekly/deep/TWINSCAN.RPT";  // 54
  const std::string long_name = "/bbs/" + std::string(40, 'N') + ".RPT";              // 49
  static const struct {
    std::string path;
    std::size_t width;
    std::string want;
  } cases[] = {
      // A path that fits, even exactly, stays as it is.
      {"TWINSCAN.RPT", 55, "TWINSCAN.RPT"},
      {deep, 54, deep},
      {"", 10, ""},
      // The file name whole with its separator, the start in the rest.
      {deep, 53, "/srv/bbs/reports/2024/archive/weekly/.../TWINSCAN.RPT"},
      {deep, 30, "/srv/bbs/repor.../TWINSCAN.RPT"},
      {"C:\\BBS\\REPORTS\\WEEKLY\\ARCHIVE\\DUPES.RPT", 24, "C:\\BBS\\REPO...\\DUPES.RPT"},
      {"C:/BBS\\REPORTS/WEEKLY\\ARCHIVE/DUPES.RPT", 24, "C:/BBS\\REPO.../DUPES.RPT"},
      // The last separator is the path's first: no directory part to drop.
      {"/" + std::string(30, 'F'), 20, "/FFF..." + std::string(13, 'F')},
      // A file name that would leave the start less than a quarter of the
      // room: the path's last characters.
      {long_name, 23, "/bbs/...NNNNNNNNNNN.RPT"},
      {std::string(30, 'x') + "y", 10, "x...xxxxxy"},
      // Too narrow for a start, the dots and an end: cut.
      {deep, 4, "/srv"},
      {deep, 5, "/...T"},
  };
  for (const auto& c : cases) {
    const std::string got = ShortenPathInMiddle(c.path, c.width);
    EXPECT_EQ(got, c.want) << c.path << " in " << c.width;
    EXPECT_EQ(got.size(), std::min(c.path.size(), c.width)) << c.path << " in " << c.width;
  }
}

}  // namespace
}  // namespace twinscan
