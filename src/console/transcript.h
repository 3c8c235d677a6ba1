// The headless back end's one output: the final screen as plain UTF-8 text.
#ifndef TWINSCAN_CONSOLE_TRANSCRIPT_H_
#define TWINSCAN_CONSOLE_TRANSCRIPT_H_

#include <string>

#include "console/screen_model.h"

namespace twinscan {

// Page 0, one line per row, trailing blanks trimmed, each ending in "\n";
// no colours, no escape sequence.
std::string ScreenTranscript(const ScreenModel& screen);

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_TRANSCRIPT_H_
