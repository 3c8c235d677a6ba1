// The choices both hosts' consoles make, as pure functions of what they find.
#include "terminal/terminal_choices.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "console/platform.h"

namespace twinscan {

bool UseTerminalOutput(bool output_is_terminal, const char* term) {
  if (!output_is_terminal || term == nullptr) return false;
  const std::string_view name(term);
  return !name.empty() && name != "dumb";
}

bool UseConsoleOutput(bool output_is_console, const char* term) {
  return output_is_console && (term == nullptr || std::string_view(term) != "dumb");
}

bool HostColorFlag(const char* no_color, const char* term, bool terminal_output,
                   std::optional<int> terminfo_colors) {
  if (no_color != nullptr && no_color[0] != '\0') return false;
  if (!terminal_output || term == nullptr) return true;
  // The eight colours of the PC's pairs (the bright ones as bold).
  if (terminfo_colors) return *terminfo_colors >= 8;
  const std::string_view name(term);
  if (name.find("mono") != name.npos) return false;
  if (name.size() >= 2 && name.substr(name.size() - 2) == "-m") return false;
  static constexpr std::string_view kMonochrome[] = {"vt52",  "vt100", "vt102", "vt220",
                                                     "vt320", "vt420", "vt520"};
  return std::find(std::begin(kMonochrome), std::end(kMonochrome), name) == std::end(kMonochrome);
}

bool IsLinuxConsole(const char* term) {
  return term != nullptr && std::string_view(term).starts_with("linux");
}

int HostRows(int terminal_rows) {
  if (terminal_rows <= 0) return 0;
  return std::clamp(terminal_rows, 24, 200);
}

ScreenRoute ChooseScreenRoute(bool output_is_terminal, bool input_is_terminal, const char* term,
                              bool output_taken, bool mode_given) {
  using Live = ScreenRoute::Live;
  // The run asks no question: a terminal that is not standard output may
  // be a pager's (twinscan -s -o - | less), and the screen or the raw
  // keyboard would garble it.
  if (mode_given && !output_is_terminal) return {Live::kNone, !output_taken, Live::kNone, false};
  const bool useful_term = UseTerminalOutput(true, term);
  ScreenRoute route;
  if (output_taken) {
    route = {useful_term ? Live::kControllingTerminal : Live::kNone, false};
  } else if (UseTerminalOutput(output_is_terminal, term)) {
    route = {Live::kStandardOutput, false};
  } else if (input_is_terminal && useful_term && !output_is_terminal) {
    // Typed at a terminal with the output redirected: the operator still
    // sees the prompt, and the file gets the screen as before.
    route = {Live::kControllingTerminal, true};
  } else {
    route = {Live::kNone, true};
  }
  // Typed at a terminal that takes no screen (an editor's shell buffer):
  // the question as a line of text, so that the run does not wait unseen.
  if (route.live == Live::kNone && input_is_terminal && !useful_term && !mode_given) {
    route.prompt_line = output_is_terminal ? Live::kStandardOutput : Live::kControllingTerminal;
  }
  return route;
}

ScreenRoute ChooseConsoleRoute(bool output_is_console, bool input_is_console, const char* term,
                               bool output_taken, bool mode_given) {
  return ChooseScreenRoute(output_is_console, input_is_console,
                           UseConsoleOutput(true, term) ? "console" : "dumb", output_taken,
                           mode_given);
}

float PcClockReading(double seconds) {
  return static_cast<float>(std::floor(seconds * kTicksPerSecond) / kTicksPerSecond);
}

int MillisecondsToNextPcReading(double seconds) {
  const double next = (std::floor(seconds * kTicksPerSecond) + 1.0) / kTicksPerSecond;
  return std::clamp(static_cast<int>(std::ceil((next - seconds) * 1000.0)), 1, 60);
}

}  // namespace twinscan
