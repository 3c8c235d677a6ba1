#include "terminal/transcript.h"

#include <memory>

namespace twinscan {

std::string ScreenTranscript(const ScreenModel& screen, const Charset& charset) {
  // Made in a buffer with room for the longest glyph at every cell and a
  // line end a row, a glyph put rather than appended.
  const auto rows = static_cast<std::size_t>(screen.rows());
  const std::size_t room = rows * (ScreenModel::kColumns * charset.LongestGlyph() + 1);
  const std::unique_ptr<char[]> buffer(new char[room]);
  char* at = buffer.get();
  for (int row = 1; row <= screen.rows(); ++row) {
    const Cell* const cells = screen.RowCells(row);
    char* const line = at;
    for (int column = 0; column < ScreenModel::kColumns; ++column) {
      at = charset.PutGlyph(cells[column].character, at);
    }
    while (at != line && at[-1] == ' ') --at;  // trailing blanks trimmed
    *at++ = '\n';
  }
  return std::string(buffer.get(), at);
}

}  // namespace twinscan
