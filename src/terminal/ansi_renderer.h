// AnsiRenderer: turns page 0 of the screen model into the bytes that bring a
// terminal up to date: only the cells that differ from what it last sent,
// CP437 glyphs in the terminal's charset (UTF-8 unless told otherwise), the
// PC colours mapped onto the terminal's 16, or onto bold and reverse video
// where it is to have no colours. Pure: the terminal back end writes the
// result in one write().
#ifndef TWINSCAN_TERMINAL_ANSI_RENDERER_H_
#define TWINSCAN_TERMINAL_ANSI_RENDERER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_model.h"
#include "terminal/charset.h"

namespace twinscan {

// The SGR sequence that selects an attribute, from a reset: PC colour order
// differs from ANSI order (PC 1 is blue, ANSI 1 red).
std::string AttributeSgr(std::uint8_t attribute);
// The same without a colour code: a bright foreground is bold, any
// background reverse video (the monochrome pairs' black on grey), blink
// stays blink.
std::string MonochromeSgr(std::uint8_t attribute);

// What the terminal can show and sound.
struct AnsiOptions {
  Charset charset;  // the bytes of each glyph
  bool color = true;
  // The Linux console, whose bell's pitch and length can be set.
  bool linux_console = false;
};

class AnsiRenderer {
 public:
  // REQUIRES: columns >= 1 and rows >= 1; the terminal's size.
  AnsiRenderer(int columns, int rows, AnsiOptions options = {}) : options_(std::move(options)) {
    Resize(columns, rows);
  }

  // A new terminal size; the next Render redraws everything that fits.
  void Resize(int columns, int rows);
  // Forgets what the terminal shows; the next Render redraws it all.
  void Invalidate() { known_ = false; }

  // The bytes that make the terminal show the model. Cells beyond the
  // terminal's size are left out (no wrapping: autowrap is off). Until the
  // terminal has been cleared (the model's whole screen cleared, or a
  // resize), a cell the model has not written is left as the terminal shows
  // it: text written before the screen is drawn lands on what was there.
  std::string Render(const ScreenModel& screen);

  // What starts and ends a run on the terminal: autowrap off for the run,
  // and back on, with the colours reset and the cursor shown, at its end.
  static const char* StartSequence();
  static const char* EndSequence();

  // The bytes that sound a tone: a bell. On the Linux console the bell is
  // first set to the tone's pitch and length, and put back right after it
  // to the kernel's defaults (750 Hz, 125 ms; the settings cannot be read
  // back), in the same bytes, so that no way out leaves it changed.
  std::string ToneSequence(int frequency, int milliseconds) const;

 private:
  AnsiOptions options_;
  int columns_ = 80;
  int rows_ = 24;
  bool known_ = false;
  bool drawn_ = false;         // anything sent yet
  int screen_clears_ = 0;      // the model's count when last rendered
  std::vector<Cell> shown_;    // what the terminal shows, 80 x rows_ shown
  std::vector<bool> painted_;  // the cells of shown_ that were sent
  int shown_rows_ = 0;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool cursor_visible_ = true;
  int sgr_ = -1;  // the attribute last selected, -1 when not known
};

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_ANSI_RENDERER_H_
