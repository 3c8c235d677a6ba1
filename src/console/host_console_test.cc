#include "console/host_console.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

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

// In a child process, so that the console's handlers and descriptors stay
// out of the test runner: the child's keyboard is a pipe that stays open
// and silent, and a signal comes just before the wait for a key begins.
// The wait must end at once, not when the next key comes.
TEST(HostConsoleTest, ASignalJustBeforeAKeyWaitEndsTheWait) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(keys[0], STDIN_FILENO);
    HostConsole console;
    ::raise(SIGTERM);  // handled: only marks the run as interrupted
    const auto key = console.platform().keys.TakeKey(-1);
    ::_exit(key.has_value() ? 2 : 0);
  }
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(keys[0]);
  ::close(keys[1]);
  ASSERT_NE(done, 0) << "the wait went on after the signal";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace twinscan
