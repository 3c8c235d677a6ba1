#include "terminal/charset.h"

#include <algorithm>

#include "text/cp437.h"

namespace twinscan {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view text, std::string_view name) {
  return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                    [](char t, char n) { return AsciiLower(t) == n; });
}

// The glyph's fallback where the charset lacks it.
std::string Substitute(char32_t code_point) {
  if (const auto line = LineLookAlike(code_point)) return std::string(1, *line);
  // The blank of byte 0 and the no-break space are blanks in any charset.
  if (code_point == 0x20 || code_point == 0xA0) return " ";
  return "?";
}

}  // namespace

std::optional<CharsetName> ParseCharsetName(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    CharsetName value;
  } kNames[] = {
      {"utf-8", CharsetName::kUtf8},
      {"cp437", CharsetName::kCp437},
      {"ascii", CharsetName::kAscii},
  };
  for (const auto& entry : kNames) {
    if (SameName(text, entry.name)) return entry.value;
  }
  return std::nullopt;
}

std::optional<char> LineLookAlike(char32_t code_point) {
  switch (code_point) {
    case 0x2500: return '-';  // single horizontal
    case 0x2550: return '=';  // double horizontal
    case 0x2502:              // single vertical
    case 0x2551: return '|';  // double vertical
    default: break;
  }
  // Corners, tees and crosses of either weight.
  if (code_point >= 0x2500 && code_point <= 0x257F) return '+';
  return std::nullopt;
}

Charset::Charset() {
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    glyphs_[i] = Cp437Utf8(static_cast<std::uint8_t>(i));
  }
  Measure();
}

void Charset::Measure() {
  longest_ = 1;
  for (const std::string& glyph : glyphs_) longest_ = std::max(longest_, glyph.size());
}

Charset Charset::SingleByte(
    const std::function<std::optional<std::uint8_t>(std::uint8_t, char32_t)>& native) {
  Charset charset;
  for (std::size_t i = 0; i < charset.glyphs_.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    const char32_t code_point = Cp437CodePoint(byte);
    const std::optional<std::uint8_t> shown = native(byte, code_point);
    if (shown && *shown >= 0x20 && *shown != 0x7F) {
      charset.glyphs_[i] = std::string(1, static_cast<char>(*shown));
    } else {
      charset.glyphs_[i] = Substitute(code_point);
    }
  }
  charset.Measure();
  return charset;
}

Charset Charset::Named(CharsetName name) {
  switch (name) {
    case CharsetName::kUtf8: break;
    case CharsetName::kCp437:
      // The bytes as they are, for a terminal that shows CP437 itself; the
      // control range would act, so its glyphs are substituted.
      return SingleByte([](std::uint8_t byte, char32_t) { return byte; });
    case CharsetName::kAscii:
      return SingleByte([](std::uint8_t, char32_t code_point) -> std::optional<std::uint8_t> {
        if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
        return std::nullopt;
      });
  }
  return Charset();
}

std::string Charset::Encode(std::string_view text) const {
  std::string out(text.size() * longest_, '\0');
  char* at = out.data();
  for (const char c : text) at = PutGlyph(static_cast<std::uint8_t>(c), at);
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

}  // namespace twinscan
