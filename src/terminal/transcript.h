// The headless back end's one output: the final screen as plain text.
#ifndef TWINSCAN_TERMINAL_TRANSCRIPT_H_
#define TWINSCAN_TERMINAL_TRANSCRIPT_H_

#include <string>

#include "console/screen_model.h"
#include "terminal/charset.h"

namespace twinscan {

// Page 0, one line per row in the charset (UTF-8 unless told otherwise),
// trailing blanks trimmed, each ending in "\n"; no colours, no escape
// sequence.
std::string ScreenTranscript(const ScreenModel& screen, const Charset& charset = Charset());

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_TRANSCRIPT_H_
