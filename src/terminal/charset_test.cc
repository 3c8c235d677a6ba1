/*
 * Checks how the bytes for each CP437 glyph are chosen: by a setting's name, by a codeset that
 * iconv may know, or by the locale the environment names. The glyph tests build a Charset by each
 * route and compare its table, byte by byte, with literal expectations or with another Charset
 * that should be identical. Codesets that a system's iconv may lack are probed first where a test
 * expects their own glyphs. The locale tests rewrite the process's environment, so their fixture
 * saves three variables before the test and restores them after it.
 */
#include "terminal/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "terminal/host_charset.h"

namespace twinscan {
namespace {

// Makes a string readable in a failure message: printable ASCII stays, any other byte becomes \x
// and two hex digits, and the quotes show leading or trailing blanks. Byte 0xE9 gives digits 0xE9
// >> 4 = 14, "E", and 0xE9 & 15 = 9, "9", so it prints as \xE9.
std::string Bytes(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte above 127 would be negative and index before the start of kHex.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    }
  }
  return '"' + shown + '"';
}

// Opens a conversion from UTF-8 to the codeset, the target being iconv_open's first argument, and
// closes it at once; nothing is converted.
bool IconvKnows(const char* codeset) {
  const iconv_t cd = ::iconv_open(codeset, "UTF-8");
  // iconv_open reports failure as (iconv_t)-1, not as null, hence the cast to an integer for the
  // comparison.
  if (reinterpret_cast<std::intptr_t>(cd) == -1) return false;
  ::iconv_close(cd);
  return true;
}

// Compares two whole tables. EXPECT rather than ASSERT lets one run list every byte that differs.
void ExpectSameGlyphs(const Charset& got, const Charset& want, const std::string& what) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(got.Glyph(byte), want.Glyph(byte)) << what << ", byte " << b;
  }
}

