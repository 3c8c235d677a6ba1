// terminfo's word on a terminal's colours, from the system's database, and
// the colour flag it gives.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include "terminal/terminal_choices.h"

namespace twinscan {
namespace {

TEST(TerminfoTest, TheDatabaseTellsTheColoursOfTheTerminalsItKnows) {
  if (!TerminfoBuiltIn()) {
    // Built without terminfo: it never knows, and the names decide.
    EXPECT_EQ(TerminfoColors("xterm-256color", 1), std::nullopt);
    GTEST_SKIP() << "built without terminfo";
  }
  static const struct {
    const char* term;
    std::optional<int> colors;
  } cases[] = {
      // All in ncurses-base, the database's minimal part that Debian
      // always installs.
      {"xterm-256color", 256},
      {"xterm", 8},
      {"linux", 8},
      {"screen", 8},
      {"vt100", -1},
      {"xterm-mono", -1},
      {"dumb", -1},
      {"no-such-terminal-twinscan", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminfoColors(c.term, 1), c.colors) << (c.term ? c.term : "(unset)");
  }
  // One after another: each entry is read afresh.
  EXPECT_EQ(TerminfoColors("vt100", 1), -1);
  EXPECT_EQ(TerminfoColors("xterm-256color", 1), 256);
}

}  // namespace
}  // namespace twinscan
