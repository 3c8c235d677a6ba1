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

bool HostColorFlag(const char* no_color, const char* term, bool terminal_output) {
  if (no_color != nullptr && no_color[0] != '\0') return false;
  if (!terminal_output || term == nullptr) return true;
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
                              bool output_taken) {
  using Live = ScreenRoute::Live;
  const bool useful_term = UseTerminalOutput(true, term);
  if (output_taken) return {useful_term ? Live::kControllingTerminal : Live::kNone, false};
  if (UseTerminalOutput(output_is_terminal, term)) return {Live::kStandardOutput, false};
  // Typed at a terminal with the output redirected: the operator still sees
  // the prompt, and the file gets the screen as before.
  if (input_is_terminal && useful_term && !output_is_terminal) {
    return {Live::kControllingTerminal, true};
  }
  return {Live::kNone, true};
}

ScreenRoute ChooseConsoleRoute(bool output_is_console, bool input_is_console, const char* term,
                               bool output_taken) {
  return ChooseScreenRoute(output_is_console, input_is_console,
                           UseConsoleOutput(true, term) ? "console" : "dumb", output_taken);
}

float PcClockReading(double seconds) {
  return static_cast<float>(std::floor(seconds * kTicksPerSecond) / kTicksPerSecond);
}

int MillisecondsToNextPcReading(double seconds) {
  const double next = (std::floor(seconds * kTicksPerSecond) + 1.0) / kTicksPerSecond;
  return std::clamp(static_cast<int>(std::ceil((next - seconds) * 1000.0)), 1, 60);
}

}  // namespace twinscan
