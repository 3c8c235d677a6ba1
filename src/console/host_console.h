// HostConsole: the console's platform on a POSIX host, built once by main.
//
// Output: the terminal back end (ANSI sequences, live, on the main screen)
// when standard output is a terminal and TERM is set and not "dumb"; else
// the headless back end, which shows nothing during the run and writes the
// final screen as text at its end. With standard input a terminal and
// standard output not (twinscan > screen.txt), the live screen goes to the
// controlling terminal and the final screen to standard output. When
// standard output carries the report, the screen goes only to the
// controlling terminal, or nowhere. The live screen is sent in the
// locale's charset, the final screen as text in UTF-8; TWINSCAN_CHARSET
// chooses one for both. Input: raw keys when standard input is a terminal
// (signal keys kept, so Ctrl-C interrupts and Ctrl-Z suspends), else each
// byte of standard input is one key.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are recorded by a handler and reach
// the run as Interrupted from its next console operation (waits wake for
// them); the file layer asks HostPendingSignal(). Should a second one come
// before the run has put the terminal back, the handler restores it itself,
// writes the stderr line and lets the signal end the process. SIGWINCH
// makes the next presentation redraw the whole screen. SIGTSTP puts the
// terminal back and stops the process; SIGCONT takes the terminal again and
// redraws the whole screen, and a wait that was running goes on.
#ifndef TWINSCAN_CONSOLE_HOST_CONSOLE_H_
#define TWINSCAN_CONSOLE_HOST_CONSOLE_H_

#include <memory>
#include <optional>
#include <string>

#include "console/charset.h"
#include "console/platform.h"
#include "console/screen_model.h"

namespace twinscan {

// The choices HostConsole makes, as pure functions of what it finds.
// The terminal back end: output is a terminal and TERM (null when unset) is
// set, not empty and not "dumb".
bool UseTerminalOutput(bool output_is_terminal, const char* term);
// The same choice on Windows, where TERM is seldom set: the output is a
// console and TERM is not "dumb".
bool UseConsoleOutput(bool output_is_console, const char* term);
// The colour flag: false when NO_COLOR is set and not empty, or when the
// terminal back end runs on a terminal whose name says it has no colours.
bool HostColorFlag(const char* no_color, const char* term, bool terminal_output);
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
// to standard output as text at the end.
struct ScreenRoute {
  enum class Live { kNone, kStandardOutput, kControllingTerminal };
  Live live = Live::kNone;
  bool transcript = false;
  friend bool operator==(const ScreenRoute&, const ScreenRoute&) = default;
};
// `output_taken`: standard output carries the report or the CSV list.
ScreenRoute ChooseScreenRoute(bool output_is_terminal, bool input_is_terminal, const char* term,
                              bool output_taken);
// The same on Windows, where TERM is seldom set: the consoles take the
// place of the terminals (the process's own console, CONOUT$, that of the
// controlling terminal), and only TERM=dumb keeps the screen off them.
ScreenRoute ChooseConsoleRoute(bool output_is_console, bool input_is_console, const char* term,
                               bool output_taken);

struct HostConsoleOptions {
  // Standard output carries the report or the CSV list; the screen must
  // stay off it.
  bool output_taken = false;
  // TWINSCAN_CHARSET's choice; none: the locale's on a terminal, UTF-8 as
  // text.
  std::optional<CharsetName> charset;
};

// The signal that has asked the run to end, or 0 while none has come.
int HostPendingSignal();

class HostConsole {
 public:
  // From the process's standard streams and environment. Only one may
  // exist at a time (signal handlers are process-wide).
  explicit HostConsole(HostConsoleOptions options = {});
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  ConsolePlatform& platform();
  bool terminal_output() const;
  bool terminal_input() const;

  // Puts the terminal back as it was: termios, colours, autowrap, a visible
  // cursor on a fresh line below the screen, and the signal handlers.
  // Idempotent; also run at exit.
  void Restore();

  // The end of a run, given the final screen: on a terminal, it is
  // presented and the terminal restored; then, where the route says so, it
  // is written to standard output as text. Later presentations show
  // nothing.
  void Finish(const ScreenModel& screen);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_HOST_CONSOLE_H_
