// console_demo: a small run of the console on the real terminal, for trying
// the back ends by hand and for the tmux test. It draws the frame and
// banner, a label in the active colours, asks for one key of "2345678S",
// shows it, and ends the way a run does. Exit status: 0, 3 after Esc,
// 128 + n after signal n.
#include <cstring>
#include <string>

#include "console/console.h"
#include "terminal/host_console.h"

int main(int argc, char** argv) {
  using twinscan::Console;
  const bool pause = argc > 1 && std::strcmp(argv[1], "--pause") == 0;

  twinscan::HostConsole host;
  Console console(host.platform());
  int status = 0;
  try {
    console.DrawFrame(" TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files ",
                      "Console demonstration", "Frame, banner, colours and one key");
    console.SetTextColor(15, 0);
    console.MoveCursor(10);
    console.ShowCentered("Reading MAKEWILD.DAT");
    console.SetTextColor(11, 0);
    console.MoveCursor(12);
    console.ShowCentered("Press a key [S,2-8]: ");
    std::string allowed = "2345678S";
    bool cancelled = false;
    const std::string key = console.PromptKey(allowed, cancelled);
    console.SetTextColor(15, 0);
    console.MoveCursor(14);
    console.ShowCentered(cancelled ? " CANCELLED BY USER " : "Key: " + key);
    if (cancelled) status = 3;
    if (pause) console.TimedPause(1);
  } catch (const twinscan::Interrupted& e) {
    status = 128 + e.signal_number();
  }
  console.MoveCursor(console.Rows(), 79);
  console.SetColorDirect(7, 0);
  host.Finish(console.screen());
  console.LineEnd();
  return status;
}
