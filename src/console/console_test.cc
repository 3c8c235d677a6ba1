/*
 * Checks the console against fake displays, keys, clocks, speakers and adapters, reading results
 * back from its ScreenModel and from what the fakes recorded. Most tests use a 25-row fixture,
 * while those that vary rows, clock or key source build their own platform, which must be set up
 * before the Console because its constructor measures the adapter. The tests run from colours and
 * the frame through messages and direct writes to prompts, pauses, tones and signals. Time is the
 * fake clock's, so pauses of many seconds can be checked against elapsed().
 */
#include "console/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_testing.h"

namespace twinscan {
namespace {

// Numbers instead of character literals, because cells hold std::uint8_t: 201 is 0xC9, which would
// compare as negative where char is signed.
constexpr std::uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188,
                       kHorizontal = 205, kVertical = 186, kLeftTee = 204, kRightTee = 185;

const std::string kBanner1 = " TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files ";

// ---- Colour mapping.

TEST(MapColorsTest, Table) {
  // The monochrome rows sit on the borders of the folding: 7 stays 7, 8 to 15 become 15, 16 and up
  // become 31. Background 6 still turns to 0, while 7 and 9 turn to 7 and force the foreground to
  // 0.
  static const struct {
    bool color;
    int fg, bg;
    int want_fg, want_bg;
  } cases[] = {
      {true, 7, 0, 11, 1},   {true, 15, 0, 14, 1},  {true, 31, 0, 30, 1},  {true, 11, 0, 11, 1},
      {true, 4, 3, 4, 3},    {true, 0, 7, 0, 7},    {false, 0, 0, 7, 0},   {false, 7, 0, 7, 0},
      {false, 8, 0, 15, 0},  {false, 11, 0, 15, 0}, {false, 15, 0, 15, 0}, {false, 16, 0, 31, 0},
      {false, 31, 6, 31, 0}, {false, 15, 7, 0, 7},  {false, 3, 9, 0, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapColors(c.color, c.fg, c.bg), (ColorPair{c.want_fg, c.want_bg}))
        << (c.color ? "colour " : "mono ") << c.fg << " on " << c.bg;
  }
}

// A 25-row colour adapter, set before the console measures it.
struct Fake25 : FakeConsolePlatform {
  // Set in the constructor, since Console reads the row count while it is being built.
  Fake25() { adapter.info.rows = 25; }
};

class ConsoleTest : public ::testing::Test {
 protected:
  std::string Row(int row) const { return console_.screen().RowText(row); }
  std::uint8_t Char(int row, int column) const {
    return console_.screen().At(row, column).character;
  }
  std::uint8_t Attr(int row, int column) const {
    return console_.screen().At(row, column).attribute;
  }

