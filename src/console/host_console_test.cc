#include "console/host_console.h"

#include <gtest/gtest.h>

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

TEST(HostChoicesTest, Rows) {
  EXPECT_EQ(HostRows(0), 0);
  EXPECT_EQ(HostRows(-1), 0);
  EXPECT_EQ(HostRows(10), 24);
  EXPECT_EQ(HostRows(24), 24);
  EXPECT_EQ(HostRows(25), 25);
  EXPECT_EQ(HostRows(50), 50);
  EXPECT_EQ(HostRows(5000), 200);
}

}  // namespace
}  // namespace twinscan
