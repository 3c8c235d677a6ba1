/*
 * Simulates time, keyboard, screen and sound so that console code can be tested without real
 * waiting. Key waits and tones advance a shared FakeClock when one was given, so a script, its
 * timeouts and the recorded tone times all lie on one timeline. That timeline is the elapsed time,
 * which does not wrap at midnight as the clock's readings do.
 */
#include "console/console_testing.h"

#include <cmath>
#include <stdexcept>

namespace twinscan {
namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

float FakeClock::SecondsSinceMidnight() {
  ++reads_;
  return static_cast<float>(std::floor(now_ * kTicksPerSecond) / kTicksPerSecond);
}

int FakeClock::MillisecondsToNextReading() {
  // Aims at the next tick boundary and rounds up, so sleeping this long does not stop short of it:
  // from 0.0 at 18.2 ticks a second, 54.9 ms becomes 55.
  const double next = (std::floor(now_ * kTicksPerSecond) + 1.0) / kTicksPerSecond;
  return std::max(1, static_cast<int>(std::ceil((next - now_) * 1000.0)));
}

void FakeClock::Advance(double seconds) {
  elapsed_ += seconds;
  now_ = std::fmod(now_ + seconds, kSecondsPerDay);
}

void ScriptedKeys::Type(std::string_view text) {
  for (char c : text) Press(Key{static_cast<std::uint8_t>(c), 0});
}

void ScriptedKeys::PressAt(Key key, double delay) { script_.push_back({key, Now() + delay}); }

std::optional<Key> ScriptedKeys::TakeKey(int timeout_ms) {
  ++takes_;
  if (script_.empty()) {
    if (ended_) return std::nullopt;
    if (timeout_ms < 0) throw std::logic_error("ScriptedKeys: waiting for a key the script lacks");
    if (clock_) clock_->Advance(timeout_ms / 1000.0);
    return std::nullopt;
  }
  // Keys leave in the order they were scripted, not by arrival time, so a late key at the front
  // holds back those behind it.
  const Arrival next = script_.front();
  const double now = Now();
  if (next.at > now) {
    const double wait = next.at - now;
    // A negative timeout waits without limit. Otherwise the key stays queued: one due at 0.5 s,
    // polled with 200 ms, comes on the third call.
    if (timeout_ms >= 0 && wait > timeout_ms / 1000.0) {
      if (clock_) clock_->Advance(timeout_ms / 1000.0);
      return std::nullopt;
    }
    if (clock_) clock_->Advance(wait);
  }
  script_.pop_front();
  return next.key;
}

void RecordingDisplay::Update(const ScreenModel&) { ++updates_; }

void RecordingDisplay::Present(const ScreenModel& screen) {
  ++presents_;
  last_ = screen;
}

void RecordingDisplay::PromptWaits(std::string_view question) {
  prompt_events_.push_back("waits: " + std::string(question));
}

void RecordingDisplay::PromptEnds(std::string_view answer) {
  prompt_events_.push_back("ends: " + std::string(answer));
}

void RecordingSpeaker::Tone(int frequency, int ticks) {
  // Must be read before the clock advances, or start would equal end.
  const double start = clock_ ? clock_->elapsed() : 0.0;
  if (clock_) clock_->Advance(ticks / kTicksPerSecond);
  tones_.push_back({frequency, ticks, start, clock_ ? clock_->elapsed() : 0.0});
}

std::vector<int> SgrParameters(std::string_view sent) {
  std::vector<int> found;
  for (std::size_t at = sent.find("\x1b["); at != std::string_view::npos;
       at = sent.find("\x1b[", at + 1)) {
    const std::size_t end = sent.find_first_not_of("0123456789;", at + 2);
    // Sequences with another final byte, such as ESC [ 2 J, are skipped.
    if (end == std::string_view::npos || sent[end] != 'm') continue;
    int value = 0;
    // Runs through the closing 'm' so that it stores the last value: "1;;31m" gives 1, 0, 31.
    for (std::size_t i = at + 2; i <= end; ++i) {
      if (sent[i] == ';' || sent[i] == 'm') {
        found.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (sent[i] - '0');
      }
    }
  }
  return found;
}

bool IsColourSgrParameter(int parameter) {
  return (parameter >= 30 && parameter <= 49) || (parameter >= 90 && parameter <= 97) ||
         (parameter >= 100 && parameter <= 107);
}

}  // namespace twinscan
