// HostConsole: the console's platform on a POSIX host, built once by main.
//
// Output: the terminal back end (ANSI sequences, live, on the main screen)
// when standard output is a terminal and TERM is set and not "dumb"; else
// the headless back end, which shows nothing during the run and writes the
// final screen as text at its end. With standard input a terminal and
// standard output not (twinscan > screen.txt), the live screen goes to the
// controlling terminal and the final screen to standard output. When
// standard output carries the report, the screen goes only to the
// controlling terminal, or nowhere. With the mode on the command line and
// standard output no terminal, nothing is drawn live and the keyboard is
// left as it is. Keys from a terminal whose TERM is unset or "dumb" get
// the prompt's question as one plain line (on standard output when it is
// a terminal, else on the controlling terminal). The live screen is sent in the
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
#ifndef TWINSCAN_TERMINAL_HOST_CONSOLE_H_
#define TWINSCAN_TERMINAL_HOST_CONSOLE_H_

#include <memory>
#include <optional>
#include <string>

#include "console/platform.h"
#include "console/screen_model.h"
#include "terminal/charset.h"

namespace twinscan {

struct HostConsoleOptions {
  // Standard output carries the report or the CSV list; the screen must
  // stay off it.
  bool output_taken = false;
  // The command line gives the mode: the run asks no question, so a
  // terminal that is not standard output is left alone (not drawn on, its
  // keyboard not taken).
  bool mode_given = false;
  // TWINSCAN_CHARSET's choice; none: the locale's on a terminal, UTF-8 as
  // text.
  std::optional<CharsetName> charset;
  // -q: no final screen on standard output when it is not a terminal.
  bool quiet = false;
};

// The signal that has asked the run to end, or 0 while none has come.
int HostPendingSignal();

// What a second signal does on its way out, beside putting the terminal
// back: `hook` must be safe in a signal handler (it removes the files the
// run is writing). Null: nothing.
void SetAbruptEndHook(void (*hook)());
// The stderr line a second signal writes: `failure` (the run's own line,
// when it has failed: "twinscan: error 61 ...") with "; interrupted (...)"
// after it, or "twinscan: interrupted (...)" when it is empty; then
// `note` ("; the new TWINSCAN.RPT is complete and in place"). Long texts
// are cut short.
void SetSignalExitLine(const std::string& failure, const std::string& note);
// The end of the run's signal handling, once its last line is written:
// from here on a signal that would end the run is held off (the process
// ends by itself in a moment). Returns the signal that asked the run to
// end and was not acted on, or 0.
int EndSignalHandling();

// Whether standard output is a terminal (on Windows, a console; never NUL
// or a file), where a report on it must wait for the end of the screen.
bool StandardOutputIsTerminal();

class HostConsoleCore;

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
  std::unique_ptr<HostConsoleCore> core_;
};

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_HOST_CONSOLE_H_