  // Must come before console_, which keeps a reference to the platform and asks the adapter during
  // its own construction.
  Fake25 fake_;
  Console console_{fake_.platform};
};

TEST_F(ConsoleTest, SetTextColorAsksTheAdapterEachTime) {
  console_.SetTextColor(15, 0);
  EXPECT_EQ(console_.screen().foreground(), 14);
  EXPECT_EQ(console_.screen().background(), 1);
  // The adapter changes under a living console: the same request for 15 on 0 gave 14 on 1 before
  // and must now give 15 on 0, with exactly one more detection.
  fake_.adapter.info.color = false;
  const int before = fake_.adapter.detects();
  console_.SetTextColor(15, 0);
  EXPECT_EQ(fake_.adapter.detects(), before + 1);
  EXPECT_EQ(console_.screen().foreground(), 15);
  EXPECT_EQ(console_.screen().background(), 0);
  console_.SetColorDirect(7, 0);
  EXPECT_EQ(console_.screen().attribute(), 0x07);
}

TEST(ConsoleRowsTest, BelowTwoBecomes24) {
  // Counts that could not hold separate top and bottom rules. The console's answer and the model's
  // size must both fall back to 24.
  for (int reported : {0, 1, -3}) {
    FakeConsolePlatform fake;
    fake.adapter.info.rows = reported;
    Console console(fake.platform);
    EXPECT_EQ(console.Rows(), 24) << reported;
    EXPECT_EQ(console.screen().rows(), 24) << reported;
  }
  FakeConsolePlatform fake;
  fake.adapter.info.rows = 2;
  // Two is the smallest count taken as reported: a top and a bottom rule with no rows between
  // them.
  EXPECT_EQ(Console(fake.platform).Rows(), 2);
}

// ---- The frame.

class FrameTest : public ::testing::TestWithParam<int> {};

TEST_P(FrameTest, OutlineOnEveryRowCount) {
  FakeConsolePlatform fake;
  fake.adapter.info.rows = GetParam();
  Console console(fake.platform);
  // A different colour beforehand shows that DrawFrame sets its own pair and does not draw in the
  // one it finds.
  console.SetTextColor(15, 0);
  console.DrawFrame(kBanner1, "two", "three");
  const ScreenModel& s = console.screen();
  // Repeats the fallback of Rows(), so the parameter 0 expects a frame of 24 rows.
  const int rows = GetParam() < 2 ? 24 : GetParam();
  ASSERT_EQ(s.rows(), rows);
  EXPECT_EQ(s.window_top(), 1);
  EXPECT_EQ(s.window_bottom(), rows);
  EXPECT_EQ(s.At(1, 1).character, kTopLeft);
  EXPECT_EQ(s.At(1, 79).character, kTopRight);
  EXPECT_EQ(s.At(rows, 1).character, kBottomLeft);
  EXPECT_EQ(s.At(rows, 79).character, kBottomRight);
  for (int column = 2; column <= 78; ++column) {
    ASSERT_EQ(s.At(1, column).character, kHorizontal) << column;
    ASSERT_EQ(s.At(rows, column).character, kHorizontal) << column;
  }
  for (int row = 2; row < rows; ++row) {
    // All three banner lines have text, so the third is in row 4 and the separator, with its tees,
    // in row 5.
    if (row == 5) continue;  // the separator
    ASSERT_EQ(s.At(row, 1).character, kVertical) << row;
    ASSERT_EQ(s.At(row, 79).character, kVertical) << row;
  }
  for (int row = 1; row <= rows; ++row) {
    ASSERT_EQ(s.At(row, 80).character, ' ') << row;
    // Drawn in the frame colours, 7 on 0 mapped for colour: 11 on 1.
    ASSERT_EQ(s.At(row, 80).attribute, MakeAttribute(11, 1)) << row;
    ASSERT_EQ(s.At(row, 1).attribute, MakeAttribute(11, 1)) << row;
  }
  EXPECT_EQ(s.foreground(), 11);  // the frame colour stays current
}

// 0 exercises the fallback; the others are row counts the outline must follow to its last row.
INSTANTIATE_TEST_SUITE_P(Rows, FrameTest, ::testing::Values(0, 24, 25, 43, 50));

TEST(FrameBannerTest, BannerLinesAndSeparator) {
  static const struct {
    const char* line1;
    const char* line2;
    const char* line3;
    int separator_row;  // 0: none
  } cases[] = {
      {"one", "two", "three", 5}, {"one", "", "three", 5}, {"one", "", "", 3},
      {"", "two", "", 4},         {"", "", "", 0},
  };
  for (const auto& c : cases) {
    FakeConsolePlatform fake;
    Console console(fake.platform);
    console.DrawFrame(c.line1, c.line2, c.line3);
    const ScreenModel& s = console.screen();
    const std::string lines[] = {c.line1, c.line2, c.line3};
    for (int k = 1; k <= 3; ++k) {
      const std::string row = s.RowText(k + 1);
      const std::string inner = row.substr(1, 77);
      if (lines[k - 1].empty()) {
        // The row of an empty line may hold the separator: with only "one" it is in row 3, where
        // the second line would be. Otherwise that row must be blank between the sides.
        if (k + 1 != c.separator_row) {
          EXPECT_EQ(inner, std::string(77, ' '))
              << "row " << k + 1 << " of " << c.line1 << "|" << c.line2 << "|" << c.line3;
        }
      } else {
        // The same centring as ShowCentered: "three" has 5 characters, so it starts in column 40 -
        // 2 = 38.
        const int start = 40 - static_cast<int>(lines[k - 1].size()) / 2;
        EXPECT_EQ(row.substr(static_cast<std::size_t>(start - 1), lines[k - 1].size()),
                  lines[k - 1]);
      }
    }
    // Rows 2 to 5 cover every place the separator can take, so a rule drawn in the wrong row or
    // drawn twice shows up here.
    for (int row = 2; row <= 5; ++row) {
      const bool is_separator = row == c.separator_row;
      EXPECT_EQ(s.At(row, 1).character, is_separator ? kLeftTee : kVertical) << row;
      EXPECT_EQ(s.At(row, 79).character, is_separator ? kRightTee : kVertical) << row;
      // Column 40 lies inside each of the centred texts as well as the rule, so it tells a rule
      // from both text and blanks.
      EXPECT_EQ(s.At(row, 40).character == kHorizontal, is_separator) << row;
    }
  }
}

TEST_F(ConsoleTest, TitleBannerSpansColumns10To70) {
  console_.DrawFrame(kBanner1, "", "");
  ASSERT_EQ(kBanner1.size(), 61u);
  // 61 characters start in column 40 - 30 = 10 and end in column 70. The banner's own first
  // character is a blank, which is why the T stands in column 11.
  EXPECT_EQ(Row(2).substr(9, 61), kBanner1);
  EXPECT_EQ(Char(2, 9), ' ');
  EXPECT_EQ(Char(2, 71), ' ');
  EXPECT_EQ(Char(2, 11), 'T');
}

// ---- Centred messages.

TEST_F(ConsoleTest, ShowCenteredStartColumn) {
  // Halving drops the remainder, so lengths 60 and 61 both start in column 10, and 2 and 3 both in
  // column 39. 76 is the longest text shown whole.
  static const struct {
    std::size_t length;
    int start_column;
  } cases[] = {{76, 2}, {61, 10}, {63, 9}, {60, 10}, {1, 40}, {2, 39}, {3, 39}};
  for (const auto& c : cases) {
    // The lengths change from case to case, so leftovers of a longer text would spoil the searches
    // for the first and last x.
    console_.ClearRows(10, 10);
    // Column 5 is arbitrary: only the cursor's row may matter to ShowCentered.
    console_.MoveCursor(10, 5);
    const std::string text(c.length, 'x');
    console_.ShowCentered(text);
    const std::string row = Row(10);
    EXPECT_EQ(row.find('x'), static_cast<std::size_t>(c.start_column - 1)) << c.length;
    EXPECT_EQ(row.rfind('x'), static_cast<std::size_t>(c.start_column - 1) + c.length - 1);
    EXPECT_EQ(console_.screen().cursor_row(), 10);
    EXPECT_EQ(console_.screen().cursor_column(), c.start_column + static_cast<int>(c.length));
  }
}

TEST_F(ConsoleTest, ShowCenteredCutsTo76InTheSharedText) {
  console_.DrawFrame("", "", "");
  console_.MoveCursor(12);
  std::string text;
  // A running alphabet instead of one repeated letter, so that a cut at the wrong end would change
  // the text.
  for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>('A' + i % 26));
  console_.ShowCentered(text);
  EXPECT_EQ(console_.MessageText(), text.substr(0, 76));
  EXPECT_EQ(Row(12).substr(1, 76), text.substr(0, 76));
  EXPECT_EQ(Char(12, 1), kVertical);
  // The 76 characters fill columns 2 to 77, which leaves column 78 blank before the frame's right
  // side.
  EXPECT_EQ(Char(12, 78), ' ');
  EXPECT_EQ(Char(12, 79), kVertical);
  EXPECT_EQ(console_.screen().cursor_column(), 78);
}

TEST_F(ConsoleTest, AMessageWithAPathShowsItsStartAndFileNameWithinTheFrame) {
  // The lead has 21 characters, which leaves 76 - 21 = 55 for the path. The shortened path uses
  // exactly that: 39 characters of its start, 3 dots and the 13 of "/TWINSCAN.RPT".
  const std::string lead = "Writing output file: ";
  const std::string deep =
      "/srv/bbs/reports/2024/archive/weekly/by-area/uploads/checked/TWINSCAN.RPT";  // 73
  static const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"TWINSCAN.RPT", "TWINSCAN.RPT"},
      {"standard output", "standard output"},
      {std::string(55, 'p'), std::string(55, 'p')},  // just fits: 76 in all
      {deep, "/srv/bbs/reports/2024/archive/weekly/by.../TWINSCAN.RPT"},
  };
  for (const auto& c : cases) {
    console_.DrawFrame("", "", "");
    console_.MoveCursor(16);
    const std::string message = MessageWithPath(lead, c.path);
    EXPECT_EQ(message, lead + c.shown) << c.path;
    console_.ShowCentered(message);
    EXPECT_EQ(console_.MessageText(), lead + c.shown) << "nothing cut off: " << c.path;
    // Looked for on the screen as well as in the message, so that a message which fits in memory
    // but is cut when printed fails too.
    EXPECT_NE(Row(16).find(lead + c.shown), std::string::npos) << Row(16);
    EXPECT_EQ(Char(16, 1), kVertical);
    EXPECT_EQ(Char(16, 79), kVertical);
  }
  // A lead that fills the width leaves the path nothing.
  EXPECT_EQ(MessageWithPath(std::string(80, 'L'), "x.rpt"), std::string(80, 'L'));
}

