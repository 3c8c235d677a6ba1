/*
 * Checks how a plain listing of files and a command line become the inputs of the file builder.
 * Listing text goes through an in-memory stream into ParseListing and the entries are compared
 * field by field, while argument vectors go to ParseArguments and the resulting Options are
 * compared. Mistakes are checked through the thrown ListingError or UsageError, down to the
 * wording. The last test hands parsed entries and a hand-set Options to MakewildFor and
 * AllFilesFor and inspects the plans, with no file written.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace twinscan::mkwildcat {
namespace {

TEST(ParseListingTest, LinesBecomeEntries) {
  // One input covers the tolerated variations: a comment, an empty line, a CR before the line end,
  // blanks at both ends, a tab between fields and a missing STATUS.
  std::istringstream in(
      "# name size date area status\n"
      "PKZ204G.EXE 202574 02/29/2000 12\r\n"
      "\n"
      "   readme\t0  1980-01-01  1  \n"
      "OLD.ZIP -5 none 65535 -1\n");
  const auto entries = ParseListing(in);
  // ASSERT ends the test on a wrong count, since the indexing below would run past the end of a
  // shorter vector.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "PKZ204G.EXE");
  EXPECT_EQ(entries[0].size, 202574);
  // 100 years of 365 days, 24 leap days (1904 to 1996) and 31 + 28 days into the year: 36500 + 24
  // + 59 = 36583.
  EXPECT_EQ(entries[0].day_number, 36583);
  EXPECT_EQ(entries[0].area, 12);
  EXPECT_EQ(entries[0].status, 0);
  EXPECT_EQ(entries[1].name, "readme");
  EXPECT_EQ(entries[1].day_number, 29219);
  EXPECT_EQ(entries[2].size, -5);
  // "none" becomes 65535, which no real date can give because DayNumberOf stops at 65534.
  EXPECT_EQ(entries[2].day_number, 65535);
  EXPECT_EQ(entries[2].area, 65535);
  EXPECT_EQ(entries[2].status, -1);
}

TEST(ParseListingTest, BadLinesNameTheirLine) {
  // Several rows sit just past a limit: a name of 13 characters, a size one above the largest
  // signed 32-bit number, an area of 65536 and the day after 5 June 2079.
  static const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"A.ZIP 1 01/01/1990", "found 3 fields"},
      {"A.ZIP 1 01/01/1990 1 0 9", "found 6 fields"},
      {"ABCDEFGHI.ZIP 1 01/01/1990 1", "longer than 12"},
      {"A.ZIP 1k 01/01/1990 1", "size \"1k\""},
      {"A.ZIP 2147483648 01/01/1990 1", "size"},
      {"A.ZIP 1 1990/01/01 1", "date \"1990/01/01\""},
      {"A.ZIP 1 02/30/1990 1", "no such day"},
      {"A.ZIP 1 13/01/1990 1", "date"},
      {"A.ZIP 1 2079-06-06 1", "after 5 June 2079"},
      {"A.ZIP 1 01/01/1990 65536", "area"},
      {"A.ZIP 1 01/01/1990 -1", "area"},
      {"A.ZIP 1 01/01/1990 1 x", "status"},
  };
  for (const auto& c : cases) {
    // A good line and a comment come first, so the bad line is number 3 only if skipped lines are
    // counted too.
    std::istringstream in(std::string("OK.ZIP 1 01/01/1990 1\n# fine\n") + c.line + "\n");
    try {
      ParseListing(in);
      // Reached when nothing was thrown; ADD_FAILURE does not end the test, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error for " << c.line;
    } catch (const ListingError& e) {
      EXPECT_EQ(e.line(), 3) << c.line;
      EXPECT_NE(std::string(e.what()).find("line 3: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ParseArgumentsTest, OptionsAndListing) {
  // Each value differs from its default in Options, so an option that was ignored would fail its
  // check.
  const Options o = ParseArguments({"--makewild-version", "3", "--bbs-name", "THE BBS",
                                    "--allfiles-dir", "D:\\WC\\", "--max-area", "40",
                                    "--record-length", "150", "--out", "out", "files.txt"});
  EXPECT_EQ(o.version, 3);
  EXPECT_EQ(o.bbs_name, "THE BBS");
  EXPECT_EQ(o.all_files_dir, "D:\\WC\\");
  EXPECT_EQ(o.max_area, 40);
  EXPECT_EQ(o.record_length, 150);
  // The single --out sets both output directories.
  EXPECT_EQ(o.makewild_out, "out");
  EXPECT_EQ(o.allfiles_out, "out");
  EXPECT_EQ(o.listing, "files.txt");
  EXPECT_FALSE(o.help);
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  // No operand and a lone dash both select standard input, so "-" must not be taken for an option.
  EXPECT_EQ(ParseArguments({}).listing, "-");
  EXPECT_EQ(ParseArguments({"-"}).listing, "-");
}

TEST(ParseArgumentsTest, ValuesMayFollowAnEqualsSignAndTwoDashesEndTheOptions) {
  // The value starts after the first equals sign, so "A=B BBS" stays whole, and "--out=" gives an
  // empty value, not a missing one. After "--", "-x" is an operand despite its dash.
  const Options o = ParseArguments({"--bbs-name=A=B BBS", "--max-area=7", "--out=", "--", "-x"});
  EXPECT_EQ(o.bbs_name, "A=B BBS");
  EXPECT_EQ(o.max_area, 7);
  EXPECT_EQ(o.makewild_out, "");
  EXPECT_EQ(o.listing, "-x");
  EXPECT_EQ(ParseArguments({"--", "--"}).listing, "--");
  // A value that starts with a dash is still the value.
  EXPECT_EQ(ParseArguments({"--bbs-name", "-X-"}).bbs_name, "-X-");
}

TEST(ParseArgumentsTest, HelpAndVersionActAtOnce) {
  // Some rows go on with what would be a mistake by itself, an unknown option after -V or a second
  // operand after --help, to show that parsing stops before it. In "-hV" the h wins and
  // show_version stays false.
  static const struct {
    std::vector<std::string> args;
    bool help;
    bool version;
  } cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"--version"}, false, true},
      {{"-V"}, false, true},
      {{"-V", "--frobnicate"}, false, true},
      {{"a.txt", "--help", "b.txt"}, true, false},
      {{"--version-text", "4.10", "-V"}, false, true},
      {{"-hV"}, true, false},
      {{"a.txt"}, false, false},
  };
  for (const auto& c : cases) {
    const Options o = ParseArguments(c.args);
    EXPECT_EQ(o.help, c.help) << c.args[0];
    EXPECT_EQ(o.show_version, c.version) << c.args[0];
  }
  // --version is an option of its own, not a short form of --version-text.
  EXPECT_EQ(ParseArguments({"--version-text", "3.11"}).version_text, "3.11");
  EXPECT_FALSE(ParseArguments({"--version-text", "3.11"}).show_version);
}

// In the words that twinscan uses for the same mistakes, with the pointer
// to --help where the option itself is wrong.
TEST(ParseArgumentsTest, MistakesAreNamedAsTwinscanNamesThem) {
  // The length rows are one over the limit: 31 characters for a maximum of 30, 66 for 65. Hint is
  // false exactly where the option is known and has a value, but the value is refused.
  static const struct {
    std::vector<std::string> args;
    std::string message;
    bool hint;
  } cases[] = {
      {{"--frobnicate", "1"}, "unrecognized option '--frobnicate'", true},
      {{"--frobnicate=1"}, "unrecognized option '--frobnicate=1'", true},
      {{"--bbs"}, "unrecognized option '--bbs'", true},
      {{"-x"}, "invalid option -- 'x'", true},
      {{"-xh"}, "invalid option -- 'x'", true},
      {{"--makewild-version"}, "option '--makewild-version' requires an argument", true},
      {{"a.txt", "--out"}, "option '--out' requires an argument", true},
      {{"--help=yes"}, "option '--help' doesn't allow an argument", true},
      {{"--version=1"}, "option '--version' doesn't allow an argument", true},
      {{"a.txt", "b.txt"}, "extra operand 'b.txt'", true},
      {{"-", "--", "-"}, "extra operand '-'", true},
      {{"--makewild-version", "5"}, "--makewild-version must be 3 or 4, not '5'", false},
      {{"--makewild-version=four"}, "--makewild-version must be 3 or 4, not 'four'", false},
      {{"--bbs-name", std::string(31, 'X')},
       "--bbs-name must be at most 30 characters, not 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX'",
       false},
      {{"--version-text", "4.10.2"},
       "--version-text must be at most 5 characters, not '4.10.2'",
       false},
      {{"--allfiles-dir", std::string(66, 'D')},
       "--allfiles-dir must be at most 65 characters, not '" + std::string(66, 'D') + "'",
       false},
      {{"--max-area", "70000"}, "--max-area must be a number from 0 to 65535, not '70000'", false},
      {{"--record-length", "-1"},
       "--record-length must be a number from 0 to 65535, not '-1'",
       false},
  };
  for (const auto& c : cases) {
    try {
      ParseArguments(c.args);
      ADD_FAILURE() << c.args[0] << ": no error";
    } catch (const UsageError& e) {
      // The whole message is compared, not a fragment, so any change of wording in the parser has
      // to be made here too.
      EXPECT_EQ(std::string(e.what()), c.message) << c.args[0];
      EXPECT_EQ(e.hint(), c.hint) << c.args[0];
    }
  }
}

// "/?" asks for the help on Windows; elsewhere it is the listing's path.
TEST(ParseArgumentsTest, SlashQuestionMarkIsTheHelpOnlyOnWindows) {
  const Options o = ParseArguments({"/?"});
#ifdef _WIN32
  EXPECT_TRUE(o.help);
#else
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.listing, "/?");
#endif
}

TEST(PlansTest, DefaultsFollowTheListing) {
  // The second entry has status 1, a deleted record, yet its area 90 counts for the maximum and it
  // stays among the records below.
  std::istringstream in("A.ZIP 1 01/01/1990 7\nB.ZIP 1 01/01/1990 90 1\n");
  const auto entries = ParseListing(in);
  Options o;
  EXPECT_EQ(MakewildFor(o, entries).max_file_area, 90);
  EXPECT_EQ(MakewildFor(o, entries).version_text, "4.10");
  o.version = 3;
  // An explicit maximum wins over the listing even when it is lower than an area in use, here 20
  // against 90.
  o.max_area = 20;
  EXPECT_EQ(MakewildFor(o, entries).max_file_area, 20);
  EXPECT_EQ(MakewildFor(o, entries).version_text, "3.90");
  const auto all = AllFilesFor(o, entries);
  EXPECT_EQ(all.version, 3);
  EXPECT_EQ(all.record_length, 256);
  EXPECT_EQ(all.records.size(), 2u);
}

}  // namespace
}  // namespace twinscan::mkwildcat
