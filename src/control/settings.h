// The outer interface on the host: the command line and the settings that
// the environment gives a run.
#ifndef TWINSCAN_CONTROL_SETTINGS_H_
#define TWINSCAN_CONTROL_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace twinscan {

// A pool size from TWINSCAN_MEMORY: a whole number from 0 to 2147483647,
// digits only. nullopt for anything else.
std::optional<std::int64_t> ParseMemorySetting(const std::string& text);

enum class CommandLine { kRun, kHelp, kVersion, kUsageError };
CommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char kUsageLine[];
extern const char kHelpText[];
extern const char kVersionText[];

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_SETTINGS_H_
