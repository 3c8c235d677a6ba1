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

// Runs `body` in a child process, so that the console's handlers and
// descriptors stay out of the test runner, and gives its exit status; -1
// when it had to be killed after five seconds.
int InChild(void (*body)()) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    body();
    ::_exit(0);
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
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's keyboard is a pipe that stays open and silent, and a signal
// comes just before the wait for a key begins: the wait must end at once,
// not when the next key comes.
TEST(HostConsoleTest, ASignalJustBeforeAKeyWaitEndsTheWait) {
  EXPECT_EQ(InChild([] {
              int keys[2];
              if (::pipe(keys) != 0) ::_exit(3);
              ::dup2(keys[0], STDIN_FILENO);
              HostConsole console;
              ::raise(SIGTERM);  // handled: only marks the run as interrupted
              const auto key = console.platform().keys.TakeKey(-1);
              ::_exit(key.has_value() ? 2 : 0);
            }),
            0);
}

// Started with standard input closed (from cron, say): the input has ended,
// and the console's own descriptors must not stand in for it.
TEST(HostConsoleTest, AClosedStandardInputIsTheEndOfInput) {
  EXPECT_EQ(InChild([] {
              ::close(STDIN_FILENO);
              HostConsole console;
              KeySource& keys = console.platform().keys;
              const auto key = keys.TakeKey(-1);
              ::_exit(!key.has_value() && keys.AtEnd() ? 0 : 2);
            }),
            0);
}

}  // namespace
}  // namespace twinscan
