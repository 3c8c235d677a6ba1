// ScreenModel: the text screen as the PC's display memory held it, 80
// columns by R rows of cells (a CP437 byte and a colour attribute) in four
// pages, of which page 0 is the one shown; plus the cursor, its visibility,
// the current colours and the printing window. Every console operation acts
// here, so that a screen can be checked cell by cell; a back end only
// presents page 0.
#ifndef TWINSCAN_CONSOLE_SCREEN_MODEL_H_
#define TWINSCAN_CONSOLE_SCREEN_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twinscan {

// A colour attribute as the PC keeps it: foreground in bits 0-3, background
// in bits 4-6, blink in bit 7.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The attribute of a colour pair: foreground 0-15, or 16-31 for the same
// colour blinking; background 0-7. Values outside are folded into range.
std::uint8_t MakeAttribute(int foreground, int background);
// The foreground of an attribute as a colour number, 16-31 when blinking.
int AttributeForeground(std::uint8_t attribute);
int AttributeBackground(std::uint8_t attribute);

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kPages = 4;

  // REQUIRES: rows >= 1.
  explicit ScreenModel(int rows = 24);

  int rows() const { return rows_; }
  bool Contains(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= kColumns;
  }
  // REQUIRES: Contains(row, column) and 0 <= page < kPages. 1-based.
  const Cell& At(int row, int column, int page = 0) const;
  Cell& At(int row, int column, int page = 0);
  // Whether a cell of page 0 has been written since the model was made: the
  // rest still shows whatever the screen showed before the run.
  bool Written(int row, int column) const { return written_[Index(row, column, 0)] != 0; }
  // The 80 character bytes of a row, as stored.
  std::string RowText(int row, int page = 0) const;
  // The 80 cells of a row, from column 1 on. REQUIRES: Contains(row, 1)
  // and 0 <= page < kPages.
  const Cell* RowCells(int row, int page = 0) const { return &cells_[Index(row, 1, page)]; }

  int cursor_row() const { return cursor_row_; }
  // 81 right after a character was printed into column 80: the next one
  // goes on at column 1 of the next row.
  int cursor_column() const { return cursor_column_; }
  bool cursor_visible() const { return cursor_visible_; }
  // Clamped to the screen.
  void SetCursor(int row, int column);
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  std::uint8_t attribute() const { return attribute_; }
  int foreground() const { return AttributeForeground(attribute_); }
  int background() const { return AttributeBackground(attribute_); }
  void SetColors(int foreground, int background) {
    attribute_ = MakeAttribute(foreground, background);
  }

  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  // Clamped to the screen; a reversed range becomes the whole screen.
  void SetWindow(int top, int bottom);

  // Puts the characters of `text` into the cells of `page` from cell
  // `first` on, counted from 0 at the top left, 80 to a row, as display
  // memory holds them: past column 80 the text goes on in the next row. The
  // cells keep their colours and the cursor stays; what lies off the page
  // is left out.
  void PutCharacters(int page, long long first, std::string_view text);
  // The same for a text of one character on page 0; inline, for the
  // reading's counter, whose last digit alone changes for most records.
  void PutCharacter(long long cell, char character) {
    if (cell < 0 || cell >= static_cast<long long>(rows_) * kColumns) return;
    const auto n = static_cast<std::size_t>(cell);
    cells_[n].character = static_cast<std::uint8_t>(character);
    written_[n] = 1;
    ++version_;
  }

  // Writes the text at the cursor in the current colours, going on at
  // column 1 of the next row past column 80.
  void Print(std::string_view text);
  // Column 1 of the next row; on the window's last row the window scrolls.
  void LineEnd();
  // Blanks the window in the current colours; the cursor goes to its top.
  void ClearWindow();
  // How often the window was cleared while it was the whole screen: a
  // terminal wider or taller than the model is cleared whole then too.
  int screen_clears() const { return screen_clears_; }

  // Bumped on every change to page 0 or the cursor, so a display can tell
  // whether there is anything new to show.
  std::uint64_t version() const { return version_; }

 private:
  void ScrollWindow();
  std::size_t Index(int row, int column, int page) const;

  int rows_;
  std::vector<Cell> cells_;
  // Page 0, a byte a cell (not a bit), so that marking cells is a plain store.
  std::vector<std::uint8_t> written_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_visible_ = false;
  std::uint8_t attribute_ = 0x07;
  int window_top_ = 1;
  int window_bottom_;
  std::uint64_t version_ = 0;
  int screen_clears_ = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_SCREEN_MODEL_H_
