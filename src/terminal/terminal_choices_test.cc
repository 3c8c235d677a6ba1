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
  static const struct {
    bool output_terminal;
    bool input_terminal;
    const char* term;
    bool taken;
    ScreenRoute route;
  } cases[] = {
      // As the program always did.
      {true, true, "xterm", false, {Live::kStandardOutput, false}},
      {true, false, "xterm", false, {Live::kStandardOutput, false}},
      {false, false, "xterm", false, {Live::kNone, true}},
      {true, true, "dumb", false, {Live::kNone, true}},
      {true, true, nullptr, false, {Live::kNone, true}},
      {false, true, "dumb", false, {Live::kNone, true}},
      // twinscan > screen.txt at a terminal: live there, the text to the file.
      {false, true, "xterm", false, {Live::kControllingTerminal, true}},
      // The report or the CSV on standard output: never the screen there.
      {false, false, "xterm", true, {Live::kControllingTerminal, false}},
      {false, true, "xterm", true, {Live::kControllingTerminal, false}},
      {true, true, "xterm", true, {Live::kControllingTerminal, false}},
      {false, false, "dumb", true, {Live::kNone, false}},
      {true, true, nullptr, true, {Live::kNone, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseScreenRoute(c.output_terminal, c.input_terminal, c.term, c.taken), c.route)
        << c.output_terminal << c.input_terminal << (c.term ? c.term : "(unset)") << c.taken;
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
  static const struct {
    bool output_console;
    bool input_console;
    const char* term;
    bool taken;
    ScreenRoute route;
  } cases[] = {
      {true, true, nullptr, false, {Live::kStandardOutput, false}},  // no TERM needed
      {true, false, "", false, {Live::kStandardOutput, false}},
      {true, true, "xterm", false, {Live::kStandardOutput, false}},
      {true, true, "dumb", false, {Live::kNone, true}},
      {false, false, nullptr, false, {Live::kNone, true}},
      // twinscan > screen.txt at the console: live there, the text to the file.
      {false, true, nullptr, false, {Live::kControllingTerminal, true}},
      // The report on standard output: the screen on the console alone.
      {true, true, nullptr, true, {Live::kControllingTerminal, false}},
      {false, false, nullptr, true, {Live::kControllingTerminal, false}},
      {false, true, "dumb", true, {Live::kNone, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseConsoleRoute(c.output_console, c.input_console, c.term, c.taken), c.route)
        << c.output_console << c.input_console << (c.term ? c.term : "(unset)") << c.taken;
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