TEST_F(ConsoleTest, ShowCenteredLeavesTheRestOfTheRow) {
  console_.MoveCursor(8, 1);
  // Fills the row in the initial 7 on 0, so that the check of column 41 can tell an untouched cell
  // from one printed in the new 14 on 1.
  console_.Print(std::string(80, '#'));
  console_.MoveCursor(8);
  console_.SetTextColor(15, 0);
  console_.ShowCentered("ab");
  // Two characters start in column 39, so 38 marks remain before them and 40 after.
  EXPECT_EQ(Row(8), std::string(38, '#').append("ab").append(40, '#'));
  EXPECT_EQ(Attr(8, 39), MakeAttribute(14, 1));
  EXPECT_EQ(Attr(8, 41), MakeAttribute(7, 0));
}

TEST_F(ConsoleTest, ShowCenteredEmptyMovesToColumn40) {
  console_.MoveCursor(9, 3);
  console_.ShowCentered("");
  // A length of 0 gives column 40 - 0 = 40; the cursor moves although nothing is printed.
  EXPECT_EQ(console_.screen().cursor_column(), 40);
  EXPECT_EQ(Row(9), std::string(80, ' '));
  EXPECT_EQ(console_.MessageText(), "");
}

// ---- Clearing rows.

TEST_F(ConsoleTest, ClearRowsKeepsTheFrameSides) {
  console_.DrawFrame(kBanner1, "two", "three");
  // Four rows get text but only two are cleared, so row 21 shows that the range does not reach
  // upwards.
  for (int row = 20; row <= 23; ++row) {
    console_.MoveCursor(row);
    console_.ShowCentered("some text on row " + std::to_string(row));
  }
  // Cleared cells take the current pair, 14 on 1, while the sides keep the frame's 11 on 1; this
  // change makes the two distinguishable.
  console_.SetTextColor(15, 0);
  console_.ClearRows(22, 23);
  for (int row = 22; row <= 23; ++row) {
    EXPECT_EQ(Char(row, 1), kVertical);
    EXPECT_EQ(Char(row, 79), kVertical);
    EXPECT_EQ(Attr(row, 1), MakeAttribute(11, 1));  // untouched
    for (int column = 2; column <= 78; ++column) {
      ASSERT_EQ(Char(row, column), ' ') << row << "," << column;
      ASSERT_EQ(Attr(row, column), MakeAttribute(14, 1)) << row << "," << column;
    }
  }
  EXPECT_NE(Row(21).find("row 21"), std::string::npos);
  EXPECT_EQ(console_.screen().cursor_row(), 23);
  // 77 blanks from column 2 leave the cursor in column 79, on the frame's side, so callers have to
  // position it again before they print.
  EXPECT_EQ(console_.screen().cursor_column(), 79);
}

TEST_F(ConsoleTest, ClearRowsReversedOrOffScreenDoesNothing) {
  console_.DrawFrame("", "", "");
  console_.MoveCursor(10);
  console_.ShowCentered("stay");
  // A copy of the whole model, so that every row can be compared after the three calls.
  const ScreenModel before = console_.screen();
  console_.ClearRows(12, 10);
  // The fixture has 25 rows, so this range lies wholly below the screen and the next one wholly
  // above it.
  console_.ClearRows(26, 30);
  console_.ClearRows(-2, 0);
  for (int row = 1; row <= before.rows(); ++row) EXPECT_EQ(Row(row), before.RowText(row)) << row;
}

// ---- Direct cell writes.

