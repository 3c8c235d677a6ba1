/*
 * Checks the keys that KeyOf takes from a record's name, how those keys order, and the evidence
 * PairEvidence finds between two records. Tables pin chosen inputs to expected results, one table
 * for each key mode and one for evidence. Property tests then hold smart and fixed keys against
 * NeighboursMatch, the pair rule, over random names and over an exhaustive set of short ones, so
 * that grouping by key and pairing neighbours must give the same answer. Release keys have no pair
 * rule to compare with and are held to invariants instead. Records come from Rec, except where a
 * case needs a short, blank or oddly laid out one.
 */
#include "report/match_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "run/file_record.h"
#include "run/run_state.h"
#include "run/run_testing.h"

namespace twinscan {
namespace {

// Blank in every column, so KeyOf returns no key before it looks at the mode. Rec("") is
// different: its name is blank but other columns are filled, and fixed and smart modes do give it
// a key of blanks.
const std::string kBlankRecord(file_record::kLength, ' ');

// The key's text, or "-" for a record that joins no group.
std::string Shown(const MatchKey& key) {
  // The text of an invalid key is empty, which would read poorly in a failure. "-" cannot be
  // mistaken for a real key, since the shortest valid one has two characters.
  return key.valid() ? std::string(key.text()) : std::string("-");
}

// Kept apart from the folding inside KeyOf, so that the fold-case property compares two separate
// implementations. Only a to z change; a byte such as \x82 stays as it is, as it must in a key.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One row of the release table; `what` is printed on failure to tell which row it was.
struct KeyCase {
  const char* what;
  std::string record;
  const char* key;  // "-": no key
};

// Each group of rows reaches one branch of ReleaseKey. SCANV86B loses its B because two digits
// precede it, then 86, which leaves the stem SCANV; the V goes too because the stem is longer than
// three, giving SCAN. NAV30 has a stem of exactly three, so its V stays. WOLF3D keeps its D, as
// only one digit stands before it, and then has no trailing digits to lose. The .PROFILE row is
// written out in full because Rec would split that name at its first dot.
TEST(ReleaseKeyTest, Table) {
  const KeyCase cases[] = {
      // Releases: trailing digits, and a release letter after two or more.
      {"digits", Rec("PKZ110.EXE"), "PKZ"},
      {"digits and a release letter", Rec("PKZ193A.EXE"), "PKZ"},
      {"another release letter", Rec("PKZ204G.EXE"), "PKZ"},
      {"two digits then a letter", Rec("LIST77A.ZIP"), "LIST"},
      {"a date as the version", Rec("GSZ0426.ZIP"), "GSZ"},
      {"a long stem", Rec("UNZIP51.ZIP"), "UNZIP"},
      {"one digit", Rec("JPEG4.ZIP"), "JPEG"},
      {"a four-digit version", Rec("DOOM1666.ZIP"), "DOOM"},
      // Digits that belong to a title.
      {"a title digit before a letter", Rec("WOLF3D.ZIP"), "WOLF3D"},
      {"the same title with a version", Rec("WOLF3D14.ZIP"), "WOLF3D"},
      {"a leading digit", Rec("4DOS.ZIP"), "4DOS"},
      {"a leading digit and a release", Rec("4DOS50A.ZIP"), "4DOS"},
      {"a digit inside the title", Rec("GIF2BMP.ZIP"), "GIF2BMP"},
      {"another program with that start", Rec("GIF2PCX.ZIP"), "GIF2PCX"},
      {"that program's second release", Rec("GIF2PCX2.ZIP"), "GIF2PCX"},
      {"one digit before a letter is a title", Rec("KEEN4E.ZIP"), "KEEN4E"},
      {"digits and letters mixed", Rec("A1B2C3.ZIP"), "A1B2C"},
      {"two letters after the digits stay", Rec("ARJ241SW.ZIP"), "ARJ241SW"},
      // Separators.
      {"an underscore between the digits", Rec("DOOM1_2.ZIP"), "DOOM"},
      {"an underscore before the digit", Rec("DOOM_2.ZIP"), "DOOM"},
      {"a hyphen before the digits", Rec("DOOM-12.ZIP"), "DOOM"},
      {"separators inside a title go", Rec("WC-MENU.ZIP"), "WCMENU"},
      {"the release letter after a separated version", Rec("DOOM1_9S.ZIP"), "DOOM"},
      {"a trailing separator", Rec("TELIX_.ZIP"), "TELIX"},
      {"separators alone", Rec("_-_.ZIP"), "-"},
      // A V before the version digits marks the version.
      {"a V before the digits", Rec("SCANV95.ZIP"), "SCAN"},
      {"a V, the digits and a release letter", Rec("SCANV86B.ZIP"), "SCAN"},
      {"a V after a digit", Rec("X00V124.ZIP"), "X00"},
      {"a V that would leave two characters stays", Rec("NAV30.ZIP"), "NAV"},
      {"a V without digits after it stays", Rec("KEV.ZIP"), "KEV"},
      {"a V of the title before a title digit stays", Rec("DEV2X.ZIP"), "DEV2X"},
      // Short stems keep the first digits of their version, up to three
      // characters; a name of digits is taken whole; a key shorter than
      // three joins no group.
      {"a two-letter stem keeps a digit", Rec("PK361.EXE"), "PK3"},
      {"the same program's other release", Rec("PK36.EXE"), "PK3"},
      {"a two-letter stem without its release letter", Rec("TW2002B.ZIP"), "TW2"},
      {"a separator in a short name", Rec("FP-207.ZIP"), "FP2"},
      {"a short stem's V stays", Rec("XV12.ZIP"), "XV1"},
      {"a one-letter stem keeps two digits", Rec("A1234.ZIP"), "A12"},
      {"a one-letter stem with too few digits", Rec("X1.ZIP"), "-"},
      {"digits alone", Rec("1993.ZIP"), "1993"},
      {"digits alone with a release letter", Rec("1993A.ZIP"), "1993"},
      {"two digits alone are too short", Rec("12.ZIP"), "-"},
      {"a two-letter name", Rec("AB.ZIP"), "-"},
      {"a three-letter name", Rec("ABC.ZIP"), "ABC"},
      {"three letters with digits", Rec("ARC602.EXE"), "ARC"},
      // Case-blind, and the extension never counts.
      {"lower case", Rec("pkz204g.exe"), "PKZ"},
      {"mixed case", Rec("Wolf3d14.zip"), "WOLF3D"},
      {"lower case with a separator", Rec("doom1_2.zip"), "DOOM"},
      {"no extension", Rec("PKZ204G"), "PKZ"},
      {"another extension", Rec("PKZ204G.ARJ"), "PKZ"},
      {"a digit extension", Rec("NODELIST.123"), "NODELIST"},
      {"code page 437 bytes stay",
       Rec("CAF\x82"
           "12.TXT"),
       "CAF\x82"},
      {"a name that starts with its dot", ".PROFILE.   04/15/93  12,345    1", ".PROFILE"},
      {"an all-blank record", kBlankRecord, "-"},
      {"a short record", "LHA255B", "LHA"},
  };
  for (const auto& c : cases) {
    // Release keys are upper-cased whatever the flag says, so both calls must give the same text.
    EXPECT_EQ(Shown(KeyOf(c.record, KeyMode::Releases(), false)), c.key) << c.what;
    EXPECT_EQ(Shown(KeyOf(c.record, KeyMode::Releases(), true)), c.key) << c.what << ", folded";
  }
}

// Lengths 2 to 8 are taken from the padded name text, so AB at length 4 is "AB" and two blanks,
// and PKZ204G at length 8 ends in a blank. Lengths 1 and 9 lie just outside the range on either
// side and must give no key, not a clamped one.
TEST(FixedKeyTest, Table) {
  static const struct {
    const char* what;
    std::string record;
    std::uint8_t length;
    bool fold_case;
    const char* key;
  } cases[] = {
      {"two characters", Rec("PKZ204G.EXE"), 2, false, "PK"},
      {"five characters", Rec("PKZ204G.EXE"), 5, false, "PKZ20"},
      {"the whole base", Rec("PKZ204G.EXE"), 8, false, "PKZ204G "},
      {"the padding counts", Rec("AB.ZIP"), 4, false, "AB  "},
      {"case as stored", Rec("wcMenu.zip"), 6, false, "wcMenu"},
      {"case folded", Rec("wcMenu.zip"), 6, true, "WCMENU"},
      {"only letters fold", Rec("a-1_\x82.zip"), 5, true, "A-1_\x82"},
      {"a short record reads blanks", "AB", 4, false, "AB  "},
      {"one is too short", Rec("PKZ204G.EXE"), 1, false, "-"},
      {"nine is past the base", Rec("PKZ204G.EXE"), 9, false, "-"},
      {"an all-blank record", kBlankRecord, 4, false, "-"},
      {"a blank name with other columns", Rec(""), 3, false, "   "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(KeyOf(c.record, KeyMode::Fixed(c.length), c.fold_case)), c.key) << c.what;
  }
}

// The run is counted from character 2. FOO2 stops at the digit and gives FOO; FOO alone runs
// through its padding, since blanks belong to the run, and stops at the dot with all eight
// characters. So FOO and FOO2 do not share a group. A1 stops at once, which leaves one character
// and no key. In the row without a dot at character 9 the run passes the base, and that gives no
// key either.
TEST(SmartKeyTest, Table) {
  static const struct {
    const char* what;
    std::string record;
    bool fold_case;
    const char* key;
  } cases[] = {
      {"the run ends at a digit", Rec("FOO2.ZIP"), false, "FOO"},
      {"the run reaches the dot", Rec("FOO.ZIP"), false, "FOO     "},
      {"a whole base of capitals", Rec("ABCDEFGH.ZIP"), false, "ABCDEFGH"},
      {"character 1 is not examined", Rec("4DOS.ZIP"), false, "4DOS    "},
      {"a version", Rec("PKZ204G.EXE"), false, "PKZ"},
      {"a hyphen ends the run", Rec("PK-1.ZIP"), false, "PK"},
      {"the run ends at character 2", Rec("A1.ZIP"), false, "-"},
      {"lower case ends the run", Rec("FOOb.ZIP"), false, "FOO"},
      {"lower case at character 2", Rec("Foo1.ZIP"), false, "-"},
      {"folded, lower case counts as capitals", Rec("Foo1.ZIP"), true, "FOO"},
      {"folded, the run goes on", Rec("FOOb.ZIP"), true, "FOOB    "},
      {"folded, a digit still ends it", Rec("wcmenu2.zip"), true, "WCMENU"},
      {"the first character is folded too", Rec("x-1.zip"), true, "-"},
      {"the first character is folded too, with a run", Rec("xy1.zip"), true, "XY"},
      {"a code page 437 letter ends the run", Rec("CAF\x82.TXT"), false, "CAF"},
      {"no dot at character 9: the run goes past the base", "ABCDEFGH IJK1" + std::string(20, ' '),
       false, "-"},
      {"an all-blank record", kBlankRecord, false, "-"},
      {"a blank name with other columns", Rec(""), false, "        "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(KeyOf(c.record, KeyMode::Smart(), c.fold_case)), c.key) << c.what;
  }
}

// Names over characters that reach every branch of the rules: capitals,
// blank, digits, lower case, the separators, the dot and a byte of code
// page 437.
const std::string kNameAlphabet = "ABZ 019az-_.\x82";

// Draws a base of 0 to `max_base` characters, a dot and an extension of 0 to 3. An empty base is
// wanted too, as it makes a blank name that still has a key in smart and fixed modes.
std::string RandomName(std::mt19937& random, std::size_t max_base) {
  std::uniform_int_distribution<std::size_t> base_length(0, max_base);
  std::uniform_int_distribution<std::size_t> extension_length(0, 3);
  std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
  std::string name;
  for (std::size_t i = base_length(random); i > 0; --i) name += kNameAlphabet[pick(random)];
  // Rec splits at the first dot, so the base holds none.
  std::replace(name.begin(), name.end(), '.', 'B');
  // Added only after the replacement, so it is sure to be the first dot of the name. The extension
  // drawn next may hold dots of its own. Callers rely on this when they cut the base off at the
  // first dot.
  name += '.';
  for (std::size_t i = extension_length(random); i > 0; --i) name += kNameAlphabet[pick(random)];
  return name;
}

// `name` with its characters from `at` on drawn afresh: a neighbour that
// agrees for a while, as matching names do.
std::string Variant(std::mt19937& random, const std::string& name) {
  // Both ends are possible: 0 keeps nothing of `name`, and its full size keeps all of it.
  std::uniform_int_distribution<std::size_t> at(0, name.size());
  std::string other = name.substr(0, at(random));
  // The kept part may include the dot of `name`, which would end the new base too early; the tail
  // brings its own. Once eight or more characters are kept, the base stays the same and only the
  // extension is new.
  other.erase(std::remove(other.begin(), other.end(), '.'), other.end());
  const std::string tail = RandomName(random, 8);
  // Rec cuts a base longer than 8.
  return other + tail;
}

// The pair rule pairs two records exactly where their keys are equal and
// valid: for SmartMode and each fixed length, over names drawn at random
// and their variants.
TEST(MatchKeyPropertyTest, KeysAgreeWithThePairRule) {
  // A fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(20231023);
  int smart_pairs = 0;
  for (int round = 0; round < 200000; ++round) {
    const std::string a = Rec(RandomName(random, 8));
    // Even rounds take a name that departs from `a` somewhere, odd rounds repeat the name of `a`.
    // Two independent names would seldom match, and the test would then say little about pairs
    // that do.
    const std::string b = Rec(round % 2 == 0 ? Variant(random, a.substr(0, 12)) : a.substr(0, 12));
    RunState smart;
    smart.SmartMode = true;
    const bool paired = NeighboursMatch(smart, a, b);
    smart_pairs += paired ? 1 : 0;
    const MatchKey key_a = KeyOf(a, KeyMode::Smart(), false);
    const MatchKey key_b = KeyOf(b, KeyMode::Smart(), false);
    // Validity has to be asked for separately: two records without a key have equal keys, yet the
    // pair rule does not pair them. Asking it of `key_a` is enough, because equality compares the
    // lengths as well.
    ASSERT_EQ(paired, key_a.valid() && key_a == key_b) << "\"" << a << "\" \"" << b << "\"";
    // Covers every length that gives a fixed key; each round checks all seven against the same two
    // records.
    for (std::uint8_t n = 2; n <= 8; ++n) {
      RunState fixed;
      fixed.MatchLength = n;
      const MatchKey fixed_a = KeyOf(a, KeyMode::Fixed(n), false);
      ASSERT_EQ(NeighboursMatch(fixed, a, b),
                fixed_a.valid() && fixed_a == KeyOf(b, KeyMode::Fixed(n), false))
          << n << " \"" << a << "\" \"" << b << "\"";
    }
  }
  // The draw reaches both answers often.
  EXPECT_GT(smart_pairs, 20000);
  // With 200000 rounds, this demands more than 20000 that do not pair, so a rule that nearly
  // always says yes cannot pass unnoticed.
  EXPECT_LT(smart_pairs, 180000);
}

// Every pair of short names over a small alphabet, both ways round.
TEST(MatchKeyPropertyTest, SmartKeysAgreeWithThePairRuleOnEveryShortName) {
  // The capital and the blank carry a smart run on, while the digit and the lower-case letter end
  // it.
  const std::string alphabet = "A 1a";
  std::vector<std::string> records;
  std::vector<std::string> bases = {""};
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& base : bases) {
      // `bases` holds every length made so far, so only the names one character shorter are
      // extended; otherwise shorter ones would be extended again and repeated.
      if (base.size() + 1 != length) continue;
      for (const char c : alphabet) longer.push_back(base + c);
    }
    // Appended after the inner loop, since growing `bases` while it is being iterated would
    // invalidate the loop's iterators.
    bases.insert(bases.end(), longer.begin(), longer.end());
  }
  for (const std::string& base : bases) records.push_back(Rec(base + ".ZIP"));
  // The empty base, then 4, 16, 64 and 256 names of one to four characters: 341 records, so 116281
  // ordered pairs below.
  ASSERT_EQ(records.size(), 1u + 4 + 16 + 64 + 256);
  for (const std::string& a : records) {
    const MatchKey key_a = KeyOf(a, KeyMode::Smart(), false);
    for (const std::string& b : records) {
      RunState smart;
      smart.SmartMode = true;
      // "A 1" and "A 1a" both stop at the digit and share the key "A" with one blank, so they must
      // pair. "A1" has no key and must not pair even with itself.
      ASSERT_EQ(NeighboursMatch(smart, a, b),
                key_a.valid() && key_a == KeyOf(b, KeyMode::Smart(), false))
          << "\"" << a << "\" \"" << b << "\"";
    }
  }
}

