// What a fuzz target does when the program breaks a rule it was given:
// say which check failed and where, then stop so that libFuzzer (or the
// replay driver) reports the input.
#ifndef TWINSCAN_FUZZ_FUZZ_CHECK_H_
#define TWINSCAN_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace twinscan::fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  __builtin_trap();
}

// Reads the input front to back; bytes past its end read as 0, so that every
// input, however short, decodes to something.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  bool AtEnd() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace twinscan::fuzz

#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) ::twinscan::fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
  } while (false)

#endif  // TWINSCAN_FUZZ_FUZZ_CHECK_H_
