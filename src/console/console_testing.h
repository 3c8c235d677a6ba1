// Test doubles of the console's platform: a clock that moves only when told
// (or when something waits on it), keys from a script, a display and a
// speaker that record what they were asked. FakeConsolePlatform bundles
// them so that a test can build a Console in one line:
//
//   FakeConsolePlatform fake;
//   fake.keys.Type("S");
//   Console console(fake.platform);
#ifndef TWINSCAN_CONSOLE_CONSOLE_TESTING_H_
#define TWINSCAN_CONSOLE_CONSOLE_TESTING_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/screen_model.h"

namespace twinscan {

// Time stands still until Advance or Sleep (or a wait on ScriptedKeys)
// moves it. Readings are quantised to the PC clock's 1/18.2 s and wrap at
// midnight.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double seconds_since_midnight = 36000.0) : now_(seconds_since_midnight) {}

  float SecondsSinceMidnight() override;
  int MillisecondsToNextReading() override;
  void Sleep(int milliseconds) override { Advance(milliseconds / 1000.0); }

  void Advance(double seconds);
  void Set(double seconds_since_midnight) { now_ = seconds_since_midnight; }
  // Time that has passed since the clock was made, across midnight too.
  double elapsed() const { return elapsed_; }
  double now() const { return now_; }
  int reads() const { return reads_; }

 private:
  double now_;
  double elapsed_ = 0;
  int reads_ = 0;
};

// Keys that arrive at set times on a FakeClock (or at once without one).
// With the script used up: end of input when EndInput was called, else a
// blocking wait is a test fault and throws std::logic_error.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(FakeClock* clock = nullptr) : clock_(clock) {}

  // A key that is waiting now.
  void Press(Key key) { PressAt(key, 0.0); }
  // Each byte of the text as one key with scan code 0.
  void Type(std::string_view text);
  // A key that arrives `delay` seconds of clock time after now.
  void PressAt(Key key, double delay);
  void EndInput() { ended_ = true; }
  void SetRefusedKeyLimit(int limit) { refused_key_limit_ = limit; }

  std::optional<Key> TakeKey(int timeout_ms) override;
  bool AtEnd() const override { return ended_ && script_.empty(); }
  int RefusedKeyLimit() const override { return refused_key_limit_; }

  std::size_t remaining() const { return script_.size(); }
  int takes() const { return takes_; }

 private:
  struct Arrival {
    Key key;
    double at;
  };
  double Now() const { return clock_ ? clock_->elapsed() : 0.0; }

  FakeClock* clock_;
  std::deque<Arrival> script_;
  bool ended_ = false;
  int takes_ = 0;
  int refused_key_limit_ = 0;
};

class RecordingDisplay : public Display {
 public:
  void Update(const ScreenModel& screen) override;
  void Present(const ScreenModel& screen) override;
  void PromptWaits(std::string_view question) override;
  void PromptEnds(std::string_view answer) override;

  int updates() const { return updates_; }
  int presents() const { return presents_; }
  // The model as last presented, if it ever was.
  const std::optional<ScreenModel>& last_presented() const { return last_; }
  // What the display was told of prompts, in order: "waits: " and the
  // question, "ends: " and the answer.
  const std::vector<std::string>& prompt_events() const { return prompt_events_; }

 private:
  int updates_ = 0;
  int presents_ = 0;
  std::optional<ScreenModel> last_;
  std::vector<std::string> prompt_events_;
};

class RecordingSpeaker : public Speaker {
 public:
  struct Tone {
    int frequency;
    int ticks;
    double start;  // clock time, seconds since the clock was made
    double end;
  };
  explicit RecordingSpeaker(FakeClock* clock = nullptr) : clock_(clock) {}
  // Takes its length on the clock, as a real tone does.
  void Tone(int frequency, int ticks) override;
  const std::vector<struct Tone>& tones() const { return tones_; }

 private:
  FakeClock* clock_;
  std::vector<struct Tone> tones_;
};

class FakeAdapter : public AdapterSource {
 public:
  AdapterInfo Detect() const override {
    ++detects_;
    return info;
  }
  int detects() const { return detects_; }

  AdapterInfo info;

 private:
  mutable int detects_ = 0;
};

class FakeInterrupts : public InterruptSource {
 public:
  explicit FakeInterrupts(const FakeClock* clock = nullptr) : clock_(clock) {}
  int PendingSignal() const override {
    if (pending == 0 && arrives != 0 && clock_ != nullptr && clock_->elapsed() >= at) {
      return arrives;
    }
    return pending;
  }
  // A signal that is pending now.
  int pending = 0;
  // A signal that comes `at` seconds of clock time into the test.
  int arrives = 0;
  double at = 0;

 private:
  const FakeClock* clock_;
};

// The parameters of every SGR sequence (ESC [ ... m) in bytes sent to a
// terminal, in order; an empty one is 0.
std::vector<int> SgrParameters(std::string_view sent);
// A parameter that selects a colour: 30-39, 40-49, 90-97, 100-107.
bool IsColourSgrParameter(int parameter);

struct FakeConsolePlatform {
  FakeConsolePlatform() = default;
  FakeConsolePlatform(const FakeConsolePlatform&) = delete;
  FakeConsolePlatform& operator=(const FakeConsolePlatform&) = delete;

  FakeClock clock;
  ScriptedKeys keys{&clock};
  RecordingDisplay display;
  RecordingSpeaker speaker{&clock};
  FakeAdapter adapter;
  FakeInterrupts interrupts{&clock};
  ConsolePlatform platform{display, keys, clock, speaker, adapter, &interrupts};
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_CONSOLE_TESTING_H_
