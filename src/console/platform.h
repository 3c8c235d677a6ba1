// The console's seam to the host: a display that presents the screen model,
// a key source, a clock, a speaker and the adapter facts. The host versions
// live in host_console.cc, the test doubles in console_testing.h.
#ifndef TWINSCAN_CONSOLE_PLATFORM_H_
#define TWINSCAN_CONSOLE_PLATFORM_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/interrupt.h"

namespace twinscan {

class ScreenModel;

// One key press: the character code (0 for keys without one, such as the
// function and cursor keys) and the PC scan code (0 where none is known).
struct Key {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct AdapterInfo {
  bool color = true;
  int rows = 0;  // 0 when it cannot be told
};

class Display {
 public:
  virtual ~Display() = default;
  // The model has changed; the display may put off showing it for a while,
  // so that a counter written per record does not flood the terminal.
  virtual void Update(const ScreenModel& screen) = 0;
  // Shows the model as it stands, now. (The display makes no sound: the
  // speaker does.)
  virtual void Present(const ScreenModel& screen) = 0;
  // A prompt waits for the operator's key (none was typed ahead) after
  // `question`, the text its row shows inside the frame up to the cursor.
  // A display that shows the screen has it there already; one that shows
  // none may show the question itself.
  virtual void PromptWaits(std::string_view /*question*/) {}
  // That prompt has ended: `answer` is the key it took, as echoed; empty
  // when it was cancelled or interrupted.
  virtual void PromptEnds(std::string_view /*answer*/) {}
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // REQUIRES: timeout_ms >= 0, or -1 to wait without limit.
  // Takes one key, waiting at most timeout_ms for it. Returns nothing when
  // no key came in time, when a signal woke the wait, or (at once, without
  // waiting) when the input has ended.
  virtual std::optional<Key> TakeKey(int timeout_ms) = 0;
  // True once the input has ended and no key is left to take.
  virtual bool AtEnd() const = 0;
  // How many keys a prompt may refuse before it takes the input as ended:
  // a pipe or a file can send refused keys for ever (`yes`, /dev/zero), a
  // person at a keyboard cannot. 0: no limit.
  virtual int RefusedKeyLimit() const { return 0; }
};

// The PC clock ticks 18.2 times a second; clock readings and tones count in
// its ticks.
inline constexpr double kTicksPerSecond = 18.2;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight as the PC clock tells them: single precision,
  // moving on in steps of 1/18.2 s.
  virtual float SecondsSinceMidnight() = 0;
  // How long until the reading can next change (at least 1). A pause waits
  // this long on the key source instead of polling the clock.
  virtual int MillisecondsToNextReading() = 0;
  // Sleeps for the given time; may return early when a signal arrives.
  virtual void Sleep(int milliseconds) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds a tone and returns when it has ended; a clock tick is 1/18.2 s.
  virtual void Tone(int frequency, int ticks) = 0;
};

class AdapterSource {
 public:
  virtual ~AdapterSource() = default;
  virtual AdapterInfo Detect() const = 0;
};

// Everything the console needs from the host, built once and passed down.
struct ConsolePlatform {
  Display& display;
  KeySource& keys;
  Clock& clock;
  Speaker& speaker;
  AdapterSource& adapter;
  // Null when nothing can interrupt the run (most tests).
  const InterruptSource* interrupts = nullptr;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_PLATFORM_H_
