/*
 * Holds the screen's cells, cursor and printing window and applies the console operations to them.
 * Index maps row, column and page into one flat array in which the pages follow one another, so
 * for page 0 the same index serves the cells and their written marks. Operations that change page
 * 0 mark the cells they touch and raise the version. Print wraps through LineEnd, which scrolls
 * the window when the cursor is on its last row.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <cassert>

namespace twinscan {

// Foreground 20 on background 1 gives 0x80 | 0x10 | 0x04 = 0x94. A background of 9 folds to 1,
// while 20 is first clamped to 15 and becomes 7.
std::uint8_t MakeAttribute(int foreground, int background) {
  const int fg = std::clamp(foreground, 0, 31);
  const int bg = std::clamp(background, 0, 15) & 7;
  const int blink = fg >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | (bg << 4) | (fg & 15));
}

int AttributeForeground(std::uint8_t attribute) {
  return (attribute & 15) + ((attribute & 0x80) != 0 ? 16 : 0);
}

int AttributeBackground(std::uint8_t attribute) { return (attribute >> 4) & 7; }

// The sizes and the window's bottom are computed from rows_, so it must stay declared before them.
ScreenModel::ScreenModel(int rows)
    : rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(rows_) * kColumns * kPages),
      written_(static_cast<std::size_t>(rows_) * kColumns, 0),
      window_bottom_(rows_) {}

std::size_t ScreenModel::Index(int row, int column, int page) const {
  assert(Contains(row, column) && page >= 0 && page < kPages);
  return static_cast<std::size_t>((page * rows_ + row - 1) * kColumns + column - 1);
}

const Cell& ScreenModel::At(int row, int column, int page) const {
  return cells_[Index(row, column, page)];
}

// On a non-const model even a plain read of page 0 comes here and counts as a write.
Cell& ScreenModel::At(int row, int column, int page) {
  if (page == 0) {
    // A caller may write through the reference.
    ++version_;
    written_[Index(row, column, 0)] = 1;
  }
  return cells_[Index(row, column, page)];
}

std::string ScreenModel::RowText(int row, int page) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(At(row, column, page).character));
  }
  return text;
}

void ScreenModel::PutCharacters(int page, long long first, std::string_view text) {
  assert(page >= 0 && page < kPages);
  const long long page_cells = static_cast<long long>(rows_) * kColumns;
  const long long begin = std::max(first, 0LL);
  const long long end = std::min(first + static_cast<long long>(text.size()), page_cells);
  // Empty text and text wholly off the page end here, before a cell address is formed from begin.
  if (begin >= end) return;
  Cell* cell = &cells_[static_cast<std::size_t>(page * page_cells + begin)];
  // Skips the characters that fall before the page: with first = -2, "ABCDE" puts C into cell 0
  // and ends after E in cell 2.
  const char* c = text.data() + (begin - first);
  for (long long n = begin; n < end; ++n) {
    (cell++)->character = static_cast<std::uint8_t>(*c++);
    if (page == 0) written_[static_cast<std::size_t>(n)] = 1;
  }
  if (page == 0) ++version_;
}

void ScreenModel::SetCursor(int row, int column) {
  cursor_row_ = std::clamp(row, 1, rows_);
  cursor_column_ = std::clamp(column, 1, kColumns);
  ++version_;
}

void ScreenModel::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, rows_);
  bottom = std::clamp(bottom, 1, rows_);
  if (top > bottom) {
    top = 1;
    bottom = rows_;
  }
  window_top_ = top;
  window_bottom_ = bottom;
}

void ScreenModel::Print(std::string_view text) {
  for (char c : text) {
    // The wrap waits for the next character, so filling column 80 of the window's last row does
    // not scroll it yet.
    if (cursor_column_ > kColumns) LineEnd();
    cells_[Index(cursor_row_, cursor_column_, 0)] = Cell{static_cast<std::uint8_t>(c), attribute_};
    written_[Index(cursor_row_, cursor_column_, 0)] = 1;
    ++cursor_column_;
  }
  ++version_;
}

void ScreenModel::LineEnd() {
  cursor_column_ = 1;
  // A cursor below the window moves down without scrolling and stays on the screen's last row once
  // there.
  if (cursor_row_ == window_bottom_) {
    ScrollWindow();
  } else if (cursor_row_ < rows_) {
    ++cursor_row_;
  }
  ++version_;
}

// Copies from the top down, so that each row is read before it is overwritten. A window of one row
// is just blanked.
void ScreenModel::ScrollWindow() {
  // What moves up is known from here on, whatever it showed before.
  for (int row = window_top_; row < window_bottom_; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cells_[Index(row, column, 0)] = cells_[Index(row + 1, column, 0)];
      written_[Index(row, column, 0)] = 1;
    }
  }
  for (int column = 1; column <= kColumns; ++column) {
    cells_[Index(window_bottom_, column, 0)] = Cell{' ', attribute_};
    written_[Index(window_bottom_, column, 0)] = 1;
  }
}

void ScreenModel::ClearWindow() {
  for (int row = window_top_; row <= window_bottom_; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cells_[Index(row, column, 0)] = Cell{' ', attribute_};
      written_[Index(row, column, 0)] = 1;
    }
  }
  if (window_top_ == 1 && window_bottom_ == rows_) ++screen_clears_;
  cursor_row_ = window_top_;
  cursor_column_ = 1;
  ++version_;
}

}  // namespace twinscan
