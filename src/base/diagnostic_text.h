// Pieces of the one line on stderr. Texts from outside the program (the
// data files, the environment, host paths) may hold any byte; shown as they
// are, a newline would break the line in two and an escape sequence would
// drive the terminal.
#ifndef TWINSCAN_BASE_DIAGNOSTIC_TEXT_H_
#define TWINSCAN_BASE_DIAGNOSTIC_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace twinscan {

// `text` with every byte that is not printable ASCII written as \xNN (two
// lower-case hex digits): ESC is \x1b, a newline \x0a, CP437's Ä \x8e.
inline std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

// "1 byte", "0 bytes", "2 bytes": `unit` is the singular.
inline std::string CountOf(std::int64_t n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

}  // namespace twinscan

#endif  // TWINSCAN_BASE_DIAGNOSTIC_TEXT_H_
