#include "console/transcript.h"

#include "console/cp437.h"

namespace twinscan {

std::string ScreenTranscript(const ScreenModel& screen) {
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string line = Cp437ToUtf8(screen.RowText(row));
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace twinscan
