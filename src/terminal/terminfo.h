// What the system's terminfo database says of a terminal, where the build
// has terminfo (libtinfo, or the ncurses that holds it); POSIX hosts only.
#ifndef TWINSCAN_TERMINAL_TERMINFO_H_
#define TWINSCAN_TERMINAL_TERMINFO_H_

#include <optional>

namespace twinscan {

// Whether this build asks terminfo at all; without it TerminfoColors
// never knows.
bool TerminfoBuiltIn();

// The colours the terminfo entry of `term` gives ("colors"; -1 where the
// entry has none, as a monochrome terminal's), or nullopt where no entry
// can be read: no TERM, no such terminal in the database, or a build
// without terminfo. `fd` is the terminal the screen goes to.
std::optional<int> TerminfoColors(const char* term, int fd);

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_TERMINFO_H_
