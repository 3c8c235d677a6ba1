#include "terminal/key_decoder.h"

#include <string>

#include "text/cp437.h"

namespace twinscan {
namespace {

constexpr Key kUnknown{0, 0};

Key Extended(std::uint8_t scan_code) { return Key{0, scan_code}; }

// The scan code of the key that types a letter or digit (Alt-key on the PC).
std::uint8_t AltScan(std::uint8_t c) {
  static constexpr char kRows[] = "qwertyuiop";    // 0x10-0x19
  static constexpr char kHomeRow[] = "asdfghjkl";  // 0x1E-0x26
  static constexpr char kLowRow[] = "zxcvbnm";     // 0x2C-0x32
  if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  const std::string_view top(kRows), home(kHomeRow), low(kLowRow);
  if (auto i = top.find(static_cast<char>(c)); i != top.npos)
    return static_cast<std::uint8_t>(0x10 + i);
  if (auto i = home.find(static_cast<char>(c)); i != home.npos)
    return static_cast<std::uint8_t>(0x1E + i);
  if (auto i = low.find(static_cast<char>(c)); i != low.npos)
    return static_cast<std::uint8_t>(0x2C + i);
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  return 0;
}

// The key of a letter final byte, common to CSI and SS3 forms.
Key FromFinalLetter(int final_byte) {
  switch (final_byte) {
    case 'A': return Extended(scan::kUp);
    case 'B': return Extended(scan::kDown);
    case 'C': return Extended(scan::kRight);
    case 'D': return Extended(scan::kLeft);
    case 'E': return Extended(scan::kCenter);
    case 'F': return Extended(scan::kEnd);
    case 'H': return Extended(scan::kHome);
    case 'P': return Extended(scan::kF1);
    case 'Q': return Extended(static_cast<std::uint8_t>(scan::kF1 + 1));
    case 'R': return Extended(static_cast<std::uint8_t>(scan::kF1 + 2));
    case 'S': return Extended(static_cast<std::uint8_t>(scan::kF1 + 3));
    case 'Z': return Extended(scan::kTab);  // Shift-Tab
    default: return kUnknown;
  }
}

// The key of "CSI n ~" (the VT220 editing and function keys).
Key FromTildeNumber(int n) {
  switch (n) {
    case 1:
    case 7: return Extended(scan::kHome);
    case 2: return Extended(scan::kInsert);
    case 3: return Extended(scan::kDelete);
    case 4:
    case 8: return Extended(scan::kEnd);
    case 5: return Extended(scan::kPgUp);
    case 6: return Extended(scan::kPgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Extended(static_cast<std::uint8_t>(scan::kF1 + (n - 11)));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return Extended(static_cast<std::uint8_t>(scan::kF1 + 5 + (n - 17)));
    case 23: return Extended(scan::kF11);
    case 24: return Extended(scan::kF12);
    default: return kUnknown;
  }
}

Key DecodeUtf8(std::uint8_t lead, ByteSource& more);

// After "ESC [": parameters, intermediates, then one final byte. Everything
// up to the final byte is swallowed, known or not.
Key DecodeCsi(ByteSource& more) {
  int first_param = -1;
  bool in_first = true;
  int length = 0;
  for (;;) {
    const int b = more.NextByte(kEscapeTimeoutMs);
    if (b < 0) return kUnknown;  // cut off
    if (length == 0 && b == '[') {
      // The Linux console's F1-F5: ESC [ [ A..E.
      const int f = more.NextByte(kEscapeTimeoutMs);
      if (f >= 'A' && f <= 'E') return Extended(static_cast<std::uint8_t>(scan::kF1 + (f - 'A')));
      return kUnknown;
    }
    ++length;
    if (b >= '0' && b <= '9') {
      if (in_first) first_param = (first_param < 0 ? 0 : first_param) * 10 + (b - '0');
      if (first_param > 9999) first_param = 9999;
      continue;
    }
    if (b >= 0x3A && b <= 0x3F) {  // ; : < = > ? separate or mark parameters
      in_first = false;
      continue;
    }
    // rxvt ends its shifted editing and function keys with "$" (and its
    // Ctrl ones with "^" or "@") where others write "~".
    if ((b == '$' || b == '^' || b == '@') && first_param >= 0 && in_first) {
      return FromTildeNumber(first_param);
    }
    if (b >= 0x20 && b <= 0x2F) continue;  // intermediates
    if (b >= 0x40 && b <= 0x7E) {
      if (b == '~') return FromTildeNumber(first_param);
      return FromFinalLetter(b);
    }
    return kUnknown;  // not a sequence byte: the sequence was broken off
  }
}

// After "ESC O": optional modifier digits, then the final letter.
Key DecodeSs3(ByteSource& more) {
  for (;;) {
    const int b = more.NextByte(kEscapeTimeoutMs);
    if (b < 0) return kUnknown;
    if ((b >= '0' && b <= '9') || b == ';') continue;
    if (b >= 0x40 && b <= 0x7E) return FromFinalLetter(b);
    return kUnknown;
  }
}

Key DecodeEscape(ByteSource& more, int depth) {
  const int b = more.NextByte(kEscapeTimeoutMs);
  if (b < 0) return Key{27, scan::kEsc};
  if (b == '[') return DecodeCsi(more);
  if (b == 'O') return DecodeSs3(more);
  if (b == 27) {
    // Some terminals send Alt with a cursor key as ESC ESC [ ...; two Esc
    // presses in quick succession count as one.
    if (depth > 0) return Key{27, scan::kEsc};
    const Key next = DecodeEscape(more, depth + 1);
    return next;
  }
  // Alt with a character beyond ASCII has no PC key: it counts as the
  // character, read whole, so that no byte of it comes out as a key.
  if (b >= 0x80) return DecodeUtf8(static_cast<std::uint8_t>(b), more);
  return Extended(AltScan(static_cast<std::uint8_t>(b)));
}

// A UTF-8 character whose lead byte has been read.
Key DecodeUtf8(std::uint8_t lead, ByteSource& more) {
  int count;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    count = 1;
    cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 2;
    cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 3;
    cp = lead & 0x07u;
  } else {
    return kUnknown;  // a stray continuation byte
  }
  for (int i = 0; i < count; ++i) {
    const int b = more.NextByte(kEscapeTimeoutMs);
    if (b < 0 || (b & 0xC0) != 0x80) return kUnknown;
    cp = (cp << 6) | static_cast<char32_t>(b & 0x3F);
  }
  if (auto byte = Cp437FromCodePoint(cp); byte && *byte >= 0x80) return Key{*byte, 0};
  return kUnknown;
}

}  // namespace

Key DecodeKey(std::uint8_t first, ByteSource& more) {
  switch (first) {
    case 27: return DecodeEscape(more, 0);
    case 127:
    case 8: return Key{8, scan::kBackspace};
    case 13: return Key{13, scan::kEnter};
    case 9: return Key{9, scan::kTab};
    default: break;
  }
  if (first >= 0x80) return DecodeUtf8(first, more);
  return Key{first, 0};
}

std::uint8_t AltKeyScan(std::uint8_t c) { return AltScan(c); }

}  // namespace twinscan
