#include "bbsdata/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "run/run_errors.h"

namespace twinscan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs `read` and gives the error number it raised, or -1 when it raised none.
template <typename F>
int ErrorNumberOf(F read) {
  try {
    read();
  } catch (const RunError& e) {
    return e.ErrorNumber();
  }
  return -1;
}

TEST(TextFieldTest, Texts) {
  static const struct {
    Bytes block;
    std::size_t offset;
    std::size_t max_length;
    const char* text;
    std::uint8_t length_byte;
  } cases[] = {
      {{3, 'A', 'B', 'C', 'D'}, 0, 5, "ABC", 3},
      {{5, 'A', 'B', 'C', 'D', 'E'}, 0, 5, "ABCDE", 5},  // exactly the maximum
      {{6, 'A', 'B', 'C', 'D', 'E', 'F'}, 0, 5, "", 6},  // too long: dropped whole, not cut
      {{0, 'A', 'B'}, 0, 5, "", 0},
      {{'x', 2, 'O', 'K'}, 1, 12, "OK", 2},
      {{4, 'A', 'B'}, 0, 5, "AB", 4},  // runs past the block: shorter, no error
      {{9}, 0, 12, "", 9},             // only the length byte is inside
      {{255}, 0, 255, "", 255},
  };
  for (const auto& c : cases) {
    const TextFieldValue v = TextField(c.block, c.offset, c.max_length);
    EXPECT_EQ(v.text, c.text) << "offset " << c.offset << " length " << int{c.length_byte};
    EXPECT_EQ(v.length_byte, c.length_byte);
  }
}

TEST(TextFieldTest, KeepsControlAndHighBytes) {
  const Bytes block = {4, 0x01, 0x00, 0xE9, 0x7F};
  const TextFieldValue v = TextField(block, 0, 12);
  ASSERT_EQ(v.text.size(), 4u);
  EXPECT_EQ(v.text, std::string("\x01\x00\xE9\x7F", 4));
}

TEST(NumberFieldTest, LittleEndianValues) {
  const Bytes block = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(WordField(block, 0), 0x1234);
  EXPECT_EQ(WordField(block, 2), 65535);  // unsigned: never negative
  EXPECT_EQ(LongField(block, 2), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LongField(block, 6), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(LongField(block, 1), static_cast<std::int32_t>(0xFFFFFF12u));
}

TEST(FieldBoundsTest, OutsideTheBlockIsError5) {
  const Bytes block(10, 0);
  const Bytes empty;
  static const std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  // Wholly inside: the last positions that fit.
  EXPECT_EQ(ErrorNumberOf([&] { WordField(block, 8); }), -1);
  EXPECT_EQ(ErrorNumberOf([&] { LongField(block, 6); }), -1);
  EXPECT_EQ(ErrorNumberOf([&] { TextField(block, 9, 12); }), -1);
  // One byte further, far away, or at an offset that would wrap.
  EXPECT_EQ(ErrorNumberOf([&] { WordField(block, 9); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { LongField(block, 7); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { TextField(block, 10, 12); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { LongField(block, kHuge - 1); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { WordField(block, kHuge); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { LongField(empty, 0); }), 5);
  EXPECT_EQ(ErrorNumberOf([&] { TextField(empty, 0, 5); }), 5);
}

}  // namespace
}  // namespace twinscan
