// The outer interface on the host: the command line and the settings that
// the environment gives a run.
#ifndef TWINSCAN_CONTROL_SETTINGS_H_
#define TWINSCAN_CONTROL_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostfs/host_fs.h"
#include "report/csv_list.h"
#include "report/ignore_rules.h"
#include "terminal/charset.h"

namespace twinscan {

// A pool size from TWINSCAN_MEMORY: a whole number from 0 to 2147483647,
// digits only. nullopt for anything else.
std::optional<std::int64_t> ParseMemorySetting(const std::string& text);

// The first of TWINSCAN_DRIVE_A .. TWINSCAN_DRIVE_Z that is set, not
// empty and not an existing directory of `fs`: its line for stderr, which
// names it and the host's reason. nullopt when every one that is set is a
// directory. `env` gives a variable's value, nullopt when it is not set.
std::optional<std::string> DriveSettingProblem(
    const std::function<std::optional<std::string>(const std::string&)>& env, HostFs& fs);

// What the environment sets for a run beside the drives: the working
// memory (TWINSCAN_MEMORY) and the screen's charset (TWINSCAN_CHARSET).
struct EnvironmentSettings {
  std::int64_t pool_size = 0;
  std::optional<CharsetName> charset;  // none: the locale's, or UTF-8 as text
  // The line for stderr (without its line end, not yet escaped) of the
  // first setting that is wrong, which ends the run with exit status 2;
  // "" when every one is right.
  std::string problem;
};

// Reads TWINSCAN_MEMORY (not with --large, `large`) and TWINSCAN_CHARSET
// through `env`, which gives a variable's value, nullopt when it is not set.
EnvironmentSettings ReadEnvironmentSettings(
    const std::function<std::optional<std::string>(const std::string&)>& env, bool large);

// The path that names standard output for -o and --csv.
inline constexpr char kStandardStream[] = "-";
// The line that follows a mistake on the command line.
inline constexpr char kTryHelp[] = "Try 'twinscan --help' for more information.\n";

// What the command line asks for. Without options it is a run exactly as
// the program has always made it: the prompt asks, the pauses and tones
// happen, and TWINSCAN.RPT is written in the current directory.
struct Options {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;

  // -n/--chars and -s/--smart: the key that is typed at the prompt for the
  // operator ('2' to '8', or 'S'); none, and the prompt waits for one.
  std::optional<char> mode_key;
  // -b/--batch: no pauses, no error waits, no tones.
  bool batch = false;
  // -o/--report: the report's host path; none means TWINSCAN.RPT in the
  // current directory, kStandardStream standard output.
  std::optional<std::string> report_path;
  // --csv: where the matches go as CSV as well; kStandardStream for
  // standard output.
  std::optional<std::string> csv_path;
  // -L/--large: the wide record store, which takes host memory as the
  // records come, in place of the block store of the DOS memory model.
  bool large = false;

  // The group report: -g/--groups lists groups of one key instead of
  // neighbour pairs; -r/--releases, the third mode, groups the releases of
  // one program (and implies --groups); --fold-case compares names
  // case-blind.
  bool groups = false;
  bool releases = false;
  bool fold_case = false;
  // The CSV list's charset (--csv-charset), and the JSON document's path
  // (--json; kStandardStream for standard output).
  CsvCharset csv_charset = CsvCharset::kUtf8;
  std::optional<std::string> json_path;
  // The weekly run: --seen=FILE (the last run's records), --ignore=FILE
  // (the sysop's exceptions), --areas and --exclude-areas (which areas
  // take part), --cross-area (only matches across areas), -m/--summary
  // (one line of counts on standard output), -q/--quiet (no final screen
  // on standard output when it is not a terminal).
  std::optional<std::string> seen_path;
  std::optional<std::string> ignore_path;
  std::optional<AreaSet> areas;
  std::optional<AreaSet> exclude_areas;
  bool cross_area = false;
  bool summary = false;
  bool quiet = false;
  // -C/--directory: the directory to start in; --dosbox: a DOSBox
  // configuration whose mounts map the drives.
  std::optional<std::string> directory;
  std::optional<std::string> dosbox_path;

  // With kUsageError: what goes to stderr, whole lines each ending in "\n".
  std::string error;

  bool ReportToStandardOutput() const { return report_path == kStandardStream; }
  bool CsvToStandardOutput() const { return csv_path == kStandardStream; }
  bool JsonToStandardOutput() const { return json_path == kStandardStream; }
  // Whether any output but the report takes standard output.
  bool OutputTaken() const {
    return ReportToStandardOutput() || CsvToStandardOutput() || JsonToStandardOutput();
  }
};

// Parses the options with getopt_long (GNU conventions: short options may be
// grouped, long ones abbreviated, "--" ends them). getopt_long may permute
// `argv`. The first problem found ends the parse as a kUsageError.
Options ParseCommandLine(int argc, char** argv);

// Each option the parser takes as --help lists it: "-n, --chars" or
// "    --csv".
std::vector<std::string> KnownOptions();

extern const char kHelpText[];
extern const char kVersionText[];

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_SETTINGS_H_