TEST_F(ConsoleTest, WriteScreenTextKeepsColoursAndCursor) {
  console_.DrawFrame("", "", "");
  console_.MoveCursor(12, 26);
  console_.SetTextColor(15, 0);
  // 21 characters and 10 blanks from column 26 reach column 56, so the counter's cells, 48 to 56,
  // already have the colours 14 on 1.
  console_.Print("Reading file records:" + std::string(10, ' '));
  // Makes 11 on 1 the current pair. Cells that still show 14 on 1 after the write prove that only
  // their characters changed.
  console_.SetTextColor(7, 0);
  console_.MoveCursor(3, 3);
  console_.WriteScreenText("   12,345", 0, 12, 48);
  EXPECT_EQ(Row(12).substr(47, 9), "   12,345");
  for (int column = 48; column <= 56; ++column) {
    EXPECT_EQ(Attr(12, column), MakeAttribute(14, 1)) << column;
  }
  EXPECT_EQ(Char(12, 57), ' ');
  // Column 57 lies just past the counter and was coloured by the frame alone.
  EXPECT_EQ(Attr(12, 57), MakeAttribute(11, 1));
  EXPECT_EQ(console_.screen().cursor_row(), 3);
  EXPECT_EQ(console_.screen().cursor_column(), 3);
  EXPECT_EQ(console_.screen().foreground(), 11);
}

TEST_F(ConsoleTest, WriteScreenTextPagesAndBounds) {
  console_.WriteScreenText("page3", 3, 1, 1);
  EXPECT_EQ(console_.screen().RowText(1, 3).substr(0, 5), "page3");
  EXPECT_EQ(Row(1), std::string(80, ' '));

  const ScreenModel before = console_.screen();
  // Pages run from 0 to 3, so 4 and -1 are the nearest invalid numbers; an empty text on a valid
  // page must do nothing either.
  console_.WriteScreenText("nothing", 4, 12, 48);
  console_.WriteScreenText("nothing", -1, 12, 48);
  console_.WriteScreenText("", 0, 12, 48);
  for (int page = 0; page < ScreenModel::kPages; ++page) {
    for (int row = 1; row <= before.rows(); ++row) {
      ASSERT_EQ(console_.screen().RowText(row, page), before.RowText(row, page));
    }
  }

  // Past column 80 the text goes on in the next row; at the page's end it stops.
  console_.WriteScreenText("ABCD", 0, 5, 79);
  EXPECT_EQ(Row(5).substr(78, 2), "AB");
  EXPECT_EQ(Row(6).substr(0, 2), "CD");
  // Only two cells are left on page 1. The rest of the text must be dropped and not run on into
  // page 2, which the check on that page's first row would show.
  console_.WriteScreenText("WXYZ", 1, 25, 79);
  EXPECT_EQ(console_.screen().RowText(25, 1).substr(78, 2), "WX");
  EXPECT_EQ(console_.screen().RowText(1, 2), std::string(80, ' '));
  console_.WriteScreenText("late", 0, 26, 1);
  // Row 0, column 1 is cell index -80, so all three characters lie before the page.
  console_.WriteScreenText("neg", 0, 0, 1);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // A text that starts before the page keeps only its part on the page.
  console_.WriteScreenText("-+ab", 0, 0, 79);
  // Row 0, column 79 is index -80 + 78 = -2: the first two characters are lost and "ab" lands in
  // columns 1 and 2 of row 1.
  EXPECT_EQ(Row(1).substr(0, 3), "ab ");
}

// The cells a direct write fills count as written, so that the terminal
// shows them although nothing else was ever drawn there; their neighbours
// still show what the terminal held.
TEST_F(ConsoleTest, WriteScreenTextMarksExactlyItsCellsWritten) {
  // Nine characters from column 48 fill columns 48 to 56.
  console_.WriteScreenText("        1", 0, 12, 48);
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    EXPECT_EQ(console_.screen().Written(12, column), column >= 48 && column <= 56) << column;
  }
  EXPECT_FALSE(console_.screen().Written(11, 48));
  EXPECT_FALSE(console_.screen().Written(13, 48));
  console_.WriteScreenText("xy", 1, 20, 1);  // another page: not shown, not marked
  EXPECT_FALSE(console_.screen().Written(20, 1));
}

// A character written alone changes the model, its written marks, its
// version and the display's updates as a text of that one character does,
// at the page's edges and off the page too.
TEST_F(ConsoleTest, WriteScreenCharacterDoesWhatAOneCharacterTextDoes) {
  // Cells are found by index, so a column off the row can still hit the page: row 5, column 81 is
  // row 6, column 1, and row 12, column -2 is row 11, column 78. Row 0, column 80 is index -1 and
  // row 26, column 1 is index 2000, each just off the page.
  static const struct {
    int row;
    int column;
  } cells[] = {{12, 56}, {1, 1}, {25, 80}, {5, 81}, {0, 80}, {0, 1}, {26, 1}, {-3, 5}, {12, -2}};
  Fake25 fake_text;
  Console by_text(fake_text.platform);
  // Both consoles get the same history first, so that their versions and update counts start out
  // equal.
  for (Console* console : {&console_, &by_text}) {
    console->MoveCursor(12, 26);
    console->Print("Reading file records:          ");
    console->MoveCursor(3, 3);
  }
  char character = 'a';
  for (const auto& cell : cells) {
    const std::uint64_t version = by_text.screen().version();
    console_.WriteScreenCharacter(character, cell.row, cell.column);
    by_text.WriteScreenText(std::string(1, character), 0, cell.row, cell.column);
    // One starting version is subtracted on both sides, so this also fails if the two consoles had
    // drifted apart in an earlier round.
    EXPECT_EQ(console_.screen().version() - version, by_text.screen().version() - version)
        << cell.row << "," << cell.column;
    // Holds off the page too: each call leads to an update even when no cell changes.
    EXPECT_EQ(fake_.display.updates(), fake_text.display.updates());
    for (int row = 1; row <= by_text.screen().rows(); ++row) {
      ASSERT_EQ(console_.screen().RowText(row), by_text.screen().RowText(row)) << row;
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        ASSERT_EQ(console_.screen().Written(row, column), by_text.screen().Written(row, column))
            << row << "," << column;
      }
    }
    // A new character for each cell, so a stale one from the round before cannot pass for the new
    // write.
    ++character;
  }
  EXPECT_EQ(console_.screen().cursor_row(), 3);
  EXPECT_EQ(console_.screen().cursor_column(), 3);

  fake_.interrupts.pending = 2;
  EXPECT_THROW(console_.WriteScreenCharacter('z', 12, 48), Interrupted);
  // The check for a signal comes before the write, so the cell still has the blank printed at the
  // start.
  EXPECT_EQ(Char(12, 48), ' ');
}

