// What a HostConsole is on every host: its parts, the live display's pace,
// and the order in which a run ends on them. Each host's file gives the
// parts and the few steps that touch its own terminal or console. The parts
// both hosts share are here too: the limit of refused piped keys, the
// headless display, the adapter facts found at the start, and the wait that
// gives a tone its length.
#ifndef TWINSCAN_TERMINAL_HOST_CONSOLE_CORE_H_
#define TWINSCAN_TERMINAL_HOST_CONSOLE_CORE_H_

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/platform.h"
#include "console/screen_model.h"
#include "terminal/ansi_renderer.h"
#include "terminal/charset.h"

namespace twinscan {
// Bytes of a standard input that is no terminal or console that a prompt
// refuses before it takes the input as ended.
inline constexpr int kRefusedBytesLimit = 4096;

class HeadlessDisplay : public Display {
 public:
  void Update(const ScreenModel&) override {}
  void Present(const ScreenModel&) override {}
};

// No screen shown, but a prompt's question as one line of plain text where
// the operator reads it, and the key it took after it, then the line's end.
class PromptLineDisplay final : public HeadlessDisplay {
 public:
  PromptLineDisplay(Charset charset, std::function<void(std::string_view)> write)
      : charset_(std::move(charset)), write_(std::move(write)) {}
  void PromptWaits(std::string_view question) override { write_(charset_.Encode(question)); }
  void PromptEnds(std::string_view answer) override { write_(charset_.Encode(answer) + "\n"); }

 private:
  Charset charset_;
  std::function<void(std::string_view)> write_;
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

// The screen drawn live on a terminal: presented at once when the host says
// it must be (a resize, a return from a stop), else at most every 50 ms
// while the run updates it, so that a counter written per record does not
// flood the terminal. Closed, it shows nothing more.
class LiveDisplay : public Display {
 public:
  void Update(const ScreenModel& screen) final {
    if (closed_) return;
    if (PresentNow() || std::chrono::steady_clock::now() - last_present_ >= kThrottle) {
      Present(screen);
    }
  }

  void Present(const ScreenModel& screen) final {
    if (closed_) return;
    std::string out = Prepare();
    out += renderer_.Render(screen);
    bottom_row_ = std::min(screen.rows(), rows_);
    if (!out.empty()) Send(out);
    last_present_ = std::chrono::steady_clock::now();
  }

  void Close() { closed_ = true; }
  bool closed() const { return closed_; }
  // The terminal's row below which the shell goes on.
  int bottom_row() const { return bottom_row_; }

 protected:
  explicit LiveDisplay(AnsiOptions options) : renderer_(80, 24, std::move(options)) {}

  // Whether the next Update must present, however soon after the last.
  virtual bool PresentNow() const = 0;
  // What goes before the screen's cells (the terminal's set-up where it
  // needs it); measures the terminal and resizes as it finds.
  virtual std::string Prepare() = 0;
  // Writes the bytes to the terminal.
  virtual void Send(std::string_view bytes) = 0;

  void Resize(int columns, int rows) {
    rows_ = rows;
    renderer_.Resize(columns, rows);
  }
  int rows() const { return rows_; }
  const AnsiRenderer& renderer() const { return renderer_; }

 private:
  static constexpr std::chrono::milliseconds kThrottle{50};

  AnsiRenderer renderer_;
  int rows_ = 24;
  int bottom_row_ = 24;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_present_{};
};

class HostConsoleCore {
 public:
  virtual ~HostConsoleCore() = default;
  HostConsoleCore(const HostConsoleCore&) = delete;
  HostConsoleCore& operator=(const HostConsoleCore&) = delete;

  ConsolePlatform& platform() { return *platform_; }
  bool terminal_output() const { return terminal_output_; }
  bool terminal_input() const { return terminal_input_; }

  // The live screen closed, the terminal put back, then the handlers.
  // Idempotent.
  void Restore() {
    RestoreTerminalOnly();
    RestoreHandlers();
  }

  // The final screen presented live; then, where the route says so, the
  // terminal and the keyboard put back before the screen goes to standard
  // output as text (the text may go to a reader that has gone away, or
  // block on a full pipe); then Restore. Once.
  void Finish(const ScreenModel& screen) {
    if (finished_) return;
    finished_ = true;
    if (terminal_) terminal_->Present(screen);
    if (transcript_) {
      if (terminal_) terminal_->Close();
      RestoreTerminal(terminal_ ? terminal_->bottom_row() : 24);
      WriteText(screen);
    }
    // The handlers stay until the end: a signal that comes after the run
    // is told by main (EndSignalHandling), not left to end the process
    // without a word.
    RestoreTerminalOnly();
  }

 protected:
  HostConsoleCore() = default;

  void RestoreTerminalOnly() {
    const int bottom = terminal_ ? terminal_->bottom_row() : 24;
    if (terminal_) terminal_->Close();
    RestoreTerminal(bottom);
  }

  // The host's part of putting its terminal back: the line below the
  // screen at `bottom_row`, the terminal's or console's modes; each step
  // done at most once however often this is called.
  virtual void RestoreTerminal(int bottom_row) = 0;
  // The signal or control handlers back as they were.
  virtual void RestoreHandlers() = 0;
  // The final screen as text, to standard output.
  virtual void WriteText(const ScreenModel& screen) = 0;

  // The platform over the parts; the host's constructor calls it last.
  void Assemble() {
    Display& display = terminal_      ? static_cast<Display&>(*terminal_)
                       : prompt_line_ ? static_cast<Display&>(*prompt_line_)
                                      : headless_;
    platform_ = std::make_unique<ConsolePlatform>(
        ConsolePlatform{display, *keys_, *clock_, *speaker_, *adapter_, interrupts_.get()});
  }

  bool terminal_output_ = false;
  bool terminal_input_ = false;
  bool transcript_ = false;
  std::unique_ptr<InterruptSource> interrupts_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<KeySource> keys_;
  std::unique_ptr<LiveDisplay> terminal_;  // null without a live screen
  HeadlessDisplay headless_;
  std::unique_ptr<PromptLineDisplay> prompt_line_;  // null but for a plain prompt line
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<HostAdapter> adapter_;

 private:
  std::unique_ptr<ConsolePlatform> platform_;
  bool finished_ = false;
};

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_HOST_CONSOLE_CORE_H_
