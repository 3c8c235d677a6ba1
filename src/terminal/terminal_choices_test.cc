// The choices the hosts' consoles make, as pure functions: which back end,
// which colours, how many rows, and the PC clock's readings.
#include "terminal/terminal_choices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace twinscan {
namespace {

TEST(HostChoicesTest, TerminalOutputNeedsATerminalAndAUsefulTerm) {
  EXPECT_TRUE(UseTerminalOutput(true, "xterm-256color"));
  EXPECT_TRUE(UseTerminalOutput(true, "tmux-256color"));
  EXPECT_FALSE(UseTerminalOutput(true, nullptr));
  EXPECT_FALSE(UseTerminalOutput(true, ""));
  EXPECT_FALSE(UseTerminalOutput(true, "dumb"));
  EXPECT_FALSE(UseTerminalOutput(false, "xterm"));
}

TEST(HostChoicesTest, ColourFlag) {
  static const struct {
    const char* no_color;
    const char* term;
    bool terminal;
    bool want;
  } cases[] = {
      {nullptr, "xterm-256color", true, true},
      {"", "xterm", true, true},
      {"1", "xterm", true, false},
      {"1", nullptr, false, false},
      {nullptr, "vt100", true, false},
      {nullptr, "xterm-mono", true, false},
      {nullptr, "linux-m", true, false},
      {nullptr, "screen", true, true},
      {nullptr, "vt100", false, true},
      {nullptr, nullptr, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostColorFlag(c.no_color, c.term, c.terminal), c.want)
        << (c.no_color ? c.no_color : "(unset)") << " " << (c.term ? c.term : "(unset)") << " "
        << c.terminal;
  }
}

TEST(HostChoicesTest, TerminfoDecidesTheColoursWhereItKnowsTheTerminal) {
  static const struct {
    const char* no_color;
    const char* term;
    bool terminal;
    std::optional<int> terminfo_colors;
    bool want;
  } cases[] = {
      // Fewer than the PC's 8 colours: monochrome, whatever the name says.
      {nullptr, "sun", true, -1, false},
      {nullptr, "xterm-256color", true, -1, false},
      {nullptr, "ansi-4", true, 4, false},
      {nullptr, "xterm", true, 8, true},
      {nullptr, "xterm-256color", true, 256, true},
      {nullptr, "vt100", true, 8, true},  // an entry with colours
      // Unknown to terminfo: the names decide, as without it.
      {nullptr, "vt100", true, std::nullopt, false},
      {nullptr, "sun", true, std::nullopt, true},
      // NO_COLOR and the headless back end keep their meaning.
      {"1", "xterm-256color", true, 256, false},
      {nullptr, "vt100", false, -1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostColorFlag(c.no_color, c.term, c.terminal, c.terminfo_colors), c.want)
        << (c.no_color ? c.no_color : "(unset)") << " " << c.term << " " << c.terminal << " "
        << c.terminfo_colors.value_or(-99);
  }
}

TEST(HostChoicesTest, LinuxConsole) {
  static const struct {
    const char* term;
    bool want;
  } cases[] = {
      {"linux", true},           {"linux-m", true}, {"linux-16color", true},
      {"linux2.6", true},        {"xterm", false},  {"screen.linux", false},
      {"xterm-256color", false}, {"", false},       {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLinuxConsole(c.term), c.want) << (c.term ? c.term : "(unset)");
  }
}

TEST(HostChoicesTest, Rows) {
  EXPECT_EQ(HostRows(0), 0);
  EXPECT_EQ(HostRows(-1), 0);
  EXPECT_EQ(HostRows(10), 24);
  EXPECT_EQ(HostRows(24), 24);
  EXPECT_EQ(HostRows(25), 25);
  EXPECT_EQ(HostRows(50), 50);
  EXPECT_EQ(HostRows(5000), 200);
}

TEST(HostChoicesTest, WhereTheScreenGoes) {
  using Live = ScreenRoute::Live;
  constexpr Live kNone = Live::kNone, kOut = Live::kStandardOutput,
                 kTty = Live::kControllingTerminal;
  static const struct {
    bool output_terminal;
    bool input_terminal;
    const char* term;
    bool taken;
    bool mode_given;
    ScreenRoute route;
  } cases[] = {
      // As the program always did.
      {true, true, "xterm", false, false, {kOut, false}},
      {true, false, "xterm", false, false, {kOut, false}},
      {false, false, "xterm", false, false, {kNone, true}},
      // twinscan > screen.txt at a terminal: live there, the text to the file.
      {false, true, "xterm", false, false, {kTty, true}},
      // The report or the CSV on standard output: never the screen there.
      {false, false, "xterm", true, false, {kTty, false}},
      {false, true, "xterm", true, false, {kTty, false}},
      {true, true, "xterm", true, false, {kTty, false}},
      {false, false, "dumb", true, false, {kNone, false}},
      // The mode on the command line: on a terminal that is standard output
      // the screen is drawn as before (the report after it); elsewhere the
      // run asks nothing, so nothing is drawn live and the keyboard stays
      // as it is (twinscan -s -o - | less, twinscan -n 5 > screen.txt).
      {true, true, "xterm", false, true, {kOut, false}},
      {true, true, "xterm", true, true, {kTty, false}},
      {false, true, "xterm", true, true, {kNone, false, kNone, false}},
      {false, false, "xterm", true, true, {kNone, false, kNone, false}},
      {false, true, "xterm", false, true, {kNone, true, kNone, false}},
      {false, false, "xterm", false, true, {kNone, true, kNone, false}},
      {false, true, "dumb", true, true, {kNone, false, kNone, false}},
      // Keys typed at a terminal without a usable TERM: the question as a
      // plain line where the operator reads it, the final screen as text.
      {true, true, "dumb", false, false, {kNone, true, kOut}},
      {true, true, nullptr, false, false, {kNone, true, kOut}},
      {true, true, "", false, false, {kNone, true, kOut}},
      {false, true, "dumb", false, false, {kNone, true, kTty}},
      {true, true, nullptr, true, false, {kNone, false, kOut}},
      {false, true, "dumb", true, false, {kNone, false, kTty}},
      // ... but not when no question is asked, nor to keys from a pipe.
      {true, true, "dumb", false, true, {kNone, true}},
      {true, true, "dumb", true, true, {kNone, false}},
      {true, false, "dumb", false, false, {kNone, true}},
      {false, false, nullptr, false, false, {kNone, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseScreenRoute(c.output_terminal, c.input_terminal, c.term, c.taken, c.mode_given),
              c.route)
        << c.output_terminal << c.input_terminal << (c.term ? c.term : "(unset)") << c.taken
        << c.mode_given;
  }
}

TEST(HostChoicesTest, AWindowsConsoleNeedsNoTermButDumbRefusesIt) {
  EXPECT_TRUE(UseConsoleOutput(true, nullptr));
  EXPECT_TRUE(UseConsoleOutput(true, ""));
  EXPECT_TRUE(UseConsoleOutput(true, "xterm-256color"));
  EXPECT_FALSE(UseConsoleOutput(true, "dumb"));
  EXPECT_FALSE(UseConsoleOutput(false, nullptr));
  EXPECT_FALSE(UseConsoleOutput(false, "xterm"));
}

TEST(HostChoicesTest, WhereTheScreenGoesOnWindows) {
  using Live = ScreenRoute::Live;
  constexpr Live kNone = Live::kNone, kOut = Live::kStandardOutput,
                 kConsole = Live::kControllingTerminal;
  static const struct {
    bool output_console;
    bool input_console;
    const char* term;
    bool taken;
    bool mode_given;
    ScreenRoute route;
  } cases[] = {
      {true, true, nullptr, false, false, {kOut, false}},  // no TERM needed
      {true, false, "", false, false, {kOut, false}},
      {true, true, "xterm", false, false, {kOut, false}},
      {false, false, nullptr, false, false, {kNone, true}},
      // twinscan > screen.txt at the console: live there, the text to the file.
      {false, true, nullptr, false, false, {kConsole, true}},
      // The report on standard output: the screen on the console alone.
      {true, true, nullptr, true, false, {kConsole, false}},
      {false, false, nullptr, true, false, {kConsole, false}},
      // The mode given and standard output elsewhere: nothing on the console.
      {false, true, nullptr, true, true, {kNone, false, kNone, false}},
      {false, true, nullptr, false, true, {kNone, true, kNone, false}},
      {true, true, nullptr, true, true, {kConsole, false}},
      // TERM=dumb: the question as a plain line on the console.
      {true, true, "dumb", false, false, {kNone, true, kOut}},
      {false, true, "dumb", true, false, {kNone, false, kConsole}},
      {true, true, "dumb", false, true, {kNone, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseConsoleRoute(c.output_console, c.input_console, c.term, c.taken, c.mode_given),
              c.route)
        << c.output_console << c.input_console << (c.term ? c.term : "(unset)") << c.taken
        << c.mode_given;
  }
}

TEST(HostChoicesTest, ThePcClockMovesInTicksOf18Point2PerSecond) {
  static const struct {
    double seconds;
    double reading;  // to within float precision
    int to_next_ms;
  } cases[] = {
      {0.0, 0.0, 55},                    // a tick is 54.95 ms
      {0.054, 0.0, 1},                   // 0.95 ms before the second tick
      {0.055, 1 / 18.2, 55},             // just after it: the third is 54.9 ms away
      {1.0, 18 / 18.2, 44},              // the 19th tick starts at 19 / 18.2 = 1.04396 s
      {3600.0, 3600.0, 55},              // 65,520 ticks exactly
      {86399.9755, 1572479 / 18.2, 25},  // the day's last tick ends at 86,400 s
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(PcClockReading(c.seconds), c.reading, 0.01) << c.seconds;
    EXPECT_LE(PcClockReading(c.seconds), c.seconds + 0.01) << "never ahead: " << c.seconds;
    EXPECT_EQ(MillisecondsToNextPcReading(c.seconds), c.to_next_ms) << c.seconds;
  }
}

}  // namespace
}  // namespace twinscan