// ---- Printing and the window.

TEST_F(ConsoleTest, LineEndScrollsOnTheLastRow) {
  console_.MoveCursor(1, 1);
  console_.Print("top");
  // Column 79 of the last row: the character does not fill the line, so the scroll comes from
  // LineEnd alone.
  console_.MoveCursor(25, 79);
  console_.SetColorDirect(7, 0);
  console_.Print("x");
  console_.LineEnd();
  EXPECT_EQ(console_.screen().cursor_row(), 25);
  EXPECT_EQ(console_.screen().cursor_column(), 1);
  EXPECT_EQ(Row(24).substr(78, 1), "x");
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(Row(1), std::string(80, ' '));  // "top" scrolled away
}

// ---- The key prompt.

class PromptTest : public ConsoleTest {
 protected:
  std::string Prompt(std::string& allowed, bool& cancelled) {
    // Fixes where the echo goes, so the tests can look for it in row 12, column 70.
    console_.MoveCursor(12, 70);
    return console_.PromptKey(allowed, cancelled);
  }
};

TEST_F(PromptTest, LowerCaseIsAcceptedAsUpper) {
  fake_.keys.Type("s");
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "S");
  EXPECT_FALSE(cancelled);
  // Acceptance empties the caller's list, which is how this differs from a cancelled prompt, where
  // the list stays as it was.
  EXPECT_EQ(allowed, "");
  EXPECT_EQ(Char(12, 70), 'S');
  EXPECT_EQ(console_.screen().cursor_column(), 71);
  EXPECT_FALSE(console_.screen().cursor_visible());
}

TEST_F(PromptTest, KeysNotAllowedAreDroppedSilently) {
  fake_.keys.Type("1");
  fake_.keys.Type("9");
  fake_.keys.Type("0");
  fake_.keys.Press(Key{13, 0x1C});
  fake_.keys.Press(Key{8, 0x0E});
  // A function key carries the character 0, which is not in the list and so is refused like any
  // other character.
  fake_.keys.Press(Key{0, 0x3B});  // F1
  fake_.keys.Type("5");
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "5");
  EXPECT_EQ(fake_.keys.remaining(), 0u);
  // The 5 stands in the prompt's own column with a blank after it, so none of the six refused keys
  // was echoed or moved the cursor.
  EXPECT_EQ(Row(12).substr(69, 2), "5 ");
  EXPECT_EQ(fake_.speaker.tones().size(), 0u);
}

TEST_F(PromptTest, CursorShowsOnlyWhileWaiting) {
  // The x is refused, so the prompt goes through a second wait before the 7 ends it.
  fake_.keys.Type("x7");
  std::string allowed = "2345678S";
  bool cancelled = false;
  Prompt(allowed, cancelled);
  ASSERT_TRUE(fake_.display.last_presented().has_value());
  // Presented while waiting: the cursor was shown then; now it is hidden.
  EXPECT_FALSE(console_.screen().cursor_visible());
  // PromptKey hides the cursor before its last Present; in the other order the terminal would go
  // on showing it.
  EXPECT_FALSE(fake_.display.last_presented()->cursor_visible());
}

TEST_F(PromptTest, EscCancels) {
  fake_.keys.Type("1");
  fake_.keys.Press(Key{27, 0x01});
  fake_.keys.Type("5");
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "");
  EXPECT_TRUE(cancelled);
  // Cancelling leaves the list alone, so the caller could ask again with it.
  EXPECT_EQ(allowed, "2345678S");
  EXPECT_EQ(Row(12).substr(69, 2), "  ");
  EXPECT_FALSE(console_.screen().cursor_visible());
  EXPECT_EQ(fake_.keys.remaining(), 1u);  // nothing read past the Esc
}

TEST_F(PromptTest, TheDisplayIsToldOfAPromptThatWaitsAndOfItsEnd) {
  // However many keys are refused, a prompt reports one wait and one end. The end carries the
  // accepted text, so a typed s is reported as S, and Esc gives an empty answer.
  static const struct {
    const char* label;
    std::vector<Key> keys;  // typed at the keyboard
    bool typed_ahead;       // a "5" typed ahead, as -n 5 gives it
    bool end_input;
    std::vector<std::string> events;
  } cases[] = {
      {"a key", {{'s', 0}}, false, false, {"waits: Enter the mode: ", "ends: S"}},
      {"refused keys first",
       {{'1', 0}, {'x', 0}, {'7', 0}},
       false,
       false,
       {"waits: Enter the mode: ", "ends: 7"}},
      {"Esc", {{27, 0x01}}, false, false, {"waits: Enter the mode: ", "ends: "}},
      // Nothing waits: nothing to tell.
      {"typed ahead", {}, true, false, {}},
      {"end of input", {}, false, true, {}},
  };
  for (const auto& c : cases) {
    FakeConsolePlatform fake;
    Console console(fake.platform);
    for (const Key key : c.keys) fake.keys.Press(key);
    if (c.typed_ahead) console.TypeAhead(Key{'5', 0});
    if (c.end_input) fake.keys.EndInput();
    console.DrawFrame("", "", "");
    console.MoveCursor(12);
    // The question is read back from the screen: 16 characters in columns 32 to 47, with the
    // cursor in 48. Its final blank lies before the cursor and so belongs to the reported text.
    console.ShowCentered("Enter the mode: ");
    std::string allowed = "2345678S";
    bool cancelled = false;
    console.PromptKey(allowed, cancelled);
    EXPECT_EQ(fake.display.prompt_events(), c.events) << c.label;
  }
}

