// Pieces of the one line on stderr. Texts from outside the program (the
// data files, the environment, host paths) may hold any byte; shown as they
// are, a newline would break the line in two and an escape sequence would
// drive the terminal.
#ifndef TWINSCAN_BASE_DIAGNOSTIC_TEXT_H_
#define TWINSCAN_BASE_DIAGNOSTIC_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twinscan {

// `text` with every byte that is not printable ASCII written as \xNN (two
// lower-case hex digits): ESC is \x1b, a newline \x0a, CP437's Ä \x8e. A
// backslash that the line would otherwise let be read as part of such an
// escape (one before an "x", before another backslash or before an escaped
// byte) is written \\, so that a path holding the four characters "\x1b"
// shows as "\\x1b", never as an ESC; every other backslash, as in
// C:\WILDCAT\, stays as it is.
inline std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto printable = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!printable(c)) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
      continue;
    }
    out += c;
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'x' || next == '\\' || !printable(next)) out += '\\';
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