// Letter case is folded but the length must match too, so "utf-" fails as a mere prefix and a
// trailing blank or newline is refused. "utf8" is no setting either, although CharsetForCodeset
// takes it as a codeset.
TEST(CharsetNameTest, TheThreeNamesInAnyCase) {
  static const struct {
    const char* text;
    std::optional<CharsetName> name;
  } cases[] = {
      {"utf-8", CharsetName::kUtf8},  {"UTF-8", CharsetName::kUtf8},
      {"Utf-8", CharsetName::kUtf8},  {"cp437", CharsetName::kCp437},
      {"CP437", CharsetName::kCp437}, {"ascii", CharsetName::kAscii},
      {"ASCII", CharsetName::kAscii}, {"", std::nullopt},
      {"utf8", std::nullopt},         {"latin1", std::nullopt},
      {"cp 437", std::nullopt},       {" ascii", std::nullopt},
      {"ascii ", std::nullopt},       {"utf-8\n", std::nullopt},
      {"us-ascii", std::nullopt},     {"utf-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCharsetName(c.text), c.name) << Bytes(c.text);
}

// 0x24FF and 0x2580 lie just outside the box-drawing range 0x2500 to 0x257F, and 0x257F is its
// last member. A plain '-' gives nullopt because it is not a box-drawing code point, even though
// it is one of the answers.
TEST(CharsetTest, LinesLookAlikeInAscii) {
  static const struct {
    char32_t code_point;
    std::optional<char> look_alike;
  } cases[] = {
      {0x2500, '-'},          {0x2502, '|'},       {0x2550, '='},          {0x2551, '|'},
      {0x2554, '+'},          {0x255D, '+'},       {0x2560, '+'},          {0x253C, '+'},
      {0x256C, '+'},          {0x257F, '+'},       {0x24FF, std::nullopt}, {0x2580, std::nullopt},
      {0x2588, std::nullopt}, {'-', std::nullopt}, {0x00A0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineLookAlike(c.code_point), c.look_alike)
        << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

// Each CP437 glyph in each charset: the glyph where the charset has it,
// a look-alike of a line, a blank for a blank, else "?".
TEST(CharsetTest, GlyphsInEachCharset) {
  // An unknown codeset falls back to the ASCII table, so without this stop the Latin-1 column
  // would fail row by row: 0x82 would give "?" instead of \xE9.
  ASSERT_TRUE(IconvKnows("ISO-8859-1"));
  const Charset utf8;
  const Charset cp437 = Charset::Named(CharsetName::kCp437);
  const Charset ascii = Charset::Named(CharsetName::kAscii);
  const Charset latin1 = CharsetForCodeset("ISO-8859-1");
  static const struct {
    std::uint8_t byte;
    const char* utf8;
    const char* cp437;
    const char* ascii;
    const char* latin1;
  } cases[] = {
      {'A', "A", "A", "A", "A"},
      {'~', "~", "~", "~", "~"},
      {0x00, " ", " ", " ", " "},       // byte 0 shows blank
      {0x01, "\u263A", "?", "?", "?"},  // the control range never goes raw
      {0x07, "\u2022", "?", "?", "?"},
      {0x14, "\u00B6", "?", "?", "\xB6"},  // Latin-1 has the pilcrow
      {0x15, "\u00A7", "?", "?", "\xA7"},
      {0x1B, "\u2190", "?", "?", "?"},
      {0x7F, "\u2302", "?", "?", "?"},
      {0x82, "\u00E9", "\x82", "?", "\xE9"},
      {0x9B, "\u00A2", "\x9B", "?", "\xA2"},
      {0xB3, "\u2502", "\xB3", "|", "|"},
      {0xBA, "\u2551", "\xBA", "|", "|"},
      {0xC4, "\u2500", "\xC4", "-", "-"},
      {0xCD, "\u2550", "\xCD", "=", "="},
      {0xC9, "\u2554", "\xC9", "+", "+"},
      {0xBC, "\u255D", "\xBC", "+", "+"},
      {0xCC, "\u2560", "\xCC", "+", "+"},
      {0xC5, "\u253C", "\xC5", "+", "+"},
      {0xDB, "\u2588", "\xDB", "?", "?"},  // a block is no line
      {0xE1, "\u00DF", "\xE1", "?", "\xDF"},
      {0xE3, "\u03C0", "\xE3", "?", "?"},
      {0xF8, "\u00B0", "\xF8", "?", "\xB0"},
      {0xFA, "\u00B7", "\xFA", "?", "\xB7"},
      {0xFF, "\u00A0", "\xFF", " ", "\xA0"},  // the no-break space
  };
  // Byte 0x14 shows the difference between routes: CP437 would send 0x14 itself, which is below
  // 0x20 and so becomes "?", while Latin-1 sends the pilcrow's own byte, 0xB6. Byte 0xFF stays raw
  // in CP437, but in ASCII its code point 0xA0 is above 127 and is substituted by a blank.
  for (const auto& c : cases) {
    // As an int the byte is printed as a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(Bytes(utf8.Glyph(c.byte)), Bytes(c.utf8));
    EXPECT_EQ(Bytes(cp437.Glyph(c.byte)), Bytes(c.cp437));
    EXPECT_EQ(Bytes(ascii.Glyph(c.byte)), Bytes(c.ascii));
    EXPECT_EQ(Bytes(latin1.Glyph(c.byte)), Bytes(c.latin1));
  }
  ExpectSameGlyphs(Charset::Named(CharsetName::kUtf8), utf8, "utf-8 by name");
  EXPECT_EQ(ascii.Encode("\xC9\xCD\xBB Caf\x82 \xBA"), "+=+ Caf? |");
  EXPECT_EQ(utf8.Encode("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
}

// Outside UTF-8 a glyph is one byte, one column, and never a byte the
// terminal would act on; in ASCII also never above 127.
TEST(CharsetTest, OneSafeByteAGlyphOutsideUtf8) {
  // KOI8-R, EUC-JP and ISO-2022-JP need no probe here: if iconv lacks one, the ASCII fallback must
  // meet the same one-byte rule.
  const std::map<std::string, Charset> charsets = {
      {"cp437", Charset::Named(CharsetName::kCp437)},
      {"ascii", Charset::Named(CharsetName::kAscii)},
      {"ISO-8859-1", CharsetForCodeset("ISO-8859-1")},
      {"ANSI_X3.4-1968", CharsetForCodeset("ANSI_X3.4-1968")},
      {"KOI8-R", CharsetForCodeset("KOI8-R")},
      {"EUC-JP", CharsetForCodeset("EUC-JP")},
      {"ISO-2022-JP", CharsetForCodeset("ISO-2022-JP")},
      {"NO-SUCH-CODESET", CharsetForCodeset("NO-SUCH-CODESET")},
  };
  for (const auto& [name, charset] : charsets) {
    // The codesets whose tables must hold nothing but ASCII, the unknown one through its fallback.
    const bool ascii = name == "ascii" || name == "ANSI_X3.4-1968" || name == "NO-SUCH-CODESET";
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = charset.Glyph(static_cast<std::uint8_t>(b));
      // ASSERT, since glyph[0] below must not be read from an empty view.
      ASSERT_EQ(glyph.size(), 1u) << name << ", byte " << b << ": " << Bytes(glyph);
      const auto shown = static_cast<unsigned char>(glyph[0]);
      EXPECT_TRUE(shown >= 0x20 && shown != 0x7F) << name << ", byte " << b;
      if (ascii) {
        EXPECT_LT(shown, 0x80) << name << ", byte " << b;
      }
    }
  }
}

TEST(CharsetTest, TheLocalesCodesetThroughIconv) {
  // The C locale's codeset is ASCII: iconv's answer is our own table's.
  ExpectSameGlyphs(CharsetForCodeset("ANSI_X3.4-1968"), Charset::Named(CharsetName::kAscii),
                   "ANSI_X3.4-1968");
  ExpectSameGlyphs(CharsetForCodeset("NO-SUCH-CODESET"), Charset::Named(CharsetName::kAscii),
                   "a codeset iconv does not know");
  for (const char* name : {"UTF-8", "utf8", "utf-8"}) {
    ExpectSameGlyphs(CharsetForCodeset(name), Charset(), name);
  }
  // KOI8-R has the frame's double lines, as one byte each.
  if (IconvKnows("KOI8-R")) {
    const Charset koi8 = CharsetForCodeset("KOI8-R");
    EXPECT_EQ(Bytes(koi8.Encode("\xC9\xCD\xBB\xBA\xC8\xBC\xC4\xB3")),
              Bytes("\xA5\xA0\xA8\xA1\xAB\xAE\x80\x81"));
    // KOI8-R has no e acute and the glyph is no line, so it ends as "?".
    EXPECT_EQ(koi8.Glyph(0x82), "?");
  }
  // EUC-JP has the single lines in two bytes, two columns: they do not fit.
  if (IconvKnows("EUC-JP")) {
    const Charset euc = CharsetForCodeset("EUC-JP");
    // The blank after \xC9 also ends the escape: a hex escape takes every hex digit that follows,
    // so an "A" straight after it would be read as part of the number.
    EXPECT_EQ(euc.Encode("\xC4\xB3\xC9 A\x82"), "-|+ A?");
  }
}

// A setting overrides the codeset, and the codeset decides when there is none. The corner 0xC9
// tells UTF-8, raw CP437 and the "+" look-alike apart; Latin-1 has no such corner, so it gives "+"
// as ASCII does.
TEST(CharsetTest, WhatTheTerminalAndTheTextGet) {
  static const struct {
    std::optional<CharsetName> setting;
    const char* codeset;
    const char* terminal;  // the frame's corner there
  } cases[] = {
      {std::nullopt, "UTF-8", "\u2554"},
      {std::nullopt, "ANSI_X3.4-1968", "+"},
      {std::nullopt, "ISO-8859-1", "+"},
      {CharsetName::kCp437, "UTF-8", "\xC9"},
      {CharsetName::kAscii, "UTF-8", "+"},
      {CharsetName::kUtf8, "ANSI_X3.4-1968", "\u2554"},
      {CharsetName::kCp437, "ANSI_X3.4-1968", "\xC9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bytes(TerminalCharset(c.setting, c.codeset).Glyph(0xC9)), Bytes(c.terminal))
        << c.codeset;
  }
  // The text is UTF-8 whatever the locale, unless the setting says otherwise.
  EXPECT_EQ(TextCharset(std::nullopt).Glyph(0xC9), "\u2554");
  EXPECT_EQ(TextCharset(CharsetName::kUtf8).Glyph(0xC9), "\u2554");
  EXPECT_EQ(TextCharset(CharsetName::kCp437).Glyph(0xC9), "\xC9");
  EXPECT_EQ(TextCharset(CharsetName::kAscii).Glyph(0xC9), "+");
}

// The locale comes from the environment as setlocale() takes it: LC_ALL,
// then LC_CTYPE, then LANG.
class LocaleCodesetTest : public ::testing::Test {
 protected:
  // Unsets all three variables, so that the user's own locale cannot sway a case.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copied into a string, because getenv's pointer may not outlive a later change to the
      // environment.
      if (value != nullptr) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  // A name missing from saved_ was unset before the test and is unset again; one that was set but
  // empty is in the map and comes back empty.
  void TearDown() override {
    for (const char* name : kNames) {
      const auto it = saved_.find(name);
      if (it == saved_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, it->second.c_str(), 1);
      }
    }
  }
  // Asks by building a locale object, which leaves the process's current locale alone; the object
  // must be freed.
  static bool Installed(const char* locale) {
    const locale_t l = ::newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return false;
    ::freelocale(l);
    return true;
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::map<std::string, std::string> saved_;
};

TEST_F(LocaleCodesetTest, FromTheEnvironment) {
  // Without this locale, the rows that name it would test the rule for locales that are not
  // installed instead.
  if (!Installed("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  // A nullptr means the variable is unset, while "" means it is set but empty.
  static const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* codeset;
  } cases[] = {
      {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
      {"C", nullptr, nullptr, "ANSI_X3.4-1968"},
      {"POSIX", nullptr, nullptr, "ANSI_X3.4-1968"},
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},
      {nullptr, nullptr, "C.UTF-8", "UTF-8"},
      {nullptr, "C.UTF-8", "C", "UTF-8"},
      {nullptr, "C", "C.UTF-8", "ANSI_X3.4-1968"},
      {"C", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
      {"", "C.UTF-8", nullptr, "UTF-8"},  // an empty LC_ALL counts as unset
      // A locale that is not installed is UTF-8 when its name says so,
      // whatever the case; else the C locale, as setlocale() leaves it.
      {"xx_NOWHERE.UTF-8", nullptr, nullptr, "UTF-8"},
      {nullptr, "UTF-8", nullptr, "UTF-8"},  // what ssh from macOS sends
      {nullptr, nullptr, "xx_NOWHERE.utf8", "UTF-8"},
      {nullptr, "xx_NOWHERE.Utf-8@euro", nullptr, "UTF-8"},
      {"xx_NOWHERE.ISO-8859-1", nullptr, nullptr, "ANSI_X3.4-1968"},
      {"xx_NOWHERE", nullptr, nullptr, "ANSI_X3.4-1968"},
      {nullptr, nullptr, "xx_NOWHERE.UTF-16", "ANSI_X3.4-1968"},
      // The name is the one setlocale() took: the first that is set and
      // not empty.
      {"xx_NOWHERE", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
      {"xx_NOWHERE", "UTF-8", nullptr, "ANSI_X3.4-1968"},
      {"", "xx_NOWHERE.UTF-8", nullptr, "UTF-8"},
      {nullptr, "", "xx_NOWHERE.UTF-8", "UTF-8"},
      {nullptr, "xx_NOWHERE", "xx_NOWHERE.UTF-8", "ANSI_X3.4-1968"},
  };
  for (const auto& c : cases) {
    // Each row sets or unsets all three variables, so nothing carries over from the row before.
    // With LC_CTYPE=xx_NOWHERE and LANG=xx_NOWHERE.UTF-8, LC_CTYPE is the first one set; its name
    // does not say UTF-8, so the answer is ASCII and LANG has no say.
    const std::pair<const char*, const char*> settings[] = {
        {"LC_ALL", c.lc_all}, {"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}};
    std::string what;
    for (const auto& [name, value] : settings) {
      if (value == nullptr) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value, 1);
        what += std::string(name) + "=" + value + " ";
      }
    }
    EXPECT_EQ(LocaleCodeset(), c.codeset) << what;
  }
}

}  // namespace
}  // namespace twinscan