TEST_F(PromptTest, EndOfInputCancels) {
  // Both keys are refused, so the prompt reaches the end of input in its third wait and not at
  // once.
  fake_.keys.Type("19");
  fake_.keys.EndInput();
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "");
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(console_.screen().cursor_visible());
}

TEST_F(PromptTest, OnlyTheEndOfInputCountsAsTheInputEnding) {
  // The flag is set only when a wait finds no key. A 5 or an Esc that happens to be the last key
  // ends the prompt before the end is noticed, so the flag stays false.
  static const struct {
    const char* what;
    std::string keys;
    bool end_input;
    bool ended;
  } cases[] = {
      {"keys not allowed, then the end", "19x\r", true, true},
      {"nothing at all", "", true, true},
      {"Esc as the last key", "\x1b", true, false},
      {"Esc with keys behind it",
       "\x1b"
       "5",
       false, false},
      {"a mode key as the last key", "5", true, false},
  };
  for (const auto& c : cases) {
    FakeConsolePlatform fake;
    Console console(fake.platform);
    fake.keys.Type(c.keys);
    if (c.end_input) fake.keys.EndInput();
    std::string allowed = "2345678S";
    bool cancelled = false;
    console.PromptKey(allowed, cancelled);
    EXPECT_EQ(console.input_ended(), c.ended) << c.what;
  }
}

TEST_F(PromptTest, AKeyTypedAheadIsTakenAndEchoedBeforeTheSourceIsAsked) {
  // The source has no key and no end: asking it would be a test fault.
  console_.TypeAhead(Key{'S', 0});
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "S");
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(fake_.keys.takes(), 0);
  EXPECT_EQ(Char(12, 70), 'S');
  EXPECT_FALSE(console_.screen().cursor_visible());
  EXPECT_GE(fake_.display.presents(), 2) << "the waiting prompt, then its echo";
  EXPECT_FALSE(console_.input_ended());
}

TEST_F(PromptTest, AKeyTypedAheadGoesThroughTheListLikeAnyOther) {
  console_.TypeAhead(Key{'9', 0});
  // The refused 9 does not clear the queue: the s behind it is taken next and raised to upper
  // case.
  console_.TypeAhead(Key{'s', 0});
  fake_.keys.Type("5");
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(Prompt(allowed, cancelled), "S");
  EXPECT_EQ(fake_.keys.remaining(), 1u) << "the source's key is left for later";
  // An empty list accepts any key, so this second prompt shows that the source's 5 is still there
  // to be read.
  std::string any;
  EXPECT_EQ(console_.PromptKey(any, cancelled), "5");
}

TEST_F(PromptTest, KeysRefusedUpToTheSourcesLimitAreTheEndOfInput) {
  static const struct {
    int limit;
    int refused;         // keys typed that the prompt refuses, then a 5
    const char* result;  // what the prompt gives
    bool given_up;
  } cases[] = {
      {4096, 4095, "5", false},  // one short of the limit: the 5 is taken
      {4096, 4096, "", true},    // the limit: the 5 is never read
      {4096, 10000, "", true},  {3, 3, "", true},
      {0, 10000, "5", false},  // no limit: a person at a terminal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.refused) + " refused, limit " + std::to_string(c.limit));
    FakeConsolePlatform fake;
    Console console(fake.platform);
    fake.keys.SetRefusedKeyLimit(c.limit);
    // The y becomes Y before the lookup and is not in the list, so each one counts as refused.
    fake.keys.Type(std::string(static_cast<std::size_t>(c.refused), 'y'));
    fake.keys.Type("5");
    std::string allowed = "2345678S";
    bool cancelled = false;
    EXPECT_EQ(console.PromptKey(allowed, cancelled), c.result);
    EXPECT_EQ(cancelled, c.given_up);
    EXPECT_EQ(console.InputGivenUp(), c.given_up);
    // The count stops at the limit: of 10000 refused keys with a limit of 4096, only 4096 were
    // read.
    EXPECT_EQ(console.RefusedKeys(), c.given_up ? c.limit : c.refused);
    // What the prompt left unread: 10000 - 4096 = 5904 refused keys and the 5 behind them, 5905 in
    // all.
    EXPECT_EQ(fake.keys.remaining(),
              c.given_up ? static_cast<std::size_t>(c.refused - c.limit + 1) : 0u);
  }
}

TEST_F(PromptTest, EmptyListAcceptsTheFirstKeyAsTyped) {
  // Without a list there is no change to upper case, and even the character 0 of a function key or
  // an Enter counts as an answer.
  static const Key keys[] = {{'s', 0}, {0, 0x3B}, {'1', 0}, {13, 0x1C}};
  for (const Key& key : keys) {
    FakeConsolePlatform fake;
    Console console(fake.platform);
    fake.keys.Press(key);
    fake.keys.Type("z");
    std::string allowed;
    bool cancelled = false;
    console.MoveCursor(12, 70);
    const std::string got = console.PromptKey(allowed, cancelled);
    // For the character 0 this is a text of length 1, which is not the empty text of a cancelled
    // prompt.
    EXPECT_EQ(got, std::string(1, static_cast<char>(key.character)));
    EXPECT_FALSE(cancelled);
    // Enter's character 13 is stored in the cell like any other and does not act as a line break.
    EXPECT_EQ(console.screen().At(12, 70).character, key.character);
    EXPECT_EQ(fake.keys.remaining(), 1u);
  }
}

TEST_F(ConsoleTest, ReadKeyGivesCharacterAndScan) {
  fake_.keys.Press(Key{0, 0x48});
  EXPECT_EQ(console_.ReadKey(), (Key{0, 0x48}));
  fake_.keys.EndInput();
  // The end of input looks like Esc to the caller, so a loop that leaves on Esc cannot hang there.
  EXPECT_EQ(console_.ReadKey().character, 27);
}