// Fold-case is the key of the upper-cased name; the release key is
// case-blind anyway, never longer than the base with its separators left
// out, a start of it, and blind to the extension.
TEST(MatchKeyPropertyTest, FoldingAndTheReleaseKeysInvariants) {
  std::mt19937 random(7);
  for (int round = 0; round < 100000; ++round) {
    const std::string name = RandomName(random, 8);
    const std::string record = Rec(name);
    const std::string upper = Rec(Upper(name));
    // Fixed(8) takes in the whole base, so a letter left unfolded anywhere in it would show. The
    // left side folds inside KeyOf, the right side gets a name already in capitals.
    for (const KeyMode mode : {KeyMode::Smart(), KeyMode::Fixed(3), KeyMode::Fixed(8)}) {
      ASSERT_EQ(KeyOf(record, mode, true), KeyOf(upper, mode, false)) << name;
    }
    const MatchKey release = KeyOf(record, KeyMode::Releases(), false);
    ASSERT_EQ(release, KeyOf(upper, KeyMode::Releases(), false)) << name;
    // Puts another extension on the same base; RandomName always writes a dot, so the search for
    // it succeeds.
    ASSERT_EQ(release,
              KeyOf(Rec(name.substr(0, name.find('.')) + ".QQ"), KeyMode::Releases(), false))
        << name;
    // Having no key is a proper result for a short name, and the invariants below speak of valid
    // keys alone.
    if (!release.valid()) continue;
    ASSERT_GE(release.length, 3) << name;
    // Rebuilds what the key is cut from. The base's padding may stay at the end, as only the start
    // is compared. For A-1_9B this is A19B and padding, and the key A19 is a start of it.
    std::string plain = Upper(record.substr(0, file_record::kBaseWidth));
    plain.erase(
        std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '_' || c == '-'; }),
        plain.end());
    ASSERT_TRUE(plain.starts_with(release.text())) << name;
  }
}

