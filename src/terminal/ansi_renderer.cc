#include "terminal/ansi_renderer.h"

#include <algorithm>

namespace twinscan {
namespace {

// ANSI colour numbers of the PC colours 0-7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the Linux console's bell is at boot.
constexpr int kLinuxBellPitch = 750;     // Hz
constexpr int kLinuxBellDuration = 125;  // ms

// ESC [ 10 ; n ] sets the Linux console's bell pitch, ESC [ 11 ; n ] its
// length.
void AppendBellSetting(std::string& out, int frequency, int milliseconds) {
  out += "\x1b[10;" + std::to_string(frequency) + "]";
  out += "\x1b[11;" + std::to_string(milliseconds) + "]";
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string AttributeSgr(std::uint8_t attribute) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  std::string out = "\x1b[0;";
  out += std::to_string((fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiOfPc[bg]);
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
  return out;
}

std::string MonochromeSgr(std::uint8_t attribute) {
  std::string out = "\x1b[0";
  if ((attribute & 0x08) != 0) out += ";1";
  if ((attribute & 0x70) != 0) out += ";7";
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
  return out;
}

const char* AnsiRenderer::StartSequence() { return "\x1b[?7l"; }

const char* AnsiRenderer::EndSequence() { return "\x1b[0m\x1b[?7h\x1b[?25h"; }

std::string AnsiRenderer::ToneSequence(int frequency, int milliseconds) const {
  if (!options_.linux_console) return "\a";
  std::string out;
  AppendBellSetting(out, frequency, milliseconds);
  out += '\a';
  AppendBellSetting(out, kLinuxBellPitch, kLinuxBellDuration);
  return out;
}

void AnsiRenderer::Resize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  known_ = false;
}

std::string AnsiRenderer::Render(const ScreenModel& screen) {
  std::string out;
  const int rows = std::min(screen.rows(), rows_);
  const int columns = std::min(ScreenModel::kColumns, columns_);
  // A redraw (after a resize, or when the model's whole screen was cleared)
  // clears the whole terminal in its own colours and draws every cell that
  // fits; the first drawing keeps what the terminal shows wherever the
  // model has written nothing.
  const bool cleared = screen.screen_clears() != screen_clears_;
  const bool full = !known_ || shown_rows_ != rows || cleared;
  const bool redraw = full && (drawn_ || cleared);
  if (full) {
    if (redraw) out += "\x1b[0m\x1b[H\x1b[2J";
    sgr_ = -1;
    shown_.assign(static_cast<std::size_t>(rows) * ScreenModel::kColumns, Cell{});
    painted_.assign(shown_.size(), false);
    shown_rows_ = rows;
    cursor_row_ = 0;
    cursor_visible_ = true;
  }
  const std::size_t begin = out.size();
  bool hid_cursor = false;
  int at_row = 0, at_column = 0;  // where the terminal's cursor is while drawing
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(row, column);
      const auto index = static_cast<std::size_t>((row - 1) * ScreenModel::kColumns + column - 1);
      Cell& shown = shown_[index];
      if (painted_[index] ? cell == shown : !redraw && !screen.Written(row, column)) continue;
      if (!hid_cursor && cursor_visible_) {
        out += "\x1b[?25l";  // no cursor flicker across the screen
        hid_cursor = true;
      }
      if (row != at_row || column != at_column) AppendCursorTo(out, row, column);
      if (cell.attribute != sgr_) {
        out += options_.color ? AttributeSgr(cell.attribute) : MonochromeSgr(cell.attribute);
        sgr_ = cell.attribute;
      }
      out += options_.charset.Glyph(cell.character);
      shown = cell;
      painted_[index] = true;
      at_row = row;
      at_column = column + 1;
    }
  }
  const bool drew = out.size() != begin;
  if (hid_cursor) cursor_visible_ = false;

  // The cursor: on the model's cell (column 81 shows in 80), kept inside the
  // terminal.
  const int want_row = std::min(screen.cursor_row(), rows);
  const int want_column = std::min({screen.cursor_column(), ScreenModel::kColumns, columns});
  if (drew || want_row != cursor_row_ || want_column != cursor_column_) {
    AppendCursorTo(out, want_row, want_column);
    cursor_row_ = want_row;
    cursor_column_ = want_column;
  }
  if (screen.cursor_visible() != cursor_visible_) {
    out += screen.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = screen.cursor_visible();
  }
  known_ = true;
  drawn_ = true;
  screen_clears_ = screen.screen_clears();
  return out;
}

}  // namespace twinscan
