#include "terminal/ansi_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console_testing.h"
#include "terminal/transcript.h"
#include "text/cp437.h"

namespace twinscan {
namespace {

// ---- CP437 glyphs.

TEST(Cp437Test, GlyphsOfEveryByte) {
  static const struct {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0, " "},        {1, "\u263A"},   {2, "\u263B"},   {3, "\u2665"},   {7, "\u2022"},
      {10, "\u25D9"},  {13, "\u266A"},  {27, "\u2190"},  {31, "\u25BC"},  {32, " "},
      {'A', "A"},      {126, "~"},      {127, "\u2302"}, {128, "\u00C7"}, {130, "\u00E9"},
      {185, "\u2563"}, {186, "\u2551"}, {187, "\u2557"}, {188, "\u255D"}, {200, "\u255A"},
      {201, "\u2554"}, {204, "\u2560"}, {205, "\u2550"}, {219, "\u2588"}, {225, "\u00DF"},
      {254, "\u25A0"}, {255, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Utf8(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437Test, NoByteShowsAsAControlCode) {
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437CodePoint(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << b;
    // The reverse table finds each glyph again (byte 0 shares the blank).
    if (b != 0) {
      EXPECT_EQ(Cp437FromCodePoint(cp), static_cast<std::uint8_t>(b)) << b;
    }
  }
}

// ---- Attributes.

TEST(AttributeSgrTest, PcColoursInAnsiOrder) {
  static const struct {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      {7, 0, "\x1b[0;37;40m"},  {11, 1, "\x1b[0;96;44m"},   {14, 1, "\x1b[0;93;44m"},
      {1, 4, "\x1b[0;34;41m"},  {4, 1, "\x1b[0;31;44m"},    {6, 3, "\x1b[0;33;46m"},
      {3, 6, "\x1b[0;36;43m"},  {5, 2, "\x1b[0;35;42m"},    {8, 0, "\x1b[0;90;40m"},
      {9, 0, "\x1b[0;94;40m"},  {12, 0, "\x1b[0;91;40m"},   {13, 0, "\x1b[0;95;40m"},
      {15, 7, "\x1b[0;97;47m"}, {30, 1, "\x1b[0;93;44;5m"}, {16, 0, "\x1b[0;30;40;5m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttributeSgr(MakeAttribute(c.fg, c.bg)), c.sgr) << c.fg << " on " << c.bg;
  }
}

TEST(AttributeSgrTest, WithoutColoursBoldReverseAndBlink) {
  static const struct {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      // The monochrome pairs: grey, bright white, blinking bright white on
      // black, and black on grey.
      {7, 0, "\x1b[0m"},
      {15, 0, "\x1b[0;1m"},
      {31, 0, "\x1b[0;1;5m"},
      {0, 7, "\x1b[0;7m"},
      // Whatever else a cell may hold.
      {23, 0, "\x1b[0;5m"},
      {15, 7, "\x1b[0;1;7m"},
      {11, 1, "\x1b[0;1;7m"},
      {1, 0, "\x1b[0m"},
      {8, 0, "\x1b[0;1m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonochromeSgr(MakeAttribute(c.fg, c.bg)), c.sgr) << c.fg << " on " << c.bg;
  }
}

// ---- Rendering.

// The text the terminal puts into cells: the bytes outside escape
// sequences, as characters (one per UTF-8 sequence).
std::size_t CellsWritten(const std::string& out) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      i = out.find_first_of("mHJlh]", i + 2);  // the end of a CSI the renderer sends
      if (i == std::string::npos) break;
      continue;
    }
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) ++cells;
  }
  return cells;
}

// A screen with every attribute and every character in it.
ScreenModel EveryCell() {
  ScreenModel screen(4);
  for (int i = 0; i < 256; ++i) {
    screen.At(1 + i / 80, 1 + i % 80).character = static_cast<std::uint8_t>(i);
    screen.At(1 + i / 80, 1 + i % 80).attribute = static_cast<std::uint8_t>(255 - i);
  }
  screen.SetWindow(1, 4);
  return screen;
}

TEST(RendererOptionsTest, NoColourCodesWithoutColours) {
  ScreenModel screen = EveryCell();
  AnsiRenderer renderer(80, 4, {.charset = Charset(), .color = false});
  // Drawn after a clear of the whole screen, as the frame is.
  ScreenModel cleared(4);
  cleared.ClearWindow();
  for (int row = 1; row <= 4; ++row) {
    for (int column = 1; column <= 80; ++column) cleared.At(row, column) = screen.At(row, column);
  }
  const std::string out = renderer.Render(cleared) + AnsiRenderer::EndSequence();
  const std::vector<int> parameters = SgrParameters(out);
  EXPECT_FALSE(parameters.empty());
  for (const int p : parameters) EXPECT_FALSE(IsColourSgrParameter(p)) << p;
  for (const int p : {0, 1, 5, 7}) {
    EXPECT_NE(std::find(parameters.begin(), parameters.end(), p), parameters.end()) << p;
  }
  // With colours, the same screen has them.
  AnsiRenderer coloured(80, 4);
  const std::vector<int> colour = SgrParameters(coloured.Render(cleared));
  EXPECT_NE(std::find_if(colour.begin(), colour.end(), IsColourSgrParameter), colour.end());
}

TEST(RendererOptionsTest, EveryCharsetFillsOneColumnACell) {
  static const struct {
    const char* name;
    Charset charset;
    const char* frame;  // "\xC9\xCD\xBB" at 1,1 and "\xBA\x82" at 2,1
  } cases[] = {
      {"utf-8", Charset(), "\u2554\u2550\u2557\x1b[2;1H\u2551\u00E9"},
      {"cp437", Charset::Named(CharsetName::kCp437), "\xC9\xCD\xBB\x1b[2;1H\xBA\x82"},
      {"ascii", Charset::Named(CharsetName::kAscii), "+=+\x1b[2;1H|?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen(3);
    screen.SetCursor(1, 1);
    screen.Print("\xC9\xCD\xBB");
    screen.SetCursor(2, 1);
    screen.Print("\xBA\x82");
    AnsiRenderer renderer(80, 3, {.charset = c.charset});
    EXPECT_EQ(renderer.Render(screen),
              std::string("\x1b[?25l\x1b[1;1H\x1b[0;37;40m") + c.frame + "\x1b[2;3H");
    // Every cell of a whole screen: as many characters as cells.
    AnsiRenderer full(80, 4, {.charset = c.charset});
    ScreenModel every = EveryCell();
    every.ClearWindow();
    EXPECT_EQ(CellsWritten(full.Render(every)), 4u * 80u);
  }
}

TEST(RendererOptionsTest, TonesOnTheLinuxConsoleSetTheBellAndPutItBack) {
  static const struct {
    bool linux_console;
    int frequency, milliseconds;
    const char* bytes;
  } cases[] = {
      {false, 660, 110, "\a"},
      {false, 550, 110, "\a"},
      {true, 660, 110, "\x1b[10;660]\x1b[11;110]\a\x1b[10;750]\x1b[11;125]"},
      {true, 550, 110, "\x1b[10;550]\x1b[11;110]\a\x1b[10;750]\x1b[11;125]"},
  };
  for (const auto& c : cases) {
    const AnsiRenderer renderer(
        80, 24, {.charset = Charset(), .color = true, .linux_console = c.linux_console});
    EXPECT_EQ(renderer.ToneSequence(c.frequency, c.milliseconds), c.bytes)
        << c.linux_console << " " << c.frequency;
  }
}

class RendererTest : public ::testing::Test {
 protected:
  ScreenModel screen_{3};
  AnsiRenderer renderer_{80, 3};
};

TEST_F(RendererTest, FirstRenderDrawsWhatWasWrittenWithoutControlBytes) {
  screen_.SetCursor(2, 1);
  screen_.Print(std::string("\x01\x1b\x07\x0a\x0d\x7f", 6));
  const std::string out = renderer_.Render(screen_);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "the terminal is not cleared";
  EXPECT_EQ(out.find("\x1b[1;"), std::string::npos) << "row 1 was never written";
  EXPECT_NE(out.find("\x1b[2;1H\x1b[0;37;40m\u263A\u2190\u2022\u25D9\u266A\u2302"),
            std::string::npos);
  // Outside escape sequences no byte below 32 is sent.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      ASSERT_EQ(out[i + 1], '[');
      continue;
    }
    EXPECT_GE(b, 0x20) << "control byte " << int{b} << " at " << i;
  }
}

TEST_F(RendererTest, TextBeforeTheFrameLandsOnWhatTheTerminalShows) {
  // Rows 2 and 3 written (as an error before the screen is drawn writes
  // rows 22 and 23): only their cells go out, the rest of the terminal is
  // left as it was, and a later clear of the whole window draws it all.
  screen_.SetCursor(2, 2);
  screen_.Print(std::string(78, ' '));
  screen_.SetCursor(3, 30);
  screen_.Print("Unable");
  const std::string first = renderer_.Render(screen_);
  EXPECT_EQ(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(first.find("\x1b[1;"), std::string::npos);
  EXPECT_NE(first.find("\x1b[2;2H"), std::string::npos);
  EXPECT_NE(first.find("\x1b[3;30H"), std::string::npos);
  EXPECT_EQ(first.find("\x1b[3;1H"), std::string::npos) << "row 3 before column 30 untouched";
  EXPECT_EQ(renderer_.Render(screen_), "");

  // A clear of part of the screen paints just its rows.
  screen_.SetWindow(3, 3);
  screen_.ClearWindow();
  const std::string row3 = renderer_.Render(screen_);
  EXPECT_EQ(row3.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(row3.find("\x1b[3;1H"), std::string::npos);
  EXPECT_EQ(row3.find("\x1b[1;"), std::string::npos);

  // A clear of the whole screen (as the frame's drawing does) clears the
  // whole terminal, wider than the model too, and paints every cell.
  screen_.SetWindow(1, 3);
  screen_.ClearWindow();
  const std::string cleared = renderer_.Render(screen_);
  EXPECT_EQ(cleared.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(cleared.find("\x1b[1;1H"), std::string::npos);
  std::size_t blanks = 0;
  for (char c : cleared) blanks += c == ' ';
  EXPECT_EQ(blanks, 3u * 80u);
  EXPECT_EQ(renderer_.Render(screen_), "");
}

TEST_F(RendererTest, SecondRenderSendsOnlyChangedCells) {
  renderer_.Render(screen_);
  EXPECT_EQ(renderer_.Render(screen_), "");  // nothing changed

  screen_.SetColors(14, 1);
  screen_.SetCursor(2, 5);
  screen_.Print("XY");
  screen_.SetCursor(3, 80);
  screen_.Print("\xC9");
  screen_.SetCursor(1, 1);
  EXPECT_EQ(renderer_.Render(screen_),
            "\x1b[2;5H\x1b[0;93;44mXY"
            "\x1b[3;80H\u2554"
            "\x1b[1;1H");

  screen_.SetCursorVisible(true);
  EXPECT_EQ(renderer_.Render(screen_), "\x1b[?25h");
  screen_.SetCursor(2, 6);
  screen_.SetColors(7, 0);
  screen_.Print("Z");
  EXPECT_EQ(renderer_.Render(screen_), "\x1b[?25l\x1b[2;6H\x1b[0;37;40mZ\x1b[2;7H\x1b[?25h");
}

TEST(RendererClipTest, SmallTerminalShowsWhatFits) {
  ScreenModel screen(24);
  screen.SetCursor(24, 79);
  screen.Print("bo");
  screen.SetCursor(1, 1);
  screen.Print(std::string(80, 'w'));
  AnsiRenderer renderer(40, 10);
  const std::string out = renderer.Render(screen);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[1;41H"), std::string::npos);
  std::size_t ws = 0;
  for (char c : out) ws += c == 'w';
  EXPECT_EQ(ws, 40u);
  // The cursor is kept inside the terminal.
  EXPECT_NE(out.find("\x1b[1;40H"), std::string::npos);
}

TEST(RendererClipTest, ResizeRedrawsAll) {
  ScreenModel screen(24);
  AnsiRenderer renderer(80, 24);
  renderer.Render(screen);
  EXPECT_EQ(renderer.Render(screen), "");
  renderer.Resize(100, 30);
  const std::string out = renderer.Render(screen);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[24;1H"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos);
}

// ---- The headless transcript.

TEST(TranscriptTest, RowsAsTrimmedUtf8Lines) {
  ScreenModel screen(24);
  screen.SetColors(14, 1);
  screen.SetCursor(1, 1);
  screen.Print("\xC9\xCD\xBB");
  screen.SetCursor(2, 10);
  screen.Print("Caf\x82  ");
  screen.SetCursor(24, 80);
  screen.Print("\xBA");
  const std::string text = ScreenTranscript(screen);
  std::string want = "\u2554\u2550\u2557\n" + std::string(9, ' ') + "Caf\u00E9\n";
  for (int row = 3; row <= 23; ++row) want += "\n";
  want += std::string(79, ' ') + "\u2551\n";
  EXPECT_EQ(text, want);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  // In another charset the same rows, each glyph as that charset has it.
  EXPECT_EQ(ScreenTranscript(screen, Charset::Named(CharsetName::kAscii)).substr(0, 18),
            "+=+\n" + std::string(9, ' ') + "Caf?\n");
  EXPECT_EQ(ScreenTranscript(screen, Charset::Named(CharsetName::kCp437)).substr(0, 18),
            "\xC9\xCD\xBB\n" + std::string(9, ' ') + "Caf\x82\n");
}

}  // namespace
}  // namespace twinscan
