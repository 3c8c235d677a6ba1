// DOS's rules for names and for the fixed-length texts its services fill:
// case is folded for the ASCII letters only, whatever else a byte may be,
// and a text handed back ends at its first NUL byte.
#ifndef TWINSCAN_BASE_DOS_TEXT_H_
#define TWINSCAN_BASE_DOS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twinscan {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Eight bytes (as one word) with each ASCII letter a to z raised, every
// other byte as it is: AsciiUpper of each at once.
constexpr std::uint64_t AsciiUpperBytes(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x80 * kOnes;
  const std::uint64_t low = bytes & ~kHighs;
  const std::uint64_t from_a = low + (0x80 - 'a') * kOnes;
  const std::uint64_t past_z = low + (0x80 - 'z' - 1) * kOnes;
  return bytes ^ ((from_a & ~past_z & ~bytes & kHighs) >> 2);
}
static_assert(AsciiUpperBytes(0x7B7A61604120E182) == 0x7B5A41604120E182);

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The text before its first NUL byte; all of it when it holds none.
inline std::string BeforeNul(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

// The drive a path names with its leading "X:" (1 = A: to 26 = Z:, in
// either case), 0 for a colon after anything but a letter, and -1 when the
// path names no drive.
inline int DriveNumberOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return -1;
  const char letter = AsciiUpper(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}

}  // namespace twinscan

#endif  // TWINSCAN_BASE_DOS_TEXT_H_
