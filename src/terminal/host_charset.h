// The charsets of a POSIX host: the codeset of the locale the environment
// selects, and what the screen is sent as, to a terminal and as text.
#ifndef TWINSCAN_TERMINAL_HOST_CHARSET_H_
#define TWINSCAN_TERMINAL_HOST_CHARSET_H_

#include <optional>
#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace twinscan {

// The codeset of the character type of the locale that LC_ALL, LC_CTYPE or
// LANG selects, as nl_langinfo(CODESET) names it ("UTF-8",
// "ISO-8859-1"). A locale that is not installed is "UTF-8" when its name
// says UTF-8 (utf-8 or utf8, in any case), as terminals that send such a
// name speak it; else it counts as the C locale ("ANSI_X3.4-1968").
std::string LocaleCodeset();

// The glyphs in a codeset that iconv knows: UTF-8 as UTF-8; in any other,
// each glyph the codeset shows as one byte, the look-alikes and "?" for the
// rest. A codeset iconv does not know gives ASCII.
Charset CharsetForCodeset(std::string_view codeset);

// What a live terminal gets: the setting's charset (TWINSCAN_CHARSET),
// else the locale codeset's.
Charset TerminalCharset(std::optional<CharsetName> setting, std::string_view codeset);
// What the final screen as text gets (standard output not a terminal): the
// setting's charset, else UTF-8 whatever the locale.
Charset TextCharset(std::optional<CharsetName> setting);

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_HOST_CHARSET_H_