TEST(MatchKeyTest, OrdersAsTheTextsDoByteByByte) {
  // Chosen to disagree under a wrong order: texts that begin other texts, a trailing blank against
  // nothing, a control character, lower case, and a byte above 127. All are distinct, so the
  // sorted order is unique.
  const std::vector<std::string> names = {"PKZ",  "PKZ204G", "PK", "pkz",      "P\x82Z", "PKZ ",
                                          "4DOS", "ARJ",     "AR", "ZZZZZZZZ", "A\x01",  "A"};
  std::vector<MatchKey> keys;
  for (const std::string& name : names) {
    // Filled by hand because KeyOf never yields some of these, such as the one-character "A". The
    // bytes start as NULs, which packed() needs after the text, and no name may exceed the eight
    // bytes of the key.
    MatchKey key;
    name.copy(key.bytes.data(), name.size());
    key.length = static_cast<std::uint8_t>(name.size());
    keys.push_back(key);
  }
  std::vector<std::string> texts = names;
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    // Compares as unsigned char because plain char may be signed: \x82 would then be negative and
    // put "P\x82Z" before "PK", where the packed numbers put it after "PKZ204G".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> sorted;
  for (const MatchKey& key : keys) sorted.emplace_back(key.text());
  EXPECT_EQ(sorted, texts);
  // A key and the same text with a NUL after it differ by length alone.
  MatchKey with_nul = KeyOf(Rec("PKZ204G"), KeyMode::Releases(), false);
  // Takes the first NUL after PKZ into the text. The packed numbers stay equal, so the order falls
  // to the lengths, 3 before 4.
  with_nul.length = 4;
  EXPECT_LT(KeyOf(Rec("PKZ204G"), KeyMode::Releases(), false), with_nul);
  EXPECT_EQ(KeyOf(Rec("PKZ110"), KeyMode::Releases(), false),
            KeyOf(Rec("PKZ204G"), KeyMode::Releases(), false));
  // No key sorts before every key and equals any other that is none.
  EXPECT_LT(MatchKey{}, KeyOf(Rec("A\x01"), KeyMode::Fixed(2), false));
  // One record is blank and the other's run is too short, but both give the same empty key.
  // Grouping by equality alone would therefore join them, which is why valid() must be asked
  // first.
  EXPECT_EQ(KeyOf(kBlankRecord, KeyMode::Smart(), false),
            KeyOf(Rec("A1"), KeyMode::Smart(), false));
}

