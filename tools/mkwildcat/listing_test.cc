/*
 * Tests the listing parser, the argument parser and the plan builders on in-memory text, without
 * touching files. Good input is compared field by field, and bad input is checked for the
 * exception type, with listing errors also checked for line number and wording. Several cases sit
 * just past a limit, so changing a range or message in the parsers shows up here.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace twinscan::mkwildcat {
namespace {

TEST(ParseListingTest, LinesBecomeEntries) {
  // The sample mixes a comment, a CRLF ending, a blank line, tabs, indentation, both date formats,
  // a negative size and a missing status.
  std::istringstream in(
      "# name size date area status\n"
      "PKZ204G.EXE 202574 02/29/2000 12\r\n"
      "\n"
      "   readme\t0  1980-01-01  1  \n"
      "OLD.ZIP -5 none 65535 -1\n");
  const auto entries = ParseListing(in);
  // ASSERT stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "PKZ204G.EXE");
  EXPECT_EQ(entries[0].size, 202574);
  // 2000-01-01 is day 36524 counted from 1900-01-01 as 0; 29 February is 59 days later, giving
  // 36583.
  EXPECT_EQ(entries[0].day_number, 36583);
  EXPECT_EQ(entries[0].area, 12);
  EXPECT_EQ(entries[0].status, 0);
  EXPECT_EQ(entries[1].name, "readme");
  EXPECT_EQ(entries[1].day_number, 29219);
  EXPECT_EQ(entries[2].size, -5);
  EXPECT_EQ(entries[2].day_number, 65535);
  EXPECT_EQ(entries[2].area, 65535);
  EXPECT_EQ(entries[2].status, -1);
}

TEST(ParseListingTest, BadLinesNameTheirLine) {
  // Each text in says must occur in the message, so it tells which check fired. ABCDEFGHI.ZIP has
  // 13 characters, and 2147483648 is one above the 32-bit maximum.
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
    // A good line and a comment come first, so the bad line is the third; this proves that
    // comments are counted.
    std::istringstream in(std::string("OK.ZIP 1 01/01/1990 1\n# fine\n") + c.line + "\n");
    try {
      ParseListing(in);
      ADD_FAILURE() << "no error for " << c.line;
    } catch (const ListingError& e) {
      EXPECT_EQ(e.line(), 3) << c.line;
      EXPECT_NE(std::string(e.what()).find("line 3: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ParseArgumentsTest, OptionsAndListing) {
  const Options o = ParseArguments({"--makewild-version", "3", "--bbs-name", "THE BBS",
                                    "--allfiles-dir", "D:\\WC\\", "--max-area", "40",
                                    "--record-length", "150", "--out", "out", "files.txt"});
  EXPECT_EQ(o.version, 3);
  EXPECT_EQ(o.bbs_name, "THE BBS");
  EXPECT_EQ(o.all_files_dir, "D:\\WC\\");
  EXPECT_EQ(o.max_area, 40);
  EXPECT_EQ(o.record_length, 150);
  EXPECT_EQ(o.makewild_out, "out");
  EXPECT_EQ(o.allfiles_out, "out");
  EXPECT_EQ(o.listing, "files.txt");
  EXPECT_FALSE(o.help);
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  EXPECT_EQ(ParseArguments({}).listing, "-");
  EXPECT_EQ(ParseArguments({"-"}).listing, "-");
}

TEST(ParseArgumentsTest, BadOptions) {
  // The value -1 shows that text starting with a dash is still taken as a value. The 31 X's and
  // the six characters of 4.10.2 are each one over their limit.
  static const std::vector<std::string> cases[] = {
      {"--makewild-version", "5"},
      {"--makewild-version"},
      {"--bbs-name", std::string(31, 'X')},
      {"--max-area", "70000"},
      {"--record-length", "-1"},
      {"--frobnicate", "1"},
      {"--frobnicate"},
      {"a.txt", "b.txt"},
      {"--version-text", "4.10.2"},
  };
  for (const auto& args : cases) {
    EXPECT_THROW(ParseArguments(args), UsageError) << args[0];
  }
}

TEST(PlansTest, DefaultsFollowTheListing) {
  // The highest area, 90, belongs to a record marked deleted, which still counts towards the
  // default maximum.
  std::istringstream in("A.ZIP 1 01/01/1990 7\nB.ZIP 1 01/01/1990 90 1\n");
  const auto entries = ParseListing(in);
  Options o;
  EXPECT_EQ(MakewildFor(o, entries).max_file_area, 90);
  EXPECT_EQ(MakewildFor(o, entries).version_text, "4.10");
  o.version = 3;
  // An explicit maximum wins even though the listing goes up to 90.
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
