/*
 * Pins the builders' output to literal byte offsets, so that a shifted field, a swapped byte order
 * or a changed order of steps shows up. Each byte test fills a plan, builds the buffer and reads
 * it back by index or through Word, without touching the disk. The date test covers both ends of
 * the range and the leap year rules.
 */
#include "mkwildcat/wildcat_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace twinscan::wildcat_files {
namespace {

// Reads a 16-bit value with the low byte first; at() throws on a short buffer instead of reading
// past it.
std::uint16_t Word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

TEST(MakewildBytesTest, FieldsAtEachVersionsOffsets) {
  static const struct {
    int version;
    std::size_t bbs, dir, area;
  } cases[] = {{3, 64, 95, 801}, {4, 99, 130, 1105}};
  for (const auto& c : cases) {
    MakewildPlan plan;
    plan.version = c.version;
    // The same text is used for both layouts, since plan.version alone chooses the offsets.
    plan.version_text = "3.90";
    plan.bbs_name = "THE BBS";
    plan.all_files_dir = "D:\\WC\\";
    // Two different bytes, so a swapped order would be noticed.
    plan.max_file_area = 0x1234;
    const Bytes b = MakewildBytes(plan);
    ASSERT_EQ(b.size(), 1280u);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 5), "3.90");
    EXPECT_EQ(b[c.bbs], 7) << c.version;
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(c.bbs) + 1,
                          b.begin() + static_cast<long>(c.bbs) + 8),
              "THE BBS");
    EXPECT_EQ(b[c.dir], 6) << c.version;
    EXPECT_EQ(b[c.dir + 1], 'D');
    EXPECT_EQ(Word(b, c.area), 0x1234) << c.version;
  }
}

TEST(MakewildBytesTest, OverridesAndDamage) {
  MakewildPlan plan;
  // The default name "TEST BBS" has 8 characters, so 31 at offset 99 can only come from the
  // override.
  plan.bbs_name_length = 31;
  plan.total_size = 200;
  plan.raw_bytes = {{0, 0}, {300, 9}};
  const Bytes b = MakewildBytes(plan);
  ASSERT_EQ(b.size(), 301u);  // cut to 200, then grown by the raw byte
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[99], 31);
  EXPECT_EQ(b[300], 9);
}

TEST(AllFilesBytesTest, HeaderAndRecordsAtSlotOffsets) {
  AllFilesPlan plan;
  plan.version = 3;
  plan.record_length = 200;
  // With slots of 200 the records start at 200 and 400, so their areas land at 343 and 543. Day
  // 33000 does not fit a signed 16-bit number.
  plan.records = {{"PKZ204G.EXE", 202574, 33000, 12, 0, {}}, {"B", -5, 65535, 7, -1, {}}};
  plan.partial_tail = 50;
  const Bytes b = AllFilesBytes(plan);
  // Header, two records and the tail: 3 * 200 + 50.
  ASSERT_EQ(b.size(), 650u);
  EXPECT_EQ(Word(b, 12), 200);
  EXPECT_EQ(b[208], 11);
  EXPECT_EQ(std::string(b.begin() + 209, b.begin() + 220), "PKZ204G.EXE");
  // 202574 is 3 * 65536 + 5966, so both halves of the size matter.
  EXPECT_EQ(Word(b, 204) | Word(b, 206) << 16, 202574);
  EXPECT_EQ(Word(b, 236), 33000);
  EXPECT_EQ(Word(b, 343), 12);
  EXPECT_EQ(Word(b, 400), 0xFFFF);  // status -1
  EXPECT_EQ(Word(b, 404), 0xFFFB);  // size -5
  EXPECT_EQ(Word(b, 543), 7);
}

TEST(AllFilesBytesTest, ShortSlotsCutFieldsAndKeepTheHeader) {
  AllFilesPlan plan;
  plan.version = 4;
  plan.record_length = 150;  // too short for the version 4 area at 162
  plan.records = {{"A.TXT", 1, 2, 0x0909, 0, {}}, {"B.TXT", 1, 2, 0x0909, 0, {}}};
  const Bytes b = AllFilesBytes(plan);
  ASSERT_EQ(b.size(), 450u);
  // Record 1's area would land at 312, in record 2's name: it is cut instead.
  EXPECT_EQ(b[300], 0);
  EXPECT_EQ(b[304], 1);
  EXPECT_EQ(Word(b, 12), 150);

  // Slots of 4 bytes hold just the status, and record 3 starts at 12, right where the header keeps
  // its record length.
  plan.record_length = 4;
  plan.records = {{"", 0, 0, 0, 0, {}}, {"", 0, 0, 0, 0, {}}, {"", 0, 0, 0, 0, {}}};
  const Bytes tiny = AllFilesBytes(plan);
  EXPECT_EQ(Word(tiny, 12), 4);  // record 3's status, written first, is overwritten
}

TEST(DayNumberOfTest, KnownDates) {
  static const struct {
    int y, m, d;
    std::uint16_t day;
  } cases[] = {{1900, 1, 1, 0},     {1900, 3, 1, 59},     {1904, 1, 1, 1460},
               {1980, 1, 1, 29219}, {2000, 2, 29, 36583}, {2079, 6, 5, 65534}};
  // Day 59 for 1 March 1900 shows that 1900 has no leap day, while 29 February 2000 is accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumberOf(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
  }
  // One row for each refusal: a year too early, a day the month lacks, the first day past the
  // range and a month of 13.
  EXPECT_THROW(DayNumberOf(1899, 12, 31), std::invalid_argument);
  EXPECT_THROW(DayNumberOf(1900, 2, 29), std::invalid_argument);
  EXPECT_THROW(DayNumberOf(2079, 6, 6), std::invalid_argument);
  EXPECT_THROW(DayNumberOf(2001, 13, 1), std::invalid_argument);
}

}  // namespace
}  // namespace twinscan::wildcat_files
