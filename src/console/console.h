// Console: the run's one 80-column text screen, kept as an in-memory model,
// with the frame, centred messages, colours, direct cell writes, the key
// prompt, timed pauses and tones. A back end (terminal or headless) only
// presents the model.
#ifndef TWINSCAN_CONSOLE_CONSOLE_H_
#define TWINSCAN_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/interrupt.h"
#include "console/platform.h"
#include "console/screen_model.h"

namespace twinscan {

struct ColorPair {
  int foreground = 7;
  int background = 0;
  friend bool operator==(const ColorPair&, const ColorPair&) = default;
};

// The pair SetTextColor applies for a colour (true) or monochrome display.
ColorPair MapColors(bool color, int foreground, int background);

// The longest text ShowCentered shows whole, within the frame's sides.
inline constexpr int kMessageWidth = 76;
// `lead` and then `path`, the path shortened in its middle with "..." where
// the two would not fit a centred message; as they are where they fit.
std::string MessageWithPath(std::string_view lead, std::string_view path);

// Operations that can wait (ReadKey, PromptKey, TimedPause, PlayTone) and
// every other operation first look for a signal from the platform's
// InterruptSource and throw Interrupted when one has come; a console throws
// it only once, so that the shutdown that follows can still use it.
class Console {
 public:
  explicit Console(ConsolePlatform& platform);

  AdapterInfo DetectAdapter() const;
  // The row count R: the adapter's, or 24 when it reports fewer than 2.
  int Rows() const;

  void SetTextColor(int foreground, int background);
  void SetTextColor(ColorPair pair) { SetTextColor(pair.foreground, pair.background); }
  // Sets the pair without the colour/monochrome mapping (grey on black at
  // the end of a run).
  void SetColorDirect(int foreground, int background);
  void SetColorDirect(ColorPair pair) { SetColorDirect(pair.foreground, pair.background); }
  void DrawFrame(const std::string& line1, const std::string& line2, const std::string& line3);
  void ShowCentered(const std::string& text);
  // The shared message text: what ShowCentered last printed, cut to 76.
  const std::string& MessageText() const;
  void ClearRows(int first, int last);
  void WriteScreenText(std::string_view text, int page, int row, int column);
  // What WriteScreenText does with a text of one character on page 0,
  // inline for the counter.
  void WriteScreenCharacter(char character, int row, int column) {
    CheckInterrupt();
    screen_.PutCharacter((static_cast<long long>(row) - 1) * ScreenModel::kColumns + (column - 1),
                         character);
    Changed();
  }

  void MoveCursor(int row);              // keeps the column
  void MoveCursor(int row, int column);  // 1-based
  void Print(std::string_view text);     // at the cursor, in the current colours
  void LineEnd();                        // column 1 of the next row, scrolling the window
  void ResetWindow();                    // the whole screen is the printing window again

  // At the end of input there is no key to wait for: gives Esc.
  Key ReadKey();
  // Returns the accepted key text, or an empty text with `cancelled` set on
  // Esc, at the end of input, or when the key source's RefusedKeyLimit of
  // keys in a row were refused (then InputGivenUp()).
  std::string PromptKey(std::string& allowed, bool& cancelled);
  // Whether the last PromptKey took the refused keys as the end of input,
  // and how many it refused.
  bool InputGivenUp() const { return input_given_up_; }
  int RefusedKeys() const { return refused_keys_; }
  // The first few keys it refused, as their characters, for the line that
  // says why the run ends.
  const std::string& RefusedSample() const { return refused_sample_; }
  void TimedPause(std::int16_t seconds);
  void PlayTone(int frequency);

  // A key as if the operator had just typed it: the next wait (a prompt or
  // a pause) takes it before any key of the key source.
  void TypeAhead(Key key);
  // True once a wait found the end of input where it wanted a key.
  bool input_ended() const { return input_ended_; }

  // Shows the model as it stands now (the back end may skip unchanged cells).
  void Present();

  const ScreenModel& screen() const { return screen_; }
  ScreenModel& screen() { return screen_; }

  // Throws Interrupted when a signal has asked the run to end (as every
  // operation does first), so that a failure it caused ends as the signal.
  // Always inline, as the counter comes here for every record.
  [[gnu::always_inline]] void CheckInterrupt() {
    if (interrupted_ || platform_.interrupts == nullptr) return;
    if (const int signal_number = platform_.interrupts->PendingSignal(); signal_number != 0) {
      Interrupt(signal_number);
    }
  }

 private:
  [[noreturn]] void Interrupt(int signal_number);
  // The counter's way to the display: it may be put off for a while.
  void Changed();
  // Nothing at the end of input.
  std::optional<Key> WaitKey();
  std::optional<Key> TakeTypedAhead();
  // The prompt's question: its row inside the frame up to the cursor,
  // without the blanks before it.
  std::string PromptQuestion() const;

  ConsolePlatform& platform_;
  ScreenModel screen_;
  std::string message_;
  bool interrupted_ = false;
  bool input_ended_ = false;
  std::deque<Key> typed_ahead_;
  bool input_given_up_ = false;
  int refused_keys_ = 0;
  std::string refused_sample_;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_CONSOLE_H_
