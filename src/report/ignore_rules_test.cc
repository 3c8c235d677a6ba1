/*
 * Pins down how an ignore file's text becomes rules and how those rules then judge catalogue
 * records, through gtest tables of inputs and expected results. Text goes through
 * ParseIgnoreRules, or ReadIgnoreFile over an in-memory host, and the resulting IgnoreRules is
 * asked about fixed-column records, mostly built by Rec. LeftOut and PairAllowed change the use
 * counts they keep, so expected counts depend on the calls made earlier on the same object.
 * MayLeaveOut is a quick test made ahead of LeftOut: it may pass a record that no rule matches,
 * but must not stop one that a rule does. Parsers are also held to leaving their output untouched
 * when they refuse the input.
 */
#include "report/ignore_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "dos/dos_testing.h"
#include "hostfs/memory_fs.h"
#include "run/run_testing.h"

namespace twinscan {
namespace {

using Kind = IgnoreRules::Kind;

// The check inside is an EXPECT, so a text that does not parse fails the test but still returns
// rules, and the caller runs on with them. Callers that index into the result therefore check
// RuleCount first or use a text known to hold enough rules.
IgnoreRules Parsed(const std::string& text) {
  IgnoreRules rules;
  IgnoreFileError error;
  EXPECT_TRUE(ParseIgnoreRules(text, rules, error))
      << text << "\nline " << error.line << ": " << error.reason;
  return rules;
}

// Ranges that overlap or merely touch become one: 1-10,11-20 gives 1-20, while 1-10,12-20 stays
// apart because 11 is in neither. Blanks and tabs around numbers, dashes and commas are dropped,
// and leading zeros are accepted here, unlike in a record's area column.
TEST(AreaListTest, ValidListsAreSortedAndMerged) {
  static const struct {
    const char* text;
    const char* areas;
  } cases[] = {
      {"1-20,40,90-99", "1-20,40,90-99"},
      {"40", "40"},
      {"90-99,40,1-20", "1-20,40,90-99"},
      {"5,3,4", "3-5"},
      {"1-10,5-20", "1-20"},
      {"1-10,11-20", "1-20"},
      {"1-10,12-20", "1-10,12-20"},
      {"3-7,4-5", "3-7"},
      {"7,7,7", "7"},
      {" 1 - 20 , 40 ", "1-20,40"},
      {"\t1,\t2\t", "1-2"},
      {"007", "7"},
      {"65535", "65535"},
      {"1-65535", "1-65535"},
      {"65534-65535,1", "1,65534-65535"},
  };
  for (const auto& c : cases) {
    AreaSet areas;
    std::string reason;
    ASSERT_TRUE(ParseAreaList(c.text, areas, reason)) << c.text << ": " << reason;
    EXPECT_EQ(areas.Text(), c.areas) << c.text;
    // The text it gives back reads as the same set.
    AreaSet again;
    // Reading the canonical text back guards the output format as well as the merge, since Text()
    // is only useful if ParseAreaList accepts what it writes.
    ASSERT_TRUE(ParseAreaList(areas.Text(), again, reason));
    EXPECT_EQ(again.Ranges(), areas.Ranges()) << c.text;
  }
}

// Where an item breaks two rules, the table fixes which one is told: 5-0 is reported for its area
// 0, not for running backwards, and "1-,2" for its comma, not for the missing end. Numbers are
// quoted as written, so twenty nines, too large even for 64 bits, must be refused without first
// wrapping into a valid value.
TEST(AreaListTest, MalformedListsSayWhy) {
  static const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no areas in the list (as 1-20,40,90-99)"},
      {"  \t", "no areas in the list (as 1-20,40,90-99)"},
      {"1,,2", "an empty item in the area list (two commas, or one at an end)"},
      {"1,", "an empty item in the area list (two commas, or one at an end)"},
      {",1", "an empty item in the area list (two commas, or one at an end)"},
      {"1, ,2", "an empty item in the area list (two commas, or one at an end)"},
      {"0", "area 0 is not an area (1 to 65535)"},
      {"0-5", "area 0 is not an area (1 to 65535)"},
      {"5-0", "area 0 is not an area (1 to 65535)"},
      {"65536", "area 65536 is not an area (1 to 65535)"},
      {"1-70000", "area 70000 is not an area (1 to 65535)"},
      {"99999999999999999999", "area 99999999999999999999 is not an area (1 to 65535)"},
      {"000", "area 000 is not an area (1 to 65535)"},
      {"20-1", "20-1 runs backwards (write 1-20)"},
      {"99 - 90", "99 - 90 runs backwards (write 90-99)"},
      {"1x", "'x' cannot stand in an area list (as 1-20,40,90-99)"},
      {"1 2", "'2' cannot stand in an area list (as 1-20,40,90-99)"},
      {"1;2", "';' cannot stand in an area list (as 1-20,40,90-99)"},
      {"1-2-3", "'-' cannot stand in an area list (as 1-20,40,90-99)"},
      {"-5", "'-' cannot stand in an area list (as 1-20,40,90-99)"},
      {"+5", "'+' cannot stand in an area list (as 1-20,40,90-99)"},
      {"a", "'a' cannot stand in an area list (as 1-20,40,90-99)"},
      {"1-", "a range without its end (as 90-99)"},
      {"1-,2", "',' cannot stand in an area list (as 1-20,40,90-99)"},
      {"4\x1b", "'\\x1b' cannot stand in an area list (as 1-20,40,90-99)"},
  };
  for (const auto& c : cases) {
    // The set starts with area 3 in it so that a parser that cleared or partly filled its output
    // before failing would show. With "1,,2", for example, a set already holding 1 would no longer
    // read "3".
    AreaSet areas(std::vector<AreaRange>{{3, 3}});
    std::string reason;
    EXPECT_FALSE(ParseAreaList(c.text, areas, reason)) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
    EXPECT_EQ(areas.Text(), "3") << "a refused list leaves the set as it was: " << c.text;
  }
}

// The ranges are handed over out of order, so lookup cannot rely on the caller having sorted them.
// The areas asked for sit on each range's ends and just outside them, and 65535 is the largest
// 16-bit value, where an end held as "last plus one" in 16 bits would wrap to 0.
TEST(AreaSetTest, ContainsItsRangesAndNothingElse) {
  const AreaSet areas(std::vector<AreaRange>{{90, 99}, {1, 20}, {40, 40}, {65535, 65535}});
  static const struct {
    std::uint16_t area;
    bool in;
  } cases[] = {{0, false}, {1, true},    {20, true},     {21, false},  {39, false},
               {40, true}, {41, false},  {89, false},    {90, true},   {95, true},
               {99, true}, {100, false}, {65534, false}, {65535, true}};
  for (const auto& c : cases) EXPECT_EQ(areas.Contains(c.area), c.in) << c.area;
  EXPECT_FALSE(AreaSet().Contains(1));
  EXPECT_TRUE(AreaSet().Empty());
}

// The area stands right-aligned in the five columns from 28 to 32, and 0 is the answer for a
// column that holds none. Only blanks followed by digits without a leading zero count: "   12" is
// 12, but "00040", "1    " and "  4 2" are 0, and so is 65536, which is one past the range. Text
// after column 32 is not read.
TEST(RecordColumnsTest, AreaOfARecord) {
  // The odd bytes sit close to digits: '/' and ':' are the neighbours of '0' and '9' in ASCII, and
  // 0xb9 is '9' with its top bit set, so a loose digit test would accept them. The NUL case passes
  // its length because a C string would end at the NUL, and its literal is split so that "\0" and
  // "12" are not read as one octal escape.
  static const struct {
    std::string record;
    std::uint16_t area;
  } cases[] = {
      {Rec("A.ZIP", "04/15/93", "1", 1), 1},
      {Rec("A.ZIP", "04/15/93", "1", 40), 40},
      {Rec("A.ZIP", "04/15/93", "1", 32760), 32760},
      {Rec("A.ZIP", "04/15/93", "1", 65535), 65535},
      {std::string(28, ' ') + "99999", 0},
      {std::string(28, ' ') + "     ", 0},
      {std::string(28, ' ') + "  4 2", 0},
      {std::string(28, ' ') + "  4x ", 0},
      {std::string(28, ' ') + "   12", 12},
      {std::string(28, ' ') + "12345", 12345},
      {std::string(28, ' ') + "65536", 0},
      {std::string(28, ' ') + "00040", 0},
      {std::string(28, ' ') + "  012", 0},
      {std::string(28, ' ') + " 1002", 1002},
      {std::string(28, ' ') + "    0", 0},
      {std::string(28, ' ') + "  10", 10},
      {std::string(28, ' ') + "  01", 0},
      {std::string(28, ' ') + "00000", 0},
      {std::string(28, ' ') + "1    ", 0},
      {std::string(28, ' ') + " 1 2 ", 0},
      {std::string(28, ' ') + "  -1 ", 0},
      {std::string(28, ' ') + "   -1", 0},
      {std::string(28, ' ') + "  \t12", 0},
      {std::string(28, ' ') + "  :12", 0},
      {std::string(28, ' ') + "  /12", 0},
      {std::string(28, ' ') + std::string("  \0"
                                          "12",
                                          5),
       0},
      {std::string(28, ' ') + "  \xb9"
                              "12",
       0},
      {std::string(28, ' ') + "  1\xb9"
                              "2",
       0},
      {std::string(28, ' ') + "    9" + "trailing", 9},
      // A text cut short keeps the columns it has.
      {std::string(28, ' ') + "  7", 7},
      {"SHORT", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordArea(c.record), c.area) << c.record;
}

// The base comes from columns 0 to 7 and the extension from 9 to 11, each without its trailing
// blanks; blanks inside, as in MY FILE, stay. The dot is written because an extension is there,
// not because column 8 holds one: "NAME     TX" gives NAME.TX, while ".PROFILE." with a blank
// extension gives .PROFILE. Only ASCII letters are upper-cased, so the byte 0x82 passes through
// unchanged.
TEST(RecordColumnsTest, NameAsDosWritesItUpperCased) {
  static const struct {
    std::string record;
    const char* name;
    bool has_extension;
  } cases[] = {
      {Rec("README"), "README", false},
      {Rec("README.TXT"), "README.TXT", true},
      {Rec("readme.txt"), "README.TXT", true},
      {Rec("PKZ204G.EXE"), "PKZ204G.EXE", true},
      {Rec("ABCDEFGH.XYZ"), "ABCDEFGH.XYZ", true},
      {Rec("A.B"), "A.B", true},
      {Rec("MY FILE.TXT"), "MY FILE.TXT", true},
      {Rec("caf\x82.txt"), "CAF\x82.TXT", true},
      {".PROFILE.   04/15/93  12,345    1", ".PROFILE", false},
      {"        .EXT04/15/93  12,345    1", ".EXT", true},
      {std::string(33, ' '), "", false},
      {"NAME", "NAME", false},
      {"NAME     TX", "NAME.TX", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const RecordName name = NameOfRecord(c.record);
    EXPECT_EQ(name.text(), c.name) << c.record;
    EXPECT_EQ(name.has_extension, c.has_extension) << c.record;
  }
}

// Keywords are read in any case, and names are stored upper-cased with runs of stars folded, so
// **X***.* is kept as *X*.*. LineOf keeps the user's own spelling, less outer blanks and the
// comment. A '#' opens a comment only at the start or after a blank, which is why A#1.ZIP is a
// whole name.
TEST(IgnoreParseTest, EachKindOfLine) {
  const IgnoreRules rules = Parsed(
      "# the weekly run's exceptions\n"
      "\n"
      "name README.*\n"
      "NAME file_id.diz   # in every area\n"
      "  Area\t90-99, 40\n"
      "pair readme.txt README.DOC\n"
      "   \t  \n"
      "name A#1.ZIP\n"
      "name **X***.*\n"
      "pAiR X.ZIP x#1.zip # a comment\n");
  // This has to stop the test on a mismatch, because the loop below indexes seven rules without
  // asking again.
  ASSERT_EQ(rules.RuleCount(), 7u);
  static const struct {
    Kind kind;
    std::size_t line;
    const char* text;
    std::vector<std::string> names;
    const char* areas;
  } expected[] = {
      {Kind::kName, 3, "name README.*", {"README.*"}, ""},
      {Kind::kName, 4, "NAME file_id.diz", {"FILE_ID.DIZ"}, ""},
      {Kind::kArea, 5, "Area\t90-99, 40", {}, "40,90-99"},
      {Kind::kPair, 6, "pair readme.txt README.DOC", {"README.TXT", "README.DOC"}, ""},
      {Kind::kName, 8, "name A#1.ZIP", {"A#1.ZIP"}, ""},
      {Kind::kName, 9, "name **X***.*", {"*X*.*"}, ""},
      {Kind::kPair, 10, "pAiR X.ZIP x#1.zip", {"X.ZIP", "X#1.ZIP"}, ""},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(rules.KindOf(i), expected[i].kind) << i;
    EXPECT_EQ(rules.LineOf(i).line, expected[i].line) << i;
    EXPECT_EQ(rules.LineOf(i).text, expected[i].text) << i;
    EXPECT_EQ(rules.NamesOf(i), expected[i].names) << i;
    EXPECT_EQ(rules.AreasOf(i).Text(), expected[i].areas) << i;
  }
}

// A single CR before the line end, or at the very end of the text, belongs to the line end and
// must not reach the pattern, or "B\r" would match no name. The byte order mark has to go before
// the first line is examined, or "# x" behind it would not be seen as a comment.
TEST(IgnoreParseTest, LineEndsByteOrderMarkAndEmptyFiles) {
  static const struct {
    const char* what;
    std::string text;
    std::size_t rules;
    std::size_t last_line;
  } cases[] = {
      {"LF", "name A\nname B\n", 2, 2},
      {"CR LF", "name A\r\nname B\r\n", 2, 2},
      {"mixed", "name A\r\n\nname B\n", 2, 3},
      {"no line end at the end", "name A\nname B", 2, 2},
      {"CR LF, none at the end", "name A\r\nname B\r", 2, 2},
      {"a UTF-8 byte order mark", "\xEF\xBB\xBFname A\nname B\n", 2, 2},
      {"a byte order mark before a comment", "\xEF\xBB\xBF# x\nname B\n", 1, 2},
      {"empty", "", 0, 0},
      {"comments and blanks alone", "# one\n\n  # two\r\n\t\n", 0, 0},
      {"a byte order mark alone", "\xEF\xBB\xBF", 0, 0},
  };
  for (const auto& c : cases) {
    const IgnoreRules rules = Parsed(c.text);
    ASSERT_EQ(rules.RuleCount(), c.rules) << c.what;
    // With no rules, c.rules - 1 would wrap to the largest size_t and index far outside the rules.
    if (c.rules > 0) {
      EXPECT_EQ(rules.LineOf(c.rules - 1).line, c.last_line) << c.what;
      EXPECT_EQ(rules.NamesOf(c.rules - 1), std::vector<std::string>{"B"}) << c.what;
      EXPECT_EQ(rules.LineOf(c.rules - 1).text, "name B") << c.what;
    }
    // Rules that have judged nothing yet are unused, so a fresh parse lists them all.
    EXPECT_TRUE(rules.UnusedRules().size() == c.rules) << c.what;
  }
}

TEST(IgnoreParseTest, MalformedLinesNameTheirLineAndTheFault) {
  static const struct {
    // A std::string rather than a C string, so that texts with NUL bytes can be given with their
    // length: "name A\nname B\0C\n" is 16 bytes and would otherwise end after 13. The UTF-16 cases
    // hold NULs too, yet must be reported as UTF-16, the more helpful reason.
    std::string text;
    std::size_t line;
    // The length limit counts the characters a name must supply, leaving stars out:
    // *ABCDEFGHIJKLM* needs 13 and can match nothing, since 8 + 1 + 3 is 12. ABCDEFGHI.XYZ.* is
    // refused as well, because even without its closing ".*" it still needs 13.
    std::string reason;
  } cases[] = {
      {"name A\n# fine\n\nnme FOO\n", 4, "'nme FOO' is not a name, area or pair rule"},
      {"names A\n", 1, "'names A' is not a name, area or pair rule"},
      {"README.TXT\n", 1, "'README.TXT' is not a name, area or pair rule"},
      {"name\n", 1, "name takes a pattern (as README.*)"},
      {"name # nothing\n", 1, "name takes a pattern (as README.*)"},
      {"name A B\n", 1, "name takes one pattern (one rule a line)"},
      {"name\tREADME.TXT  FILE_ID.DIZ\n", 1, "name takes one pattern (one rule a line)"},
      {"name LONGFILENAME.TXT\n", 1,
       "no name can match 'LONGFILENAME.TXT': a name has at most 12 characters"},
      {"name ABCDEFGHI.TXT\n", 1,
       "no name can match 'ABCDEFGHI.TXT': a name has at most 12 characters"},
      {"name *ABCDEFGHIJKLM*\n", 1,
       "no name can match '*ABCDEFGHIJKLM*': a name has at most 12 characters"},
      {"name ABCDEFGHI.XYZ.*\n", 1,
       "no name can match 'ABCDEFGHI.XYZ.*': a name has at most 12 characters"},
      {"\n\n\n\n\n\npair A.ZIP\n", 7, "pair takes two names"},
      {"pair\n", 1, "pair takes two names"},
      {"pair A B C\n", 1, "pair takes two names"},
      {"pair A*.ZIP B.ZIP\n", 1, "pair takes two names, not patterns: 'A*.ZIP' has a wildcard"},
      {"pair A.ZIP B?.ZIP\n", 1, "pair takes two names, not patterns: 'B?.ZIP' has a wildcard"},
      {"pair LONGFILENAME.TXT B\n", 1,
       "'LONGFILENAME.TXT' is not a name: a name has at most 12 characters"},
      {"area\n", 1, "area takes a list of areas (as 1-20,40,90-99)"},
      {"a\nb\nc\nd\ne\nf\ng\nh\narea 0\n", 1, "'a' is not a name, area or pair rule"},
      {"name A\nname B\n# x\narea 1\narea 2\narea 3\narea 4\narea 5\narea 0\n", 9,
       "area 0 is not an area (1 to 65535)"},
      {"area 90-9\n", 1, "90-9 runs backwards (write 9-90)"},
      {"area 1 2\n", 1, "'2' cannot stand in an area list (as 1-20,40,90-99)"},
      {"area 1,,2\n", 1, "an empty item in the area list (two commas, or one at an end)"},
      {"area 40#cd\n", 1, "'#' cannot stand in an area list (as 1-20,40,90-99)"},
      {"name A\rname B\n", 1, "a carriage return inside the line (lines end in LF or CR LF)"},
      {"name A\r\r\n", 1, "a carriage return inside the line (lines end in LF or CR LF)"},
      {std::string("name A\nname B\0C\n", 16), 2, "a NUL byte (an ignore file is plain text)"},
      {std::string("\xFF\xFEn\0a\0", 6), 1,
       "the file is UTF-16 text; save it as plain text (ASCII or UTF-8)"},
      {std::string("\xFE\xFF\0n\0a", 6), 1,
       "the file is UTF-16 text; save it as plain text (ASCII or UTF-8)"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFname A\n", 1,
       "'\\xef\\xbb\\xbfname A' is not a name, area or pair rule"},
      {"nam\x1b[2J X\n", 1, "'nam\\x1b[2J X' is not a name, area or pair rule"},
      {std::string(80, 'x') + "\n", 1,
       "'" + std::string(60, 'x') + "...' is not a name, area or pair rule"},
  };
  for (const auto& c : cases) {
    // Each case starts from rules that already hold one entry, so that a refusal halfway through a
    // file, after some lines had parsed, would be seen if it replaced or added to them.
    IgnoreRules rules = Parsed("name KEPT\n");
    IgnoreFileError error;
    EXPECT_FALSE(ParseIgnoreRules(c.text, rules, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.reason, c.reason) << c.text;
    ASSERT_EQ(rules.RuleCount(), 1u) << "a refused file leaves the rules as they were";
    EXPECT_EQ(rules.NamesOf(0), std::vector<std::string>{"KEPT"});
  }
}

// A pattern is matched against the whole name, dot included, with one extra way in: a closing ".*"
// may be dropped for a name without an extension. So README.* takes README, and ".*" takes the
// empty name. The ending is dropped once only: *.*.* against A leaves *.*, which still wants a
// dot, so A does not match. "*." matches nothing listed, as a name without an extension carries no
// dot.
TEST(IgnoreMatchTest, NamePatterns) {
  static const struct {
    const char* pattern;
    std::vector<const char*> matched;
    std::vector<const char*> not_matched;
  } cases[] = {
      {"FILE_ID.DIZ",
       {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"},
       {"FILE_ID.DI", "FILE_ID", "FILE_IDX.DIZ", "ILE_ID.DIZ"}},
      {"file_id.diz", {"FILE_ID.DIZ"}, {"FILE_ID.TXT"}},
      {"README.*",
       {"README", "README.TXT", "README.DOC", "readme.1"},
       {"README1.TXT", "READ.ME", "XREADME.TXT"}},
      {"README", {"README"}, {"README.TXT", "READMEX"}},
      {"*.*", {"A", "README", "A.B", "ABCDEFGH.XYZ"}, {}},
      {"*", {"A", "README.TXT"}, {}},
      {"*.ZIP", {"A.ZIP", "PKZ204G.ZIP", "x.zip"}, {"A.ZIX", "AZIP", "A.ZI", "ZIP", "ZIP.A"}},
      {"*.BAK", {"X.BAK"}, {"X.BA", "BAK", "XBAK"}},
      {"PK*.EXE", {"PK.EXE", "PKZ204G.EXE", "pkunzip.exe"}, {"PK.ZIP", "XPK.EXE", "PKZ204G"}},
      {"?.ZIP", {"A.ZIP", "1.ZIP"}, {".ZIP", "AB.ZIP"}},
      {"????????.???", {"ABCDEFGH.XYZ"}, {"ABCDEFG.XYZ", "ABCDEFGH.XY", "ABCDEFGH"}},
      {"A?C*", {"ABC", "AXC.ZIP", "abcdef.txt"}, {"AC", "ABD", "XABC"}},
      {"*A*", {"A", "BANANA.TXT", "X.ZAP", "xa"}, {"BCD.ZIP"}},
      {"*.", {}, {"A", "A.B"}},
      {"DOOM?.*", {"DOOM1", "DOOM1.ZIP", "DOOM2.WAD"}, {"DOOM", "DOOM.ZIP", "DOOM12.ZIP"}},
      {"*S.*", {"GAMES", "GAMES.ZIP", "S"}, {"GAME", "SGAME.ZIP"}},
      {"CAF\x82.*", {"CAF\x82.TXT", "caf\x82"}, {"CAF\x90.TXT", "CAFE.TXT"}},
      {"MY*.TXT", {"MY FILE.TXT"}, {"MYFILE.DOC"}},
      {".*", {""}, {"A", "A.B"}},
      {"*.*.*", {}, {"A.B", "A"}},
  };
  for (const auto& c : cases) {
    IgnoreRules rules = Parsed(std::string("name ") + c.pattern + "\n");
    for (const char* name : c.matched) {
      // MayLeaveOut is checked for matching names alone. For the others either answer is allowed,
      // since letting a record through only costs the full test.
      EXPECT_TRUE(rules.MayLeaveOut(Rec(name))) << c.pattern << " and " << name;
      EXPECT_TRUE(rules.LeftOut(Rec(name))) << c.pattern << " and " << name;
    }
    for (const char* name : c.not_matched) {
      EXPECT_FALSE(rules.LeftOut(Rec(name))) << c.pattern << " and " << name;
    }
    // The count equals the number of matching names because the refused ones, which went through
    // LeftOut as well, must add nothing.
    EXPECT_EQ(rules.LeftOutCount(), c.matched.size()) << c.pattern;
    EXPECT_EQ(rules.UsesOf(0), c.matched.size()) << c.pattern;
  }
}

TEST(IgnoreMatchTest, NamesWithoutAPaddedBase) {
  // Names that begin with their dot, and the empty name, which only ".*"
  // (a name that begins with a dot, or none) and "*" match.
  IgnoreRules rules = Parsed("name .PROFILE.*\nname .EXT\nname .*\nname ?*\n");
  static const struct {
    std::string record;
    // Totals after each record, not per record, so the order of the cases matters. The all-blank
    // name raises only the third rule, from 2 to 3: "?*" needs at least one character, and the
    // other two patterns need their letters.
    std::vector<std::uint64_t> uses;
  } cases[] = {
      {".PROFILE.   04/15/93  12,345    1", {1, 0, 1, 1}},
      {"        .EXT04/15/93  12,345    1", {1, 1, 2, 2}},
      {std::string(28, ' ') + "    1", {1, 1, 3, 2}},
      {"        .TXT04/15/93  12,345    1", {1, 1, 4, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(rules.LeftOut(c.record)) << c.record;
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(rules.UsesOf(r), c.uses[r]) << c.record << r;
  }
}

// Both ends of a range belong to it, so 90 and 99 are out while 89 and 100 stay. The six records
// left out are 40, 90, 95, 99, 200 and 300.
TEST(IgnoreMatchTest, AreaRules) {
  IgnoreRules rules = Parsed("area 90-99\narea 40\narea 95, 200-300\n");
  static const struct {
    int area;
    bool out;
  } cases[] = {{1, false},  {39, false}, {40, true},   {41, false},   {89, false},
               {90, true},  {95, true},  {99, true},   {100, false},  {199, false},
               {200, true}, {300, true}, {301, false}, {32760, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(rules.LeftOut(Rec("A.ZIP", "04/15/93", "1", c.area)), c.out) << c.area;
  }
  EXPECT_EQ(rules.LeftOutCount(), 6u);
  // 90, 95 and 99 for the first; 95 for the third as well.
  EXPECT_EQ(rules.UsesOf(0), 3u);
  EXPECT_EQ(rules.UsesOf(1), 1u);
  // 95, 200 and 300. The uses add up to 7 against 6 records left out, because area 95 falls under
  // two rules but is one record.
  EXPECT_EQ(rules.UsesOf(2), 3u);
  // A record whose area column holds no area, as the reader writes one, is
  // in none.
  EXPECT_FALSE(rules.LeftOut(std::string(28, ' ') + "   x9"));
  // The digits spell 40, but a leading zero is not how an area is written in a record, so the rule
  // for area 40 must not apply. The same goes for the next line, where the number is not
  // right-aligned.
  EXPECT_FALSE(rules.LeftOut(std::string(28, ' ') + "00040"));
  EXPECT_FALSE(rules.LeftOut(std::string(28, ' ') + "  40 "));
  EXPECT_TRUE(rules.LeftOut(std::string(28, ' ') + "   40"));
}

// LeftOut may not stop at its first match: the record in area 95 is caught by the first three
// rules, and each must be counted, or a rule that does apply would be listed as unused. The record
// itself adds just one to LeftOutCount.
TEST(IgnoreMatchTest, EveryRuleThatMatchesCountsAsUsed) {
  IgnoreRules rules = Parsed(
      "name FILE_ID.DIZ\n"
      "area 90-99\n"
      "name *.DIZ\n"
      "name NOTHERE.ZIP\n"
      "area 7\n");
  EXPECT_TRUE(rules.LeftOut(Rec("FILE_ID.DIZ", "04/15/93", "1", 95)));
  EXPECT_FALSE(rules.LeftOut(Rec("PKZ204G.EXE", "04/15/93", "1", 1)));
  EXPECT_EQ(rules.LeftOutCount(), 1u);
  EXPECT_EQ(rules.UsesOf(0), 1u);
  EXPECT_EQ(rules.UsesOf(1), 1u);
  EXPECT_EQ(rules.UsesOf(2), 1u);
  const std::vector<IgnoreRuleLine> unused = rules.UnusedRules();
  // Unused rules come in file order, each with its line number and text.
  const std::vector<IgnoreRuleLine> expected = {{4, "name NOTHERE.ZIP"}, {5, "area 7"}};
  EXPECT_EQ(unused, expected);
}

// Two records with the same name are not a permitted pair by themselves: README.TXT with itself is
// refused, while FILE_ID.DIZ with itself passes because a rule says so. "README." equals README,
// since a blank extension adds no dot to the name.
TEST(IgnoreMatchTest, PairsInEitherOrderCaseBlindExact) {
  IgnoreRules rules = Parsed(
      "pair README.TXT readme.doc\n"
      "pair FILE_ID.DIZ FILE_ID.DIZ\n"
      "pair README.TXT README.DOC  # said twice\n"
      "pair NEVER.ZIP SEEN.ZIP\n"
      "pair A.ZIP README\n");
  static const struct {
    const char* a;
    const char* b;
    bool allowed;
  } cases[] = {
      {"README.TXT", "README.DOC", true},
      {"README.DOC", "README.TXT", true},
      {"readme.doc", "Readme.Txt", true},
      {"README.TXT", "README.TXT", false},
      {"README.TXT", "README.ZIP", false},
      {"README", "README.DOC", false},
      {"FILE_ID.DIZ", "FILE_ID.DIZ", true},
      {"FILE_ID.DIZ", "FILE_ID.DI", false},
      {"README", "A.ZIP", true},
      {"README.", "A.ZIP", true},
  };
  std::uint64_t allowed = 0;
  for (const auto& c : cases) {
    // PairAllowed counts as it answers, so it is called just once for each case; a second call
    // would upset the totals below.
    EXPECT_EQ(rules.PairAllowed(Rec(c.a), Rec(c.b)), c.allowed) << c.a << " " << c.b;
    if (c.allowed) ++allowed;
  }
  // Six pairs are allowed. The first three each satisfy both the first and the third rule, so
  // those show 3 uses apiece, while the total counts each pair once.
  EXPECT_EQ(rules.PairsAllowedCount(), allowed);
  EXPECT_EQ(rules.UsesOf(0), 3u);
  EXPECT_EQ(rules.UsesOf(1), 1u);
  EXPECT_EQ(rules.UsesOf(2), 3u);
  EXPECT_EQ(rules.UsesOf(4), 2u);
  const std::vector<IgnoreRuleLine> expected = {{4, "pair NEVER.ZIP SEEN.ZIP"}};
  EXPECT_EQ(rules.UnusedRules(), expected);
  // Pair rules leave no record out, and name rules allow no pair.
  EXPECT_FALSE(rules.LeftOut(Rec("README.TXT")));
  IgnoreRules names = Parsed("name README.*\n");
  EXPECT_FALSE(names.PairAllowed(Rec("README.TXT"), Rec("README.DOC")));
}

// The rules' matching as the header says it, written plainly: the name as
// DOS writes it, upper-cased; "*" any run, "?" any one; a pattern that ends
// in ".*" also matches a name without an extension by what comes before.
bool WildReference(const std::string& pattern, const std::string& name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // The bound includes name.size() so that a star can swallow the rest of the name: for "A*"
    // against "AB", the star succeeds at k = 1, leaving an empty pattern and an empty name.
    for (std::size_t k = 0; k <= name.size(); ++k) {
      if (WildReference(pattern.substr(1), name.substr(k))) return true;
    }
    return false;
  }
  return !name.empty() && (pattern[0] == '?' || pattern[0] == name[0]) &&
         WildReference(pattern.substr(1), name.substr(1));
}

// Works from the raw columns instead of calling NameOfRecord, so that a mistake there cannot hide
// by appearing on both sides of the comparison. The record must be at least 9 characters long, as
// substr throws when it starts past the end; the generated ones have 33.
bool PatternReference(const std::string& pattern, const std::string& record) {
  const auto column = [&](std::size_t from, std::size_t width) {
    std::string text = record.substr(from, width);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  };
  const std::string base = column(0, 8);
  const std::string extension = column(9, 3);
  const std::string name = extension.empty() ? base : base + "." + extension;
  if (WildReference(pattern, name)) return true;
  // For a name without an extension, "A?.*" becomes "A?", which matches AB. The size test is
  // already implied by ends_with and keeps the subtraction plainly in range.
  return extension.empty() && pattern.size() >= 2 && pattern.ends_with(".*") &&
         WildReference(pattern.substr(0, pattern.size() - 2), name);
}

TEST(IgnoreMatchTest, QuickTestLetsEveryMatchThroughAndStopsMostOthers) {
  // Records made of the letters and marks that the rules use, in either
  // case, with blanks where names are short: LeftOut leaves out what the
  // rules written plainly say, counting each rule that matches, and every
  // record that it leaves out (or that any rule counts) MayLeaveOut lets
  // through.
  static const char* const kRuleSets[] = {
      "name README.*\nname FILE_ID.DIZ\nname *.BAK\nname PKZ*.EXE\narea 40\narea 7-9\n",
      "name AB.ZIP\nname A?.*\nname ?B*.TX?\nname *Z\npair AB.ZIP AC.ZIP\n",
      "name ZAB*.*\nname ZA.EX?\nname Z.E\narea 5\nname ZZB*.XEZ\n",
      "name ZABA*\nname ZA.B*\nname AZB.E*\nname BZA.*\n",
      "name *B*\nname ab\n",
      "area 1-3,100\n",
      "pair README.TXT README.DOC\n",
  };
  // A name may contain '.', '?' or a blank here, so these must be taken as ordinary characters of
  // a name even though '?' is special in a pattern.
  const std::string alphabet = "ABZabz.E?X_1 ";
  // A fixed seed makes a failing record come up again on the next run. The unsigned arithmetic
  // wraps by definition, and the upper 16 bits are used because the low bits of such a generator
  // repeat after short cycles.
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (const char* text : kRuleSets) {
    IgnoreRules rules = Parsed(text);
    std::uint64_t let_through = 0;
    for (int k = 0; k < 20000; ++k) {
      std::string record(33, ' ');
      // Lengths run from 0 to 8 for the base and 0 to 3 for the extension, so empty names and
      // names that fill their columns both occur. Column 8 stays blank, since the dot is implied
      // by the extension.
      const std::size_t base = next() % 9;
      for (std::size_t i = 0; i < base; ++i) record[i] = alphabet[next() % alphabet.size()];
      const std::size_t extension = next() % 4;
      for (std::size_t i = 0; i < extension; ++i) {
        record[9 + i] = alphabet[next() % alphabet.size()];
      }
      // Gives 0 to 11 or 95 to 106, which reaches the small ranges and area 100 in the rule sets
      // as well as areas outside them. Area 0 belongs to no rule.
      const std::string area = std::to_string(next() % 12 + (next() % 2) * 95);
      // Right-aligned so that the text ends at column 32: "100" goes in at 30 and "7" at 32.
      // Placed elsewhere it would not be read as an area.
      record.replace(33 - area.size(), area.size(), area);
      const bool may = rules.MayLeaveOut(record);
      let_through += may ? 1 : 0;
      const std::uint64_t before = rules.LeftOutCount();
      std::vector<std::uint64_t> uses;
      // Taken before LeftOut runs, because the counts only grow and the check needs this record's
      // share: a matching rule must rise by exactly one.
      for (std::size_t r = 0; r < rules.RuleCount(); ++r) uses.push_back(rules.UsesOf(r));
      const bool out = rules.LeftOut(record);
      // The promise runs one way: a record left out must have been let through, but one let
      // through may still be kept.
      EXPECT_TRUE(may || !out) << text << "'" << record << "'";
      bool expected_out = false;
      for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
        bool matched = false;
        if (rules.KindOf(r) == Kind::kName) {
          matched = PatternReference(rules.NamesOf(r)[0], record);
          EXPECT_EQ(rules.UsesOf(r), uses[r] + (matched ? 1 : 0))
              << text << "'" << record << "' rule " << r;
        } else if (rules.KindOf(r) == Kind::kArea) {
          // Uses the number that was generated, not the record's columns, so reading the area
          // column is tested along with the rule.
          matched = rules.AreasOf(r).Contains(static_cast<std::uint16_t>(std::stoi(area)));
        }
        // The loop goes on after a match because the use count of each name rule is checked on the
        // way. Pair rules leave matched false, as they play no part in leaving a record out.
        expected_out = expected_out || matched;
      }
      EXPECT_EQ(out, expected_out) << text << "'" << record << "'";
      // A caller may skip LeftOut when the quick test says no, so for such a record LeftOut must
      // have changed no count, or skipping it would alter the report of unused rules.
      if (!may) {
        EXPECT_EQ(rules.LeftOutCount(), before) << text << "'" << record << "'";
        for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
          EXPECT_EQ(rules.UsesOf(r), uses[r]) << text << "'" << record << "' rule " << r;
        }
      }
    }
    // With pair rules alone no record can be left out, so the quick test is expected to stop all
    // 20000.
    if (!rules.HasNameOrAreaRules()) {
      EXPECT_EQ(let_through, 0u) << text;
    }
  }
  // Rules that name a few names keep most others out in the quick test.
  static constexpr char kFour[] = "name READ*.*\nname ZAB.E*\nname ZA.B*\n";
  // In these cases the quick test must be exact, not just cautious. A filter that always said yes
  // would pass the random part above for the sets with name or area rules, and fail here on
  // REAL.ZIP, which departs from READ at the fourth character.
  static const struct {
    const char* rules;
    const char* name;
    int area;
    bool may;
    bool out;
  } cases[] = {
      {kRuleSets[0], "ZZTOP.ZIP", 12, false, false},
      {kRuleSets[0], "pkunzip.com", 12, false, false},
      {kRuleSets[0], "pkzip.exe", 12, true, true},
      {kRuleSets[0], "ZZTOP.ZIP", 8, true, true},
      {kRuleSets[0], "readme", 12, true, true},
      // A base of two: its dot stands where the record holds a blank.
      {kRuleSets[2], "za.exe", 12, true, true},
      {kRuleSets[2], "ZAC.EXE", 12, false, false},
      // Three characters before the "*" and two at the end: a name must
      // show both, in either case.
      {kRuleSets[2], "zzBQQ.xeZ", 12, true, true},
      {kRuleSets[2], "ZZBQQ.XEY", 12, false, false},
      {kRuleSets[2], "ZZCQQ.XEZ", 12, false, false},
      // Four characters before the wildcard: the fourth column tells, as a
      // blank where the third character is the dot or the fourth is.
      {kFour, "readme.1st", 12, true, true},
      {kFour, "README", 12, true, true},
      {kFour, "Read.Me", 12, true, true},
      {kFour, "zab.exe", 12, true, true},
      {kFour, "za.bat", 12, true, true},
      {kFour, "ZA.B", 12, true, true},
      {kFour, "REAL.ZIP", 12, false, false},
      {kFour, "REALMS.ARJ", 12, false, false},
      {kFour, "ZABX.EXE", 12, false, false},
  };
  for (const auto& c : cases) {
    IgnoreRules rules = Parsed(c.rules);
    // The usual area, 12, lies outside the area rules of the sets used here, so the name alone
    // decides; area 8 falls in 7-9 and lets ZZTOP.ZIP through on its area.
    const std::string record = Rec(c.name, "04/15/93", "1", c.area);
    EXPECT_EQ(rules.MayLeaveOut(record), c.may) << c.rules << c.name;
    EXPECT_EQ(rules.LeftOut(record), c.out) << c.rules << c.name;
  }
  // Rules copied or moved keep their marks; rules never read have none.
  IgnoreRules read = Parsed(kFour);
  // The copy is taken before the move, since nothing may be assumed of the source's contents
  // afterwards. Both results are then asked one yes and one no, so lost marks show whether they
  // end up stopping everything or nothing.
  const IgnoreRules copied = read;
  IgnoreRules moved = std::move(read);
  for (const IgnoreRules* r : std::initializer_list<const IgnoreRules*>{&copied, &moved}) {
    EXPECT_TRUE(r->MayLeaveOut(Rec("readme.1st", "04/15/93", "1", 12)));
    EXPECT_FALSE(r->MayLeaveOut(Rec("REAL.ZIP", "04/15/93", "1", 12)));
  }
  // Assignment over rules that already hold something takes a different path from construction, so
  // it is tried separately.
  moved = copied;
  EXPECT_TRUE(moved.MayLeaveOut(Rec("readme.1st", "04/15/93", "1", 12)));
  EXPECT_FALSE(IgnoreRules().MayLeaveOut(Rec("readme.1st", "04/15/93", "1", 40)));
}

TEST(IgnoreMatchTest, NoRulesLeaveNothingOut) {
  IgnoreRules rules = Parsed("# nothing yet\n");
  EXPECT_TRUE(rules.Empty());
  EXPECT_FALSE(rules.LeftOut(Rec("README.TXT")));
  EXPECT_FALSE(rules.PairAllowed(Rec("README.TXT"), Rec("README.DOC")));
  EXPECT_EQ(rules.LeftOutCount(), 0u);
  EXPECT_TRUE(rules.UnusedRules().empty());
}

// R1.TMP begins like the forty R names but is caught only by *.TMP, so rules that start with a
// star must be tried for a record whatever its first letter is.
TEST(IgnoreMatchTest, ManyRulesInOneBucket) {
  // Rules that begin alike share a bucket; each is still tried.
  std::string text;
  for (int k = 0; k < 40; ++k) text += "name R" + std::to_string(k) + ".ZIP\n";
  text += "name R*.EXE\nname *.TMP\n";
  IgnoreRules rules = Parsed(text);
  EXPECT_TRUE(rules.LeftOut(Rec("R39.ZIP")));
  EXPECT_TRUE(rules.LeftOut(Rec("R0.ZIP")));
  EXPECT_FALSE(rules.LeftOut(Rec("R40.ZIP")));
  EXPECT_TRUE(rules.LeftOut(Rec("RUN.EXE")));
  EXPECT_TRUE(rules.LeftOut(Rec("R1.TMP")));
  EXPECT_TRUE(rules.LeftOut(Rec("X.TMP")));
  EXPECT_FALSE(rules.LeftOut(Rec("X.ZIP")));
  // Of 42 rules, four were used: R39.ZIP, R0.ZIP, R*.EXE and *.TMP, the last of them twice. That
  // leaves 38.
  EXPECT_EQ(rules.UnusedRules().size(), 38u);
}

TEST(IgnoreFileTest, ReadsTheFileThroughTheHost) {
  MemoryFs fs;
  ASSERT_TRUE(fs.AddFile("/bbs/ignore.txt", "name README.*\r\narea 40\r\n"));
  IgnoreRules rules;
  IgnoreFileError error;
  ASSERT_TRUE(ReadIgnoreFile(fs, "/bbs/ignore.txt", rules, error)) << error.reason;
  EXPECT_EQ(rules.RuleCount(), 2u);
  // The file must be closed again after a successful read; the tests of failed reads check the
  // same.
  EXPECT_EQ(fs.OpenCount(), 0u);
}

TEST(IgnoreFileTest, ALargeFileIsReadWhole) {
  // More than one read's worth, and the fault on its last line.
  std::string text;
  while (text.size() < std::size_t{200} * 1024) text += "name A.ZIP   # padding padding padding\n";
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  text += "bad line\n";
  MemoryFs fs;
  ASSERT_TRUE(fs.AddFile("/ignore.txt", text));
  IgnoreRules rules;
  IgnoreFileError error;
  EXPECT_FALSE(ReadIgnoreFile(fs, "/ignore.txt", rules, error));
  EXPECT_EQ(error.line, lines + 1);
  EXPECT_EQ(error.reason, "'bad line' is not a name, area or pair rule");
}

TEST(IgnoreFileTest, FilesThatCannotBeReadSayWhy) {
  MemoryFs fs;
  ASSERT_TRUE(fs.AddDirectory("/bbs/rules"));
  ASSERT_TRUE(fs.AddFile("/bbs/ok.txt", "name A\n"));
  ASSERT_TRUE(fs.AddFile("/bbs/huge.txt", std::string(kIgnoreFileLimit + 1, '#')));
  ASSERT_TRUE(fs.AddFile("/bbs/limit.txt", std::string(kIgnoreFileLimit, '#')));
  static const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/bbs/missing.txt", "cannot open it: No such file or directory"},
      {"/bbs/ok.txt/x", "cannot open it: Not a directory"},
      {"/bbs/rules", "it is a directory, not a regular file"},
      {"/bbs/huge.txt",
       "it is larger than 16 MiB (16777217 bytes); an ignore file is a short text"},
  };
  for (const auto& c : cases) {
    IgnoreRules rules;
    IgnoreFileError error;
    EXPECT_FALSE(ReadIgnoreFile(fs, c.path, rules, error)) << c.path;
    EXPECT_EQ(error.line, 0u) << c.path;
    EXPECT_EQ(error.reason, c.reason) << c.path;
    EXPECT_EQ(fs.OpenCount(), 0u) << c.path;
  }
  IgnoreRules rules;
  IgnoreFileError error;
  EXPECT_TRUE(ReadIgnoreFile(fs, "/bbs/limit.txt", rules, error)) << error.reason;
}

// Fails the open, the status query and the read in turn with EIO, and each step must give its own
// wording so that the user can tell how far the reading got.
TEST(IgnoreFileTest, HostFaultsWhileReading) {
  MemoryFs memory;
  ASSERT_TRUE(memory.AddFile("/ignore.txt", "name A\n"));
  static const struct {
    HostCall call;
    const char* reason;
  } cases[] = {
      {HostCall::kRead, "cannot read it: Input/output error"},
      {HostCall::kStatusOf, "cannot tell what it is: Input/output error"},
      {HostCall::kOpen, "cannot open it: Input/output error"},
  };
  for (const auto& c : cases) {
    FaultyFs fs(memory);
    const HostCall failing = c.call;
    // A negative errno makes the call fail with it and 0 lets it go ahead, so only the chosen kind
    // of call is affected.
    fs.FailWhen([failing](const CallRecord& call) { return call.call == failing ? -EIO : 0; });
    IgnoreRules rules;
    IgnoreFileError error;
    EXPECT_FALSE(ReadIgnoreFile(fs, "/ignore.txt", rules, error));
    EXPECT_EQ(error.line, 0u);
    EXPECT_EQ(error.reason, c.reason);
    // Asked of the file system underneath, which holds the real handles. When the status query or
    // the read fails the file is already open, so the error path has to close it too.
    EXPECT_EQ(memory.OpenCount(), 0u);
  }
  // Short reads still give the whole file.
  FaultyFs fs(memory);
  fs.Arm(3, Fault::kShort);
  IgnoreRules rules;
  IgnoreFileError error;
  ASSERT_TRUE(ReadIgnoreFile(fs, "/ignore.txt", rules, error)) << error.reason;
  // Without this the test would also pass if the short read never took place, and would prove
  // nothing about resuming after one.
  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(rules.NamesOf(0), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace twinscan
