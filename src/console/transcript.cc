/*
 * Turns the shown page into text in the given charset, row by row.
 */
#include "console/transcript.h"

namespace twinscan {

std::string ScreenTranscript(const ScreenModel& screen, const Charset& charset) {
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string line = charset.Encode(screen.RowText(row));
    // On a blank row npos + 1 wraps to 0, so everything is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace twinscan