// ---- Timed pauses on a fake clock.

class PauseTest : public ConsoleTest {};

TEST_F(PauseTest, ZeroOrNegativeReadsNoClock) {
  // -32768 is the lowest value the parameter can hold; times 10 it still fits the 32-bit tick
  // count and stays negative.
  for (int seconds : {0, -1, -32768}) {
    console_.TimedPause(static_cast<std::int16_t>(seconds));
    EXPECT_EQ(fake_.clock.reads(), 0) << seconds;
    EXPECT_EQ(fake_.clock.elapsed(), 0.0);
  }
}

// The tick values a pause sees change, counted by watching the clock.
class CountingClock : public FakeClock {
 public:
  using FakeClock::FakeClock;
  float SecondsSinceMidnight() override {
    const float s = FakeClock::SecondsSinceMidnight();
    // The same rounding and wrap as the console's own tick value, so that both see a change at the
    // same reading.
    const long tick = std::lround(static_cast<double>(s) * 10.0) % 1000;
    // last_ starts at -1, so the first reading only sets the starting point and is not counted.
    if (last_ >= 0 && tick != last_) ++changes_;
    last_ = tick;
    return s;
  }
  int changes() const { return changes_; }

 private:
  long last_ = -1;
  int changes_ = 0;
};

// A platform around the counting clock. The clock is declared first because the keys and the
// speaker take its address, and platform last because it is built from all the others.
struct CountingPlatform {
  explicit CountingPlatform(double start) : clock(start) {}
  CountingClock clock;
  ScriptedKeys keys{&clock};
  RecordingDisplay display;
  RecordingSpeaker speaker{&clock};
  FakeAdapter adapter;
  ConsolePlatform platform{display, keys, clock, speaker, adapter};
};

TEST(PauseTicksTest, OneSecondIsTenTickChanges) {
  // Starting anywhere in a tick, and across the wrap 999 -> 0 and midnight.
  for (double start : {36000.0, 36000.04, 99.55, 86399.5, 86399.95}) {
    CountingPlatform p(start);
    Console console(p.platform);
    console.TimedPause(1);
    EXPECT_EQ(p.clock.changes(), 10) << start;
    // The first tick may be almost over when the pause begins, so ten changes can take little more
    // than nine tenths of a second; the margins also allow for the clock's coarse steps.
    EXPECT_GT(p.clock.elapsed(), 0.85) << start;
    EXPECT_LT(p.clock.elapsed(), 1.1) << start;
  }
  CountingPlatform p(500.0);
  Console console(p.platform);
  console.TimedPause(5);
  EXPECT_EQ(p.clock.changes(), 50);
}

TEST_F(PauseTest, SleepsOnTheKeySourceInsteadOfSpinning) {
  console_.TimedPause(1);
  // About one clock reading per wait: 18 readings a second, a few more reads.
  EXPECT_LT(fake_.clock.reads(), 80);
  // Shows that the time went by in waits for a key, which is what lets a key end the pause early.
  EXPECT_GT(fake_.keys.takes(), 0);
}

TEST_F(PauseTest, KeyEndsItAtTheEndOfItsTickAndIsConsumed) {
  // Arrives 2.03 s into a pause of 5 s, in the middle of a tick, so the test can tell an end at
  // the key itself from one at the end of its tick.
  fake_.keys.PressAt(Key{'q', 0}, 2.03);
  fake_.keys.Type("n");  // queued behind 'q': left for the prompt
  console_.TimedPause(5);
  const double ended = fake_.clock.elapsed();
  EXPECT_GT(ended, 2.03);
  // Allows the rest of the tick, at most a tenth of a second, and some clock steps.
  EXPECT_LT(ended, 2.03 + 0.2);
  EXPECT_EQ(fake_.keys.remaining(), 1u);  // 'q' consumed, "n" left
  std::string allowed;
  bool cancelled = false;
  EXPECT_EQ(console_.PromptKey(allowed, cancelled), "n");
}

TEST_F(PauseTest, KeyWaitingBeforeThePauseEndsTheFirstTick) {
  fake_.keys.Type("x");
  console_.TimedPause(15);
  // A pause of 15 s shrinks to its first tick, about 0.1 s, and the key does not end it any sooner
  // than that.
  EXPECT_LE(fake_.clock.elapsed(), 0.11);
  EXPECT_EQ(fake_.keys.remaining(), 0u);
}

TEST_F(PauseTest, AKeyTypedAheadEndsTheFirstTickAndIsConsumed) {
  // With the source at its end, only the typed-ahead key can cut the first pause short.
  fake_.keys.EndInput();
  console_.TypeAhead(Key{' ', 0});
  console_.TimedPause(5);
  EXPECT_LE(fake_.clock.elapsed(), 0.11);
  // The second pause runs its full length, which it could not do if the key were still queued.
  console_.TimedPause(1);
  EXPECT_GT(fake_.clock.elapsed(), 0.85) << "the key was used up by the first pause";
}

TEST_F(PauseTest, EndOfInputRunsTheFullLength) {
  fake_.keys.EndInput();
  console_.TimedPause(5);
  // The end of input is not taken for a key: the pause sleeps on the clock and still counts all
  // fifty ticks.
  EXPECT_GT(fake_.clock.elapsed(), 4.85);
  EXPECT_LT(fake_.clock.elapsed(), 5.1);
}

TEST(PauseOverflowTest, LongPauseDoesNotWrapNegative) {
  // 3277 s would overflow 16 bits when multiplied by 10; it is still a pause.
  FakeConsolePlatform fake;
  Console console(fake.platform);
  // Ends the pause after 3 s, so the test need not run through all 32770 ticks. A count wrapped to
  // 16 bits would be -32766, and the pause would return at once with nothing elapsed.
  fake.keys.PressAt(Key{'k', 0}, 3.0);
  console.TimedPause(3277);
  EXPECT_GT(fake.clock.elapsed(), 3.0);
}

