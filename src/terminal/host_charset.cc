#include "terminal/host_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/cp437.h"

namespace twinscan {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsUtf8(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    folded += AsciiLower(c);
  }
  return folded == "utf8";
}

// Whether a locale name says UTF-8 anywhere in it ("en_US.UTF-8",
// "C.utf8", macOS's bare "UTF-8"), in any case.
bool NamesUtf8(std::string_view name) {
  std::string folded;
  for (char c : name) folded += AsciiLower(c);
  return folded.find("utf-8") != std::string::npos || folded.find("utf8") != std::string::npos;
}

// The locale name the environment gives the character type, as setlocale
// reads it: the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty; "" for none.
std::string LocaleNameInEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// One glyph through iconv: the byte that shows it, when it is one byte.
// More bytes (a double-byte codeset's two columns, a shift sequence) do
// not fit a cell.
std::optional<std::uint8_t> ConvertGlyph(iconv_t cd, std::uint8_t byte) {
  std::string in(Cp437Utf8(byte));
  char out[16];
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out;
  std::size_t out_left = sizeof out;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each glyph
  const std::size_t done = ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
  // A stateful codeset ends in its initial shift state.
  const std::size_t flushed = ::iconv(cd, nullptr, nullptr, &out_at, &out_left);
  if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1) ||
      in_left != 0 || out_at - out != 1) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(out[0]);
}

}  // namespace

std::string LocaleCodeset() {
  // The process's own locale is put back as it was: the program's byte
  // handling (toupper and the like) stays that of the C locale. setlocale
  // rather than newlocale: glibc's newlocale leaks its copy of LOCPATH.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset = "ANSI_X3.4-1968";
  const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
  if (!installed && NamesUtf8(LocaleNameInEnvironment())) {
    // A locale that is not installed here still says what the terminal
    // speaks: ssh from macOS sends LC_CTYPE=UTF-8, and a minimal system
    // may lack en_US.UTF-8 yet run on a UTF-8 terminal.
    codeset = "UTF-8";
  } else if (installed || std::setlocale(LC_CTYPE, "C") != nullptr) {
    // Any other locale that is not installed is the C locale.
    codeset = ::nl_langinfo(CODESET);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

Charset CharsetForCodeset(std::string_view codeset) {
  if (IsUtf8(codeset)) return Charset();
  const std::string name(codeset);
  const iconv_t cd = ::iconv_open(name.c_str(), "UTF-8");
  if (reinterpret_cast<std::intptr_t>(cd) == -1) return Charset::Named(CharsetName::kAscii);
  Charset charset =
      Charset::SingleByte([cd](std::uint8_t byte, char32_t) { return ConvertGlyph(cd, byte); });
  ::iconv_close(cd);
  return charset;
}

Charset TerminalCharset(std::optional<CharsetName> setting, std::string_view codeset) {
  if (setting) return Charset::Named(*setting);
  return CharsetForCodeset(codeset);
}

Charset TextCharset(std::optional<CharsetName> setting) {
  return setting ? Charset::Named(*setting) : Charset();
}

}  // namespace twinscan
