// Turns the bytes a terminal sends into PC keys: escape sequences of the
// cursor, editing and function keys become one extended key each (character
// 0 and the PC scan code), a lone Esc is told apart from them by a short
// wait, and a sequence never leaks its tail as further keys.
#ifndef TWINSCAN_TERMINAL_KEY_DECODER_H_
#define TWINSCAN_TERMINAL_KEY_DECODER_H_

#include <cstdint>

#include "console/platform.h"

namespace twinscan {

// How long after an Esc the rest of a sequence must arrive.
inline constexpr int kEscapeTimeoutMs = 50;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0-255), or -1 when none comes within timeout_ms.
  virtual int NextByte(int timeout_ms) = 0;
};

// PC scan codes of the keys a terminal can send.
namespace scan {
inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kF1 = 0x3B;  // F1-F10 are 0x3B-0x44
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kCenter = 0x4C;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
}  // namespace scan

// Decodes one key whose first byte has been read; further bytes come from
// `more`. Modifiers in a sequence are read and dropped: the key keeps its
// plain scan code. Esc followed at once by a letter or digit (Alt with that
// key) gives character 0 and the scan code of the letter or digit key, as
// the PC does; an unknown or cut-off sequence gives character 0, scan 0.
// A UTF-8 character gives its CP437 byte, or character 0 when CP437 has none.
Key DecodeKey(std::uint8_t first, ByteSource& more);

// The PC scan code of Alt with a letter or digit key (0 for other keys), as
// the BIOS gave it: Alt-A is 0x1E, Alt-1 0x78.
std::uint8_t AltKeyScan(std::uint8_t c);

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_KEY_DECODER_H_