// ---- Tones.

TEST_F(ConsoleTest, TonesSoundOneAfterAnother) {
  console_.PlayTone(660);
  console_.PlayTone(550);
  const auto& tones = fake_.speaker.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].frequency, 660);
  EXPECT_EQ(tones[1].frequency, 550);
  for (const auto& tone : tones) {
    EXPECT_EQ(tone.ticks, 2);
    // Two ticks of a clock that runs at about 18.2 a second last about 0.11 s.
    EXPECT_NEAR(tone.end - tone.start, 0.11, 0.005);
  }
  // The second tone may not begin before the first has ended, so a tune keeps its order and its
  // length.
  EXPECT_GE(tones[1].start, tones[0].end);
}

// ---- Signals.

TEST_F(ConsoleTest, PendingSignalThrowsOnceFromAnyOperation) {
  fake_.interrupts.pending = 2;
  try {
    console_.WriteScreenText("1", 0, 12, 48);
    FAIL() << "no Interrupted";
  } catch (const Interrupted& e) {
    EXPECT_EQ(e.signal_number(), 2);
  }
  // The signal is looked for before the write, so the model is as it was.
  EXPECT_EQ(Char(12, 48), ' ');
  // The shutdown that follows can still use the console.
  console_.MoveCursor(25, 79);
  console_.SetColorDirect(7, 0);
  console_.LineEnd();
  EXPECT_EQ(console_.screen().cursor_column(), 1);
}

// A key source whose wait is woken by a signal, as a blocked poll is.
class SignalDuringWait : public KeySource {
 public:
  explicit SignalDuringWait(FakeInterrupts& interrupts) : interrupts_(interrupts) {}
  // The signal arrives during the wait and no key comes back, so the console has to look for
  // signals again before it waits a second time.
  std::optional<Key> TakeKey(int) override {
    ++waits;
    interrupts_.pending = 15;
    return std::nullopt;
  }
  // Must be false: at the end of input a prompt would cancel and a pause would sleep on the clock,
  // and neither would call TakeKey.
  bool AtEnd() const override { return false; }
  int waits = 0;

 private:
  FakeInterrupts& interrupts_;
};

TEST(ConsoleSignalTest, SignalDuringAWaitThrows) {
  for (int which = 0; which < 2; ++which) {
    FakeClock clock;
    FakeInterrupts interrupts;
    SignalDuringWait keys(interrupts);
    RecordingDisplay display;
    RecordingSpeaker speaker(&clock);
    FakeAdapter adapter;
    ConsolePlatform platform{display, keys, clock, speaker, adapter, &interrupts};
    Console console(platform);
    std::string allowed = "S";
    // Declared outside the try block, so that it can be checked after the throw: an interrupted
    // prompt is not a cancelled one.
    bool cancelled = false;
    try {
      if (which == 0) console.PromptKey(allowed, cancelled);
      if (which == 1) console.TimedPause(5);
      FAIL() << "no Interrupted, case " << which;
    } catch (const Interrupted& e) {
      EXPECT_EQ(e.signal_number(), 15);
    }
    // Exactly one wait: the signal ends the operation on its next check, not after a further wait.
    EXPECT_EQ(keys.waits, 1) << which;
    EXPECT_FALSE(cancelled);
    // An interrupted prompt has ended too, without an answer.
    EXPECT_EQ(display.prompt_events(), (which == 0 ? std::vector<std::string>{"waits: ", "ends: "}
                                                   : std::vector<std::string>{}))
        << which;
  }
}

TEST_F(ConsoleTest, PresentsBeforeWaits) {
  fake_.keys.Type("a");
  console_.MoveCursor(3, 3);
  console_.Print("shown");
  console_.ReadKey();
  ASSERT_TRUE(fake_.display.last_presented().has_value());
  EXPECT_EQ(fake_.display.last_presented()->RowText(3).substr(2, 5), "shown");
  // Counted after ReadKey, so only a Present made by PlayTone itself can raise it.
  const int before = fake_.display.presents();
  console_.PlayTone(660);
  EXPECT_GT(fake_.display.presents(), before);
}

TEST_F(ConsoleTest, MessagesArePresentedAtOnceAndOnlyTheCounterWaits) {
  // Each message must be on the terminal while its phase works, so it is
  // presented as it is written; the per-record counter may be put off.
  const auto presented_row = [&](int row) {
    EXPECT_TRUE(fake_.display.last_presented().has_value());
    // The expectation above does not stop the lambda, so an empty text is returned here where
    // reading the missing model would be undefined.
    return fake_.display.last_presented() ? fake_.display.last_presented()->RowText(row) : "";
  };
  console_.DrawFrame("BANNER", "", "");
  EXPECT_EQ(presented_row(2), console_.screen().RowText(2));
  console_.MoveCursor(10);
  console_.ShowCentered("Reading MAKEWILD.DAT");
  EXPECT_EQ(presented_row(10), console_.screen().RowText(10));
  console_.ClearRows(10, 10);
  EXPECT_EQ(presented_row(10), console_.screen().RowText(10));
  console_.MoveCursor(12, 3);
  console_.Print("phase");
  EXPECT_EQ(presented_row(12), console_.screen().RowText(12));
  console_.LineEnd();
  // LineEnd changes no text here, only the cursor, and that has to be presented as well.
  EXPECT_EQ(fake_.display.last_presented()->cursor_row(), console_.screen().cursor_row());

  const int presents = fake_.display.presents();
  const int updates = fake_.display.updates();
  console_.WriteScreenText("      42", 0, 12, 48);
  // A direct write asks the display for an update and forces no Present, so a counter that changes
  // with each record does not force a redraw each time.
  EXPECT_EQ(fake_.display.presents(), presents);
  EXPECT_EQ(fake_.display.updates(), updates + 1);
}

}  // namespace
}  // namespace twinscan
