// Charset: the bytes that each CP437 glyph of the screen is sent as, to a
// terminal or into the final screen's text. UTF-8, the CP437 bytes
// themselves, plain ASCII, or (host_charset.h) the locale's own codeset.
// Outside UTF-8 every glyph is one byte, so each cell stays one column
// wide; a glyph the charset lacks becomes an ASCII look-alike when it is a
// line of the frame, else "?". Built once at start-up; the renderer looks
// up a glyph per cell.
#ifndef TWINSCAN_TERMINAL_CHARSET_H_
#define TWINSCAN_TERMINAL_CHARSET_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace twinscan {

// The charsets TWINSCAN_CHARSET names.
enum class CharsetName { kUtf8, kCp437, kAscii };

// TWINSCAN_CHARSET's value: "utf-8", "cp437" or "ascii", in any case.
// nullopt for anything else.
std::optional<CharsetName> ParseCharsetName(std::string_view text);

// The ASCII character that looks like a box-drawing code point: "-", "|",
// "=" or "+"; nullopt for any other code point.
std::optional<char> LineLookAlike(char32_t code_point);

class Charset {
 public:
  // UTF-8, as the screen has always been sent.
  Charset();
  static Charset Named(CharsetName name);

  // A charset of one byte a glyph: `native` gives the byte that shows the
  // glyph of a CP437 byte (its code point given too), or nullopt when the
  // charset has none. A byte below 32 or 127 is never taken: the terminal
  // would act on it. The rest is ASCII, the look-alikes and "?".
  static Charset SingleByte(
      const std::function<std::optional<std::uint8_t>(std::uint8_t, char32_t)>& native);

  std::string_view Glyph(std::uint8_t byte) const { return glyphs_[byte]; }
  // The most bytes a glyph takes.
  std::size_t LongestGlyph() const { return longest_; }
  // The glyph of a CP437 byte put at `out`, which has room for
  // LongestGlyph() bytes; gives the end of what was put. A few steps, for
  // a whole screen of them.
  char* PutGlyph(std::uint8_t byte, char* out) const {
    const std::string& glyph = glyphs_[byte];
    if (glyph.size() == 1) {
      *out = glyph[0];
      return out + 1;
    }
    return std::copy_n(glyph.data(), glyph.size(), out);
  }
  // A whole CP437 text.
  std::string Encode(std::string_view text) const;

 private:
  // Notes the longest glyph, once the glyphs are made.
  void Measure();

  std::array<std::string, 256> glyphs_;
  std::size_t longest_ = 1;
};

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_CHARSET_H_
