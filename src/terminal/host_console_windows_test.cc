// The Windows console's keys as the PC gave them, and the headless console
// of a run whose standard streams are pipes: keys one byte each, waits that
// end on time, and the final screen as text.
#include "terminal/host_console_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/screen_model.h"
#include "terminal/charset.h"
#include "terminal/host_console.h"
#include "terminal/host_console_core.h"
#include "terminal/key_decoder.h"

namespace twinscan {
namespace {

TEST(WindowsConsoleKeyTest, KeysComeOutAsTheTerminalsDecoderGivesThem) {
  static const struct {
    char32_t character;
    unsigned short virtual_key;
    unsigned long state;
    Key want;
  } cases[] = {
      {U'5', '5', 0, Key{'5', 0}},
      {U's', 'S', 0, Key{'s', 0}},
      {U'S', 'S', SHIFT_PRESSED, Key{'S', 0}},
      {27, VK_ESCAPE, 0, Key{27, scan::kEsc}},
      {13, VK_RETURN, 0, Key{13, scan::kEnter}},
      {8, VK_BACK, 0, Key{8, scan::kBackspace}},
      {127, VK_BACK, LEFT_CTRL_PRESSED, Key{8, scan::kBackspace}},
      {9, VK_TAB, 0, Key{9, scan::kTab}},
      {U'a', 'A', LEFT_ALT_PRESSED, Key{0, 0x1E}},                      // Alt-A
      {U'1', '1', RIGHT_ALT_PRESSED, Key{0, 0x78}},                     // Alt-1
      {U'@', 'Q', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, Key{'@', 0}},  // AltGr types
      {U'\u00e9', 'E', 0, Key{0x82, 0}},                                // é is CP437 0x82
      {U'\u2591', 0, 0, Key{0xB0, 0}},                                  // a shade block
      {U'\u20ac', 'E', 0, Key{0, 0}},                                   // the euro: not in CP437
      {0x1F600, 0, 0, Key{0, 0}},                                       // beyond the BMP
      {0, VK_ESCAPE, 0, Key{27, scan::kEsc}},  // as wine's console sends Esc
      {0, VK_RETURN, 0, Key{13, scan::kEnter}},
      {0, VK_UP, ENHANCED_KEY, Key{0, scan::kUp}},
      {0, VK_NEXT, 0, Key{0, scan::kPgDn}},
      {0, VK_DELETE, ENHANCED_KEY, Key{0, scan::kDelete}},
      {0, VK_CLEAR, 0, Key{0, scan::kCenter}},
      {0, VK_F1, 0, Key{0, scan::kF1}},
      {0, VK_F10, 0, Key{0, 0x44}},
      {0, VK_F12, 0, Key{0, scan::kF12}},
      {0, VK_PAUSE, 0, Key{0, 0}},  // an extended key with no PC code here
  };
  for (const auto& c : cases) {
    const std::optional<Key> key = WindowsConsoleKey(c.character, c.virtual_key, c.state);
    ASSERT_TRUE(key.has_value()) << static_cast<unsigned>(c.character) << " " << c.virtual_key;
    EXPECT_EQ(*key, c.want) << static_cast<unsigned>(c.character) << " " << c.virtual_key
                            << ": got " << int{key->character} << "/" << int{key->scan};
  }
  for (const int alone :
       {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RMENU, VK_CAPITAL, VK_NUMLOCK, VK_LWIN}) {
    EXPECT_EQ(WindowsConsoleKey(0, static_cast<unsigned short>(alone), 0), std::nullopt)
        << alone << " alone is no key";
  }
}

TEST(WindowsConsoleKeyTest, SignalsHaveNamesForTheStderrLine) {
  EXPECT_STREQ(SignalText(SIGINT), "Ctrl-C");
  EXPECT_STREQ(SignalText(SIGBREAK), "Ctrl-Break");
  EXPECT_STREQ(SignalText(SIGTERM), "the console was closed");
}

// Standard input and output as pipes, as a script gives them, for the
// life of a test; put back at its end.
class PipedStreams {
 public:
  PipedStreams() {
    saved_in_ = ::GetStdHandle(STD_INPUT_HANDLE);
    saved_out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    EXPECT_NE(::CreatePipe(&in_read_, &in_write_, nullptr, 1 << 16), 0);
    EXPECT_NE(::CreatePipe(&out_read_, &out_write_, nullptr, 1 << 20), 0);
    ::SetStdHandle(STD_INPUT_HANDLE, in_read_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, out_write_);
  }
  ~PipedStreams() {
    ::SetStdHandle(STD_INPUT_HANDLE, saved_in_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    for (HANDLE h : {in_read_, in_write_, out_read_, out_write_}) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
  void Type(const std::string& keys) {
    DWORD written = 0;
    ASSERT_NE(
        ::WriteFile(in_write_, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr), 0);
  }
  void EndInput() {
    ::CloseHandle(in_write_);
    in_write_ = nullptr;
  }
  // What went to standard output so far.
  std::string Output() {
    std::string text;
    DWORD available = 0;
    while (::PeekNamedPipe(out_read_, nullptr, 0, nullptr, &available, nullptr) != 0 &&
           available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (::ReadFile(out_read_, chunk.data(), available, &got, nullptr) == 0) break;
      text.append(chunk, 0, got);
    }
    return text;
  }

 private:
  HANDLE saved_in_ = nullptr;
  HANDLE saved_out_ = nullptr;
  HANDLE in_read_ = nullptr;
  HANDLE in_write_ = nullptr;
  HANDLE out_read_ = nullptr;
  HANDLE out_write_ = nullptr;
};

TEST(WindowsHostConsoleTest, PipedKeysAreBytesAndAWaitEndsOnTime) {
  PipedStreams streams;
  HostConsole console;
  EXPECT_FALSE(console.terminal_output());
  EXPECT_FALSE(console.terminal_input());
  KeySource& keys = console.platform().keys;

  EXPECT_EQ(keys.TakeKey(100), std::nullopt) << "nothing typed yet: the wait ends empty";
  EXPECT_FALSE(keys.AtEnd());

  streams.Type("S\x1b");
  EXPECT_EQ(keys.TakeKey(-1), (Key{'S', 0}));
  EXPECT_EQ(keys.TakeKey(1000), (Key{27, 0})) << "a byte is a key, Esc too";
  EXPECT_FALSE(keys.AtEnd());
  streams.EndInput();
  EXPECT_EQ(keys.TakeKey(-1), std::nullopt);
  EXPECT_TRUE(keys.AtEnd());
  EXPECT_EQ(keys.TakeKey(-1), std::nullopt) << "at once, once the input has ended";
}

// The process's open handles, found by asking after each handle value
// (multiples of 4): GetProcessHandleCount tells nothing under wine.
int OpenHandles() {
  int count = 0;
  for (std::uintptr_t value = 4; value < 65536; value += 4) {
    DWORD flags = 0;
    // A handle is a number here, made into one only to be asked after.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0) ++count;
  }
  return count;
}

// A console on piped keys reads them on a thread of its own, with two
// events to ask and answer: all of it goes with the console (tests make
// many).
TEST(WindowsHostConsoleTest, AConsoleOnPipedKeysLeavesNoHandleBehind) {
  PipedStreams streams;
  { HostConsole first; }  // the wake event, which every console shares, made once
  const int before = OpenHandles();
  for (int i = 0; i < 8; ++i) {
    HostConsole console;
    streams.Type("x");
    EXPECT_EQ(console.platform().keys.TakeKey(1000), (Key{'x', 0}));
  }
  EXPECT_EQ(OpenHandles(), before);
}

// Piped keys may never end (`type big.bin | twinscan`): the prompt takes
// a run of refused ones as the end of the input, as on POSIX.
TEST(WindowsHostConsoleTest, EndlessRefusedPipedKeysEndThePrompt) {
  PipedStreams streams;
  HostConsole host;
  Console console(host.platform());
  streams.Type(std::string(kRefusedBytesLimit, 'x') + "5");  // the 5 comes too late
  streams.EndInput();
  std::string allowed = "2345678S";
  bool cancelled = false;
  EXPECT_EQ(console.PromptKey(allowed, cancelled), "");
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(console.InputGivenUp());
  EXPECT_EQ(console.RefusedKeys(), kRefusedBytesLimit);
}

TEST(WindowsHostConsoleTest, TheFinalScreenGoesOutAsTextOnce) {
  PipedStreams streams;
  HostConsole console;
  ScreenModel screen(24);
  screen.Print("TWINSCAN \xC9\xCD\xBB");  // CP437 frame corners
  console.platform().display.Present(screen);
  EXPECT_EQ(streams.Output(), "") << "nothing during the run";
  console.Finish(screen);
  console.Finish(screen);
  const std::string out = streams.Output();
  EXPECT_EQ(out, "TWINSCAN \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n" + std::string(23, '\n'));
}

TEST(WindowsHostConsoleTest, TheTextComesInTheCharsetTheSettingNames) {
  static const struct {
    std::optional<CharsetName> charset;
    std::string corners;
  } cases[] = {
      {std::nullopt, "\xE2\x95\x94\xE2\x95\x97"},  // UTF-8
      {CharsetName::kUtf8, "\xE2\x95\x94\xE2\x95\x97"},
      {CharsetName::kCp437, "\xC9\xBB"},  // the bytes as they are
      {CharsetName::kAscii, "++"},
  };
  for (const auto& c : cases) {
    PipedStreams streams;
    HostConsole console({.charset = c.charset});
    ScreenModel screen(24);
    screen.Print("\xC9\xBB");
    console.Finish(screen);
    EXPECT_EQ(streams.Output(), c.corners + "\n" + std::string(23, '\n'));
  }
}

TEST(WindowsHostConsoleTest, TonesOfAPipedRunPutNothingInTheText) {
  PipedStreams streams;
  HostConsole console;
  console.platform().speaker.Tone(660, 1);
  console.platform().speaker.Tone(550, 1);
  ScreenModel screen(24);
  console.Finish(screen);
  EXPECT_EQ(streams.Output(), std::string(24, '\n')) << "no bell, no escape sequence";
}

}  // namespace
}  // namespace twinscan
