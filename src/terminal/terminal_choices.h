// The choices both hosts' consoles make, as pure functions of what they
// find: which back end and route the screen takes, its colours and rows,
// and the PC clock's readings.
#ifndef TWINSCAN_TERMINAL_TERMINAL_CHOICES_H_
#define TWINSCAN_TERMINAL_TERMINAL_CHOICES_H_

#include <optional>

namespace twinscan {

// The terminal back end: output is a terminal and TERM (null when unset) is
// set, not empty and not "dumb".
bool UseTerminalOutput(bool output_is_terminal, const char* term);
// The same choice on Windows, where TERM is seldom set: the output is a
// console and TERM is not "dumb".
bool UseConsoleOutput(bool output_is_console, const char* term);
// The colour flag: false when NO_COLOR is set and not empty, or when the
// terminal back end runs on a terminal that has fewer than 8 colours:
// `terminfo_colors` as its terminfo entry gives them (-1: none), else, where
// terminfo cannot tell (nullopt), as its name says.
bool HostColorFlag(const char* no_color, const char* term, bool terminal_output,
                   std::optional<int> terminfo_colors = std::nullopt);
// The row count the adapter reports from the terminal's height (0 when it
// cannot be told): never fewer than 24 rows, since the run's layout needs
// them (a shorter terminal shows the top of the screen); at most 200.
int HostRows(int terminal_rows);
// Whether TERM names the Linux console ("linux", "linux-m", "linux-16color",
// ...), whose bell can be given a pitch and a length.
bool IsLinuxConsole(const char* term);
// The PC clock at `seconds` since midnight: single precision, moving on in
// steps of 1/18.2 s; and how long until that reading next changes (1 to
// 60 ms), so that a pause can sleep until then.
float PcClockReading(double seconds);
int MillisecondsToNextPcReading(double seconds);

// Where the screen goes: drawn live on a terminal (standard output, or the
// controlling terminal /dev/tty), and whether the final screen is written
// to standard output as text at the end. Without a live screen, keys from
// a terminal that cannot take one (TERM unset or "dumb") get the question
// as one plain line, on standard output when it is a terminal, else on the
// controlling terminal. The keyboard is taken (raw keys) only where the
// run may ask there: with the mode on the command line and standard output
// no terminal, the terminal is left to whoever else uses it (a pager).
struct ScreenRoute {
  enum class Live { kNone, kStandardOutput, kControllingTerminal };
  Live live = Live::kNone;
  bool transcript = false;
  Live prompt_line = Live::kNone;
  bool take_keyboard = true;
  friend bool operator==(const ScreenRoute&, const ScreenRoute&) = default;
};
// `output_taken`: standard output carries the report or the CSV list.
// `mode_given`: the command line gives the mode, so the run asks nothing.
ScreenRoute ChooseScreenRoute(bool output_is_terminal, bool input_is_terminal, const char* term,
                              bool output_taken, bool mode_given);
// The same on Windows, where TERM is seldom set: the consoles take the
// place of the terminals (the process's own console, CONOUT$, that of the
// controlling terminal), and only TERM=dumb keeps the screen off them.
ScreenRoute ChooseConsoleRoute(bool output_is_console, bool input_is_console, const char* term,
                               bool output_taken, bool mode_given);

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_TERMINAL_CHOICES_H_
