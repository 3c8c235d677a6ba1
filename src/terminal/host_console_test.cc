#include "terminal/host_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/console_testing.h"

namespace twinscan {
namespace {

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

// What a HostConsole sends to a terminal, from a child whose standard
// output is a pseudo-terminal of 80 x 24 and whose environment has the
// given settings (null: unset): a short line with the frame's glyphs in the
// active and the frame's colours, then, if asked, the two tones of the
// error screens. The bytes up to the end of the run.
std::string TerminalBytes(const std::vector<std::pair<const char*, const char*>>& env,
                          std::optional<CharsetName> charset, bool tones) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(result[0]);
    for (const auto& [name, value] : env) {
      if (value == nullptr) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value, 1);
      }
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(3);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) ::_exit(3);
    struct termios raw;
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);  // the bytes as sent
    ::tcsetattr(terminal, TCSANOW, &raw);
    struct winsize size = {24, 80, 0, 0};
    ::ioctl(terminal, TIOCSWINSZ, &size);
    ::dup2(terminal, STDOUT_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    {
      HostConsole host({.output_taken = false, .charset = charset});
      Console console(host.platform());
      console.SetTextColor(15, 0);
      console.MoveCursor(2, 2);
      console.Print("\xC9\xCD\xBB\x82");
      console.SetTextColor(7, 0);
      console.Print(" x");
      console.Present();
      if (tones) {
        console.PlayTone(660);
        console.PlayTone(550);
      }
      host.Finish(console.screen());
    }
    const std::string_view end = "(end of run)";
    [[maybe_unused]] const ssize_t marked = ::write(STDOUT_FILENO, end.data(), end.size());
    std::string sent;
    char chunk[4096];
    while (sent.find(end) == std::string::npos) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      sent.append(chunk, static_cast<std::size_t>(n));
    }
    sent.erase(std::min(sent.find(end), sent.size()));
    const ssize_t written = ::write(result[1], sent.data(), sent.size());
    ::_exit(written == static_cast<ssize_t>(sent.size()) ? 0 : 4);
  }
  ::close(result[1]);
  std::string sent;
  char chunk[4096];
  for (ssize_t n; (n = ::read(result[0], chunk, sizeof chunk)) > 0;) {
    sent.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return sent;
}

bool HasColourCode(const std::string& out) {
  const std::vector<int> parameters = SgrParameters(out);
  return std::any_of(parameters.begin(), parameters.end(), IsColourSgrParameter);
}

// The terminal's conventions as the bytes show them: the charset of the
// locale or of TWINSCAN_CHARSET, no colour codes without colours, and the
// tones on the Linux console. The C locale is the one every host has; a
// locale's UTF-8 is the setting's here.
TEST(HostConsoleTest, TheTerminalGetsItsCharsetColoursAndTones) {
  const std::string bell = "\a";
  const std::string linux_660 = "\x1b[10;660]\x1b[11;110]\a\x1b[10;750]\x1b[11;125]";
  const std::string linux_550 = "\x1b[10;550]\x1b[11;110]\a\x1b[10;750]\x1b[11;125]";
  const std::string utf8 = "\u2554\u2550\u2557\u00E9";
  const std::string ascii = "+=+?";
  constexpr auto kUtf8 = CharsetName::kUtf8;
  const struct {
    const char* term;
    const char* no_color;  // null: unset
    std::optional<CharsetName> charset;
    std::string glyphs;  // what the frame's glyphs and the e acute are sent as
    bool colour;
    std::vector<std::string> tones;  // what each tone sends, in order
  } cases[] = {
      {"xterm", nullptr, std::nullopt, ascii, true, {bell, bell}},
      {"xterm", nullptr, kUtf8, utf8, true, {}},
      {"xterm", nullptr, CharsetName::kCp437, "\xC9\xCD\xBB\x82", true, {}},
      {"xterm", nullptr, CharsetName::kAscii, ascii, true, {}},
      {"xterm", "1", kUtf8, utf8, false, {}},
      {"xterm", "1", std::nullopt, ascii, false, {}},
      {"xterm", "", kUtf8, utf8, true, {}},  // empty counts as unset
      {"vt100", nullptr, kUtf8, utf8, false, {}},
      {"linux", nullptr, kUtf8, utf8, true, {linux_660, linux_550}},
      {"linux", "1", std::nullopt, ascii, false, {linux_660, linux_550}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term +
                 " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)") + " charset " +
                 (c.charset ? std::to_string(static_cast<int>(*c.charset)) : "none"));
    const std::string sent = TerminalBytes(
        {{"TERM", c.term}, {"NO_COLOR", c.no_color}, {"LC_ALL", "C"}}, c.charset, !c.tones.empty());
    const std::size_t glyphs = sent.find(c.glyphs);
    ASSERT_NE(glyphs, std::string::npos) << sent;
    // The active colours come just before the glyphs: yellow on blue, or
    // bold; the frame's before the text after them: light cyan on blue, or
    // normal.
    const std::string active = c.colour ? "\x1b[0;93;44m" : "\x1b[0;1m";
    const std::string frame = c.colour ? "\x1b[0;96;44m" : "\x1b[0m";
    EXPECT_EQ(sent.rfind(active, glyphs) + active.size(), glyphs) << sent;
    EXPECT_NE(sent.find(frame + " x", glyphs), std::string::npos) << sent;
    EXPECT_EQ(HasColourCode(sent), c.colour) << sent;
    if (c.glyphs == ascii) {
      EXPECT_TRUE(std::all_of(sent.begin(), sent.end(),
                              [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
    }
    // Each tone as its own bytes, in order; nothing else sounds.
    std::size_t at = 0;
    for (const std::string& tone : c.tones) {
      at = sent.find(tone, at);
      ASSERT_NE(at, std::string::npos) << sent;
      at += tone.size();
    }
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), static_cast<long>(c.tones.size()));
  }
}

}  // namespace
}  // namespace twinscan
