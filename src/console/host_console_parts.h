// What the POSIX and the Windows HostConsole share: the limit of refused
// piped keys, the headless display, the adapter facts found at the start,
// and the wait that gives a tone its length.
#ifndef TWINSCAN_CONSOLE_HOST_CONSOLE_PARTS_H_
#define TWINSCAN_CONSOLE_HOST_CONSOLE_PARTS_H_

#include <chrono>
#include <cmath>

#include "console/platform.h"

namespace twinscan {

// Bytes of a standard input that is no terminal or console that a prompt
// refuses before it takes the input as ended.
inline constexpr int kRefusedBytesLimit = 4096;

class HeadlessDisplay : public Display {
 public:
  void Update(const ScreenModel&) override {}
  void Present(const ScreenModel&) override {}
};

class HostAdapter : public AdapterSource {
 public:
  explicit HostAdapter(AdapterInfo info) : info_(info) {}
  AdapterInfo Detect() const override { return info_; }

 private:
  AdapterInfo info_;
};

// How long a tone of `ticks` clock ticks lasts.
inline std::chrono::milliseconds ToneLength(int ticks) {
  return std::chrono::milliseconds(std::lround(ticks * 1000 / kTicksPerSecond));
}

// Sleeps until `end` unless a signal comes first (`interrupted` says so),
// so that tones in a row come one after another, sounded or not.
template <typename Interrupted>
void WaitOutTone(Clock& clock, std::chrono::steady_clock::time_point end, Interrupted interrupted) {
  while (!interrupted()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    clock.Sleep(static_cast<int>(left.count()));
  }
}

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_HOST_CONSOLE_PARTS_H_