// The sizes are passed beside the records and are the only ones compared: both BIG.ISO rows show
// 120564K, yet one byte of difference makes them versions. The same full name with another size is
// a version at once and never a format, since the base is compared only after the full names
// differ.
TEST(PairEvidenceTest, Table) {
  static const struct {
    const char* what;
    std::string a;
    std::int64_t a_size;
    std::string b;
    std::int64_t b_size;
    bool fold_case;
    Evidence evidence;
  } cases[] = {
      {"the same name and size in two areas", Rec("PKZ204G.EXE", "02/01/93", "202,574", 1), 202574,
       Rec("PKZ204G.EXE", "03/09/93", "202,574", 12), 202574, false, Evidence::kCopy},
      {"the same name, another size", Rec("PKZ204G.EXE"), 202574, Rec("PKZ204G.EXE"), 202575, false,
       Evidence::kVersion},
      {"sizes that one rounded column hides", Rec("BIG.ISO", "04/15/93", "120564K"), 123456789,
       Rec("BIG.ISO", "04/15/93", "120564K"), 123456790, false, Evidence::kVersion},
      {"the same base, another extension", Rec("PKZ204G.EXE"), 202574, Rec("PKZ204G.ZIP"), 198431,
       false, Evidence::kFormat},
      {"another extension of the same size", Rec("PKZ204G.EXE"), 5, Rec("PKZ204G.ZIP"), 5, false,
       Evidence::kFormat},
      {"no extension against one", Rec("README"), 5, Rec("README.TXT"), 5, false,
       Evidence::kFormat},
      {"another base", Rec("PKZ204G.EXE"), 202574, Rec("PKZ204C.EXE"), 202574, false,
       Evidence::kVersion},
      {"case as stored: another name", Rec("wcmenu.zip"), 100, Rec("WCMENU.ZIP"), 100, false,
       Evidence::kVersion},
      {"folded: a copy", Rec("wcmenu.zip"), 100, Rec("WCMENU.ZIP"), 100, true, Evidence::kCopy},
      {"folded: a format", Rec("wcmenu.zip"), 100, Rec("WCMENU.ARJ"), 90, true, Evidence::kFormat},
      {"the date and area do not count", Rec("A.ZIP", "01/01/90", "1", 3), 1,
       Rec("A.ZIP", "12/31/99", "1", 4), 1, false, Evidence::kCopy},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairEvidence(c.a, c.a_size, c.b, c.b_size, c.fold_case), c.evidence) << c.what;
    // Evidence must not depend on which record comes first, so each row is also checked with the
    // two swapped.
    EXPECT_EQ(PairEvidence(c.b, c.b_size, c.a, c.a_size, c.fold_case), c.evidence)
        << c.what << ", the other way round";
  }
}

TEST(PairEvidenceTest, WordsAndStrength) {
  EXPECT_EQ(EvidenceWord(Evidence::kCopy), "copy");
  EXPECT_EQ(EvidenceWord(Evidence::kFormat), "format");
  EXPECT_EQ(EvidenceWord(Evidence::kVersion), "version");
  // A record's evidence over its group is the strongest of its pairs'.
  EXPECT_EQ(std::min({Evidence::kVersion, Evidence::kCopy, Evidence::kFormat}), Evidence::kCopy);
  // The enumerators run from strongest to weakest, so std::min picks the stronger. Reordering them
  // would change what a group reports without any compile error.
  EXPECT_EQ(std::min(Evidence::kVersion, Evidence::kFormat), Evidence::kFormat);
}

}  // namespace
}  // namespace twinscan
