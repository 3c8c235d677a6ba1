/*
 * Turns screen requests into changes of an in-memory ScreenModel and hands that model to the
 * platform's display. Messages, frames and cleared rows go out through Present, while direct cell
 * writes go through Changed, which the display may put off. Keys come from two places, the
 * typed-ahead queue first and the platform's key source after it; ReadKey and PromptKey share
 * WaitKey for this, while TimedPause polls by itself. Drawing and waiting operations check for a
 * pending signal before they touch the model, so an interrupted call leaves its cells unwritten.
 */
#include "console/console.h"

#include <algorithm>
#include <cmath>

#include "base/dos_text.h"
#include "text/text_format.h"

namespace twinscan {
namespace {

// How many refused keys the cancel line names.
constexpr std::size_t kRefusedSampleKeys = 8;
constexpr int kInnerWidth = 77;  // columns 2 to 78

// The frame's characters, CP437 double-line box drawing.
constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';
constexpr char kLeftTee = '\xCC';
constexpr char kRightTee = '\xB9';

// A tone lasts two ticks of the PC clock.
constexpr int kToneTicks = 2;

// The pause's tick: tenths of seconds since midnight, modulo 1000.
int TickValue(float seconds) {
  // The wrap is harmless because callers compare ticks only for equality: 99.9 s gives 999 and
  // 100.0 s gives 0. Midnight fits too, as 86399.9 s gives 999 and 0.0 s gives 0.
  return static_cast<int>(std::lround(static_cast<double>(seconds) * 10.0) % 1000);
}

}  // namespace

ColorPair MapColors(bool color, int foreground, int background) {
  if (color) {
    if (foreground == 7) {
      foreground = 11;
    } else if (foreground == 15) {
      foreground = 14;
    } else if (foreground == 31) {
      foreground = 30;
    }
    if (background == 0) background = 1;
    return {foreground, background};
  }
  foreground = foreground <= 7 ? 7 : foreground <= 15 ? 15 : 31;
  // A background of 7 or more wins over the foreground folded just above: 15 on 7 becomes 0 on 7,
  // while 11 on 0 becomes 15 on 0.
  if (background <= 6) {
    background = 0;
  } else {
    background = 7;
    foreground = 0;
  }
  return {foreground, background};
}

std::string MessageWithPath(std::string_view lead, std::string_view path) {
  const auto room = static_cast<std::size_t>(kMessageWidth);
  // The inner minimum keeps the unsigned subtraction from wrapping: a lead of 80 characters leaves
  // 76 - 76 = 0 for the path, one of 21 leaves 55.
  return std::string(lead) + ShortenPathInMiddle(path, room - std::min(room, lead.size()));
}

// Rows() already uses platform_ here, so platform_ must stay declared before screen_. The model
// gets its row count once, at construction.
Console::Console(ConsolePlatform& platform) : platform_(platform), screen_(Rows()) {}

AdapterInfo Console::DetectAdapter() const { return platform_.adapter.Detect(); }

int Console::Rows() const {
  const int rows = DetectAdapter().rows;
  return rows < 2 ? 24 : rows;
}

void Console::Interrupt(int signal_number) {
  // Set before the throw, so that CheckInterrupt returns early from now on.
  interrupted_ = true;
  throw Interrupted(signal_number);
}

// What a phase shows is presented as it is written, so that it is on the
// terminal while the phase works; only the per-record counter goes through
// the display's throttle (the next message shows its last value).
void Console::Changed() { platform_.display.Update(screen_); }

void Console::SetTextColor(int foreground, int background) {
  CheckInterrupt();
  const ColorPair pair = MapColors(DetectAdapter().color, foreground, background);
  screen_.SetColors(pair.foreground, pair.background);
}

void Console::SetColorDirect(int foreground, int background) {
  CheckInterrupt();
  screen_.SetColors(foreground, background);
}

void Console::DrawFrame(const std::string& line1, const std::string& line2,
                        const std::string& line3) {
  CheckInterrupt();
  SetTextColor(7, 0);
  const int rows = screen_.rows();
  // The window is widened first, so that clearing reaches the whole screen even if a smaller
  // window was set.
  screen_.SetWindow(1, rows);
  screen_.ClearWindow();

  const std::string rule(kInnerWidth, kHorizontal);
  auto draw_rule = [&](int row, char left, char right) {
    screen_.SetCursor(row, 1);
    // 1 + 77 + 1 = 79 characters, so column 80 stays outside the frame.
    screen_.Print(std::string(1, left) + rule + right);
  };
  draw_rule(1, kTopLeft, kTopRight);
  for (int row = 2; row < rows; ++row) {
    screen_.SetCursor(row, 1);
    screen_.Print(std::string(1, kVertical));
    screen_.SetCursor(row, 79);
    screen_.Print(std::string(1, kVertical));
  }
  draw_rule(rows, kBottomLeft, kBottomRight);

  int separator_row = 0;
  const std::string* lines[] = {&line1, &line2, &line3};
  for (int k = 1; k <= 3; ++k) {
    const std::string& line = *lines[k - 1];
    // An empty line keeps its row but draws nothing, and leaves message_ as it was.
    if (line.empty()) continue;
    screen_.SetCursor(k + 1, 1);
    ShowCentered(line);
    // Line k stands in row k + 1, so the separator lands below the last line that has text: "one",
    // "", "three" puts it in row 5.
    separator_row = k + 2;
  }
  if (separator_row != 0) {
    // Drawing the rule moves the cursor; it is put back to just behind the last banner line.
    const int cursor_row = screen_.cursor_row();
    const int cursor_column = screen_.cursor_column();
    draw_rule(separator_row, kLeftTee, kRightTee);
    screen_.SetCursor(cursor_row, cursor_column);
  }
  Present();
}

void Console::ShowCentered(const std::string& text) {
  CheckInterrupt();
  message_ = text.substr(0, std::min<std::size_t>(text.size(), kMessageWidth));
  const int length = static_cast<int>(message_.size());
  // 76 characters start in column 2 and 61 in column 10. The cut above keeps the start from
  // falling onto the frame's left side.
  screen_.SetCursor(screen_.cursor_row(), 40 - length / 2);
  screen_.Print(message_);
  Present();
}

const std::string& Console::MessageText() const { return message_; }

void Console::ClearRows(int first, int last) {
  CheckInterrupt();
  const std::string blanks(kInnerWidth, ' ');
  for (int row = first; row <= last; ++row) {
    if (row < 1 || row > screen_.rows()) continue;  // off the screen
    // 77 blanks from column 2 end in column 78, so the frame's sides in columns 1 and 79 survive.
    screen_.SetCursor(row, 2);
    screen_.Print(blanks);
  }
  Present();
}

void Console::WriteScreenText(std::string_view text, int page, int row, int column) {
  CheckInterrupt();
  if (page < 0 || page >= ScreenModel::kPages || text.empty()) return;
  // The position is a cell index from 0: row 12, column 48 gives 11 * 80 + 47 = 927. It is
  // computed in 64 bits so that extreme rows cannot overflow.
  screen_.PutCharacters(
      page, (static_cast<long long>(row) - 1) * ScreenModel::kColumns + (column - 1), text);
  if (page == 0) Changed();
}

void Console::MoveCursor(int row) {
  CheckInterrupt();
  screen_.SetCursor(row, screen_.cursor_column());
}

void Console::MoveCursor(int row, int column) {
  CheckInterrupt();
  screen_.SetCursor(row, column);
}

void Console::Print(std::string_view text) {
  CheckInterrupt();
  screen_.Print(text);
  Present();
}

void Console::LineEnd() {
  CheckInterrupt();
  screen_.LineEnd();
  Present();
}

void Console::ResetWindow() {
  CheckInterrupt();
  screen_.SetWindow(1, screen_.rows());
}

void Console::TypeAhead(Key key) { typed_ahead_.push_back(key); }

std::optional<Key> Console::TakeTypedAhead() {
  if (typed_ahead_.empty()) return std::nullopt;
  const Key key = typed_ahead_.front();
  typed_ahead_.pop_front();
  return key;
}

std::optional<Key> Console::WaitKey() {
  Present();
  for (;;) {
    CheckInterrupt();
    // Looked at before AtEnd, so a typed-ahead key still counts when the key source has ended.
    if (auto key = TakeTypedAhead()) return key;
    if (platform_.keys.AtEnd()) {
      input_ended_ = true;
      return std::nullopt;
    }
    if (auto key = platform_.keys.TakeKey(-1)) return key;
    // Woken without a key (a signal, a resize): show any redraw at once.
    Changed();
  }
}

Key Console::ReadKey() {
  CheckInterrupt();
  // Esc stands in for the missing key; input_ended() tells it from a real Esc.
  return WaitKey().value_or(Key{27, 0x01});
}

std::string Console::PromptQuestion() const {
  const std::string row = screen_.RowText(screen_.cursor_row());
  // Converts the cursor's 1-based column to a 0-based end index. With a 16-character question in
  // columns 32 to 47 and the cursor in 48, start is 31 and end is 47.
  const std::size_t end = static_cast<std::size_t>(std::clamp(screen_.cursor_column(), 2, 79)) - 1;
  // Searching from index 1 skips the frame's side. The minimum turns "not found" into an empty
  // question and keeps end - start from wrapping.
  const std::size_t start = std::min(row.find_first_not_of(' ', 1), end);
  return row.substr(start, end - start);
}

std::string Console::PromptKey(std::string& allowed, bool& cancelled) {
  CheckInterrupt();
  screen_.SetCursorVisible(true);
  std::string accepted;
  const int limit = platform_.keys.RefusedKeyLimit();
  input_given_up_ = false;
  refused_keys_ = 0;
  refused_sample_.clear();
  // Tells the display when the operator is asked, and, however the prompt
  // ends (an interruption too), that it has ended.
  struct Asking {
    Display& display;
    bool asked = false;
    void End(std::string_view answer) {
      // Clearing asked makes the destructor's call do nothing once an answer has been reported.
      if (asked) display.PromptEnds(answer);
      asked = false;
    }
    ~Asking() { End(""); }
  } asking{platform_.display};
  for (;;) {
    // Checked on each round, so a refused typed-ahead key can still lead to a real wait; asked
    // keeps it to one report per prompt.
    if (!asking.asked && typed_ahead_.empty() && !platform_.keys.AtEnd()) {
      platform_.display.PromptWaits(PromptQuestion());
      asking.asked = true;
    }
    const std::optional<Key> key = WaitKey();
    // Tested before the list, so Esc cancels even when an empty list accepts any key.
    if (!key || key->character == 27) {
      cancelled = true;
      break;
    }
    char c = static_cast<char>(key->character);
    if (!allowed.empty()) {
      // Only the key is raised to upper case, so letters in allowed must be upper case to match.
      c = AsciiUpper(c);
      if (allowed.find(c) == std::string::npos) {  // dropped silently
        ++refused_keys_;
        if (refused_sample_.size() < kRefusedSampleKeys) {
          refused_sample_ += static_cast<char>(key->character);
        }
        if (limit > 0 && refused_keys_ >= limit) {
          input_given_up_ = true;
          cancelled = true;
          break;
        }
        continue;
      }
      // An emptied list tells the caller that a key was accepted; cancelling leaves it unchanged.
      allowed.clear();
    }
    accepted.assign(1, c);
    screen_.Print(accepted);
    break;
  }
  screen_.SetCursorVisible(false);
  Present();
  asking.End(accepted);
  return accepted;
}

void Console::TimedPause(std::int16_t seconds) {
  CheckInterrupt();
  // Counted in 32 bits: a long pause cannot overflow into a negative count.
  int ticks = static_cast<int>(seconds) * 10;
  if (ticks < 1) return;
  Present();
  Clock& clock = platform_.clock;
  KeySource& keys = platform_.keys;
  // A key that arrives during a tick is taken at once but acts only when
  // the tick ends, as if it had waited in the keyboard queue.
  std::optional<Key> pending = TakeTypedAhead();
  while (ticks > 0) {
    // A tick ends when the clock's tick value changes, so the first one may be shorter than a
    // tenth of a second.
    const int start = TickValue(clock.SecondsSinceMidnight());
    while (TickValue(clock.SecondsSinceMidnight()) == start) {
      CheckInterrupt();
      const int wait = std::max(1, clock.MillisecondsToNextReading());
      // With a key in hand the source is left alone, so later keys stay queued for the next
      // prompt.
      if (pending || keys.AtEnd()) {
        clock.Sleep(wait);
      } else {
        pending = keys.TakeKey(wait);
        if (!pending) Changed();  // a resize may want a redraw
      }
    }
    --ticks;
    if (pending) ticks = 0;
  }
}

void Console::PlayTone(int frequency) {
  CheckInterrupt();
  Present();
  platform_.speaker.Tone(frequency, kToneTicks);
}

void Console::Present() { platform_.display.Present(screen_); }

}  // namespace twinscan
