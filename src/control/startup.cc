/*
 * Gathers what a run needs before it starts and words what it says about that and about its
 * result. Nothing here prints: problems, notes and the summary go back to the caller as finished
 * text. Most checks return an optional line in which nullopt means that no problem was found.
 * ReadDosboxMounts is the exception: there nullopt is the failure, with the line in a separate
 * string, while its notes come with a good result.
 */
#include "control/startup.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/diagnostic_text.h"
#include "base/dos_text.h"
#include "hostfs/host_error.h"
#include "report/host_report_file.h"

#ifndef _WIN32
// This must stay outside namespace twinscan, where it would name a different variable than the one
// the C library keeps.
extern char** environ;  // NOLINT(readability-redundant-declaration)
#endif

namespace twinscan {

std::string NameOnScreen(const std::string& path) {
  return path == kStandardStream ? "standard output" : path;
}

namespace {

// "twinscan: --ignore=FILE:4: reason", without the line for line 0.
std::string FileOptionProblem(const char* option, const std::string& path, std::uint64_t line,
                              const std::string& reason) {
  return "twinscan: --" + std::string(option) + "=" + path +
         (line == 0 ? "" : ":" + std::to_string(line)) + ": " + reason;
}

}  // namespace

std::optional<std::string> LoadIgnoreFile(HostFs& fs, const std::string& path, IgnoreRules& rules) {
  IgnoreFileError error;
  if (ReadIgnoreFile(fs, path, rules, error)) return std::nullopt;
  return FileOptionProblem("ignore", path, error.line, error.reason);
}

// Two results share nullopt: a missing file leaves exists false, a file that opens and passes
// Validate sets it true. A refused open and a failed validation both end in the error line, with
// exists false.
std::optional<std::string> OpenSeenFile(SeenFileReader& seen, const std::string& path,
                                        bool& exists) {
  exists = false;
  switch (seen.Open(path)) {
    case SeenFileReader::OpenResult::kMissing: return std::nullopt;
    case SeenFileReader::OpenResult::kRefused: break;
    case SeenFileReader::OpenResult::kOpened:
      if (seen.Validate()) {
        exists = true;
        return std::nullopt;
      }
      break;
  }
  const SeenFileError& error = seen.error();
  return FileOptionProblem("seen", path, error.line, error.reason + "; it is left as it was");
}

// The checks run from the whole to the parts: the file must be readable, mount something, and name
// existing directories. Notes are added only after that, so a failure leaves the caller's list as
// it was.
std::optional<DosboxConfig> ReadDosboxMounts(HostFs& fs, const std::string& path,
                                             const std::optional<std::string>& home,
                                             std::string& problem,
                                             std::vector<std::string>& notes) {
  DosboxConfigOptions options;
  options.home = home;
#ifdef _WIN32
  options.style = HostPathStyle::kWindows;
#endif
  DosboxReadError error;
  std::optional<DosboxConfig> config = ReadDosboxConfig(fs, path, options, error);
  if (!config) {
    problem = "twinscan: --dosbox=" + path + ": " + error.text;
    return std::nullopt;
  }
  if (!config->MountsAny()) {
    problem = "twinscan: --dosbox=" + path + " " + config->NothingMountedText();
    return std::nullopt;
  }
  // Goes by drive, 1 for A to 26 for Z, so with several bad mounts the lowest letter is reported,
  // wherever its line stands.
  for (int drive = 1; drive <= 26; ++drive) {
    const std::optional<DosboxMount>& mount = config->Drive(drive);
    if (!mount) continue;
    bool is_directory = false;
    // Two ways to fail: the look itself fails with a negative error number, whose reason is added
    // to the message, or it succeeds with is_directory false and there is none to add.
    const int looked = fs.IsDirectory(mount->host_path, is_directory);
    if (looked == 0 && is_directory) continue;
    problem = "twinscan: --dosbox=" + path + " line " + std::to_string(mount->line) + ": mount " +
              std::string(1, static_cast<char>('a' + drive - 1)) + " " + mount->host_path +
              ": not an existing directory" +
              (looked != 0 ? ": " + HostErrorText(-looked) : std::string());
    return std::nullopt;
  }
  // The warnings' texts are printable already.
  for (const DosboxWarning& warning : config->warnings) {
    notes.push_back("twinscan: " + path + " line " + std::to_string(warning.line) + ": " +
                    warning.text);
  }
  return config;
}

std::optional<std::string> SameOutputProblem(HostFs& fs, const HostPaths& paths,
                                             const Options& options) {
  struct Output {
    std::string named;  // as a message names it
    std::string path;
  };
  std::vector<Output> outputs;
  // The report must go in first: the erase below drops it by position when it goes to standard
  // output, which is no stored file.
  outputs.push_back({options.report_path ? "-o " + *options.report_path
                                         : "the report " + std::string(kReportFileName),
                     options.report_path.value_or(kReportFileName)});
  const auto add = [&](const std::optional<std::string>& path, const char* option) {
    if (path && *path != kStandardStream) outputs.push_back({option + *path, *path});
  };
  add(options.csv_path, "--csv=");
  add(options.json_path, "--json=");
  add(options.seen_path, "--seen=");
  if (options.ReportToStandardOutput()) outputs.erase(outputs.begin());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (HostReportFile::SameStoredFile(fs, paths, outputs[i].path, outputs[j].path)) {
        return "twinscan: " + outputs[i].named + " and " + outputs[j].named +
               " name the same file; give each output a file of its own";
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> IgnoredDriveSettingNotes() {
  std::vector<std::string> notes;
#ifndef _WIN32
  const std::string wanted = "TWINSCAN_DRIVE_";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    // Passes over names of the wrong length and those written correctly. TWINSCAN_DRIVE_c has 16
    // characters, one more than the prefix, and does not end in a capital, so it goes on to the
    // comparison that ignores case.
    if (name.size() != wanted.size() + 1 ||
        (name.starts_with(wanted) && name.back() >= 'A' && name.back() <= 'Z')) {
      continue;
    }
    if (!EqualIgnoringAsciiCase(name.substr(0, wanted.size()), wanted)) continue;
    const char letter = AsciiUpper(name.back());
    // A digit, as in TWINSCAN_DRIVE_1, gets this far and is dropped.
    if (letter < 'A' || letter > 'Z') continue;
    std::string note = "twinscan: " + name;
    note += " is not taken: the drive settings are named in capitals (";
    note += wanted;
    note += letter;
    note += ')';
    notes.push_back(std::move(note));
  }
#endif
  return notes;
}

std::optional<std::string> UnusedRulesNote(const std::string& path, const IgnoreRules& rules) {
  const std::vector<IgnoreRuleLine> unused = rules.UnusedRules();
  if (unused.empty()) return std::nullopt;
  std::string note =
      "twinscan: --ignore=" + path + ": " +
      (unused.size() == 1 ? std::string("a rule")
                          : CountOf(static_cast<std::int64_t>(unused.size()), "rule")) +
      " matched nothing in this run:";
  for (std::size_t i = 0; i < unused.size(); ++i) {
    note += (i == 0 ? " line " : ", line ") + std::to_string(unused[i].line) + " (" +
            unused[i].text + ")";
  }
  return note;
}

std::string SummaryLine(const Options& options, const RunOutcome& outcome) {
  const ListingCounts& c = outcome.counts;
  std::string line = "twinscan: " + CountOf(c.records, "record") + " compared; " +
                     CountOf(c.pairs, "pair") + " in " + CountOf(c.groups, "group") + " listed";
  if (options.seen_path) {
    line += "; " + std::to_string(c.new_pairs) + " of the pairs and " +
            std::to_string(c.new_groups) + " of the groups with a new record";
  }
  if (options.ignore_path || options.areas || options.exclude_areas) {
    line += "; " + CountOf(outcome.left_out, "record") + " left out";
    if (options.ignore_path)
      line += ", " + CountOf(c.pairs_reviewed, "reviewed pair") + " not listed";
  }
  if (options.groups || options.releases) {
    line += "; " + CountOf(static_cast<std::int64_t>(c.win_back), "byte") + " to win back";
  }
  // The empty fallback of the CSV and JSON calls is not used, since each call is made only with
  // its path set.
  const auto where = [](const std::optional<std::string>& path, const std::string& fallback) {
    return path ? NameOnScreen(*path) : fallback;
  };
  line += "; report " + where(options.report_path, kReportFileName);
  if (options.csv_path) line += ", CSV " + where(options.csv_path, "");
  if (options.json_path) line += ", JSON " + where(options.json_path, "");
  // The line end is added after PrintableText, which is handed the paths along with the rest.
  return PrintableText(line) + "\n";
}

}  // namespace twinscan
