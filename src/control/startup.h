// What main reads and checks before a run starts, and tells after it: the
// weekly run's files, the DOSBox mounts, the outputs that must not share a
// file, the notes for stderr and the summary line.
#ifndef TWINSCAN_CONTROL_STARTUP_H_
#define TWINSCAN_CONTROL_STARTUP_H_

#include <optional>
#include <string>
#include <vector>

#include "control/run.h"
#include "control/settings.h"
#include "dos/dosbox_config.h"
#include "hostfs/host_fs.h"
#include "hostfs/host_path.h"
#include "report/ignore_rules.h"
#include "report/seen_file.h"

namespace twinscan {

// What the screen and the messages call a report or list path: "-" is
// "standard output".
std::string NameOnScreen(const std::string& path);

// The rules of the --ignore file, or the line for stderr that says what is
// wrong with it ("twinscan: --ignore=FILE:4: ...").
std::optional<std::string> LoadIgnoreFile(HostFs& fs, const std::string& path, IgnoreRules& rules);

// Opens and checks the --seen file whole: `exists` says whether there was
// one (none: every record of the run is new). The line for stderr when it
// is not a seen file of this format, or cannot be read.
std::optional<std::string> OpenSeenFile(SeenFileReader& seen, const std::string& path,
                                        bool& exists);

// The mounts of a DOSBox configuration, each an existing directory, or
// nullopt and the line for stderr in `problem`; each warning of the file
// (an image mount, a line it cannot take) becomes a note.
std::optional<DosboxConfig> ReadDosboxMounts(HostFs& fs, const std::string& path,
                                             const std::optional<std::string>& home,
                                             std::string& problem, std::vector<std::string>& notes);

// The line for stderr when two of the run's outputs (the report, the CSV
// list, the JSON document, the seen file) would land in one stored file.
std::optional<std::string> SameOutputProblem(HostFs& fs, const HostPaths& paths,
                                             const Options& options);

// A note for each setting of the environment that is one of the drive
// settings but for the case of its name (TWINSCAN_DRIVE_c), which the run
// does not take. None on Windows, whose names are case-blind.
std::vector<std::string> IgnoredDriveSettingNotes();

// The note that names the --ignore file's rules that matched nothing in
// the run, so that stale lines can be cleaned up; nullopt when all did.
std::optional<std::string> UnusedRulesNote(const std::string& path, const IgnoreRules& rules);

// -m: the one line of counts on standard output, its line end included.
std::string SummaryLine(const Options& options, const RunOutcome& outcome);

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_STARTUP_H_
