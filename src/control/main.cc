// twinscan: lists the files of a Wildcat BBS whose names agree, as
// candidates for duplicates. See --help.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostic_text.h"
#include "console/console.h"
#include "control/host_memory.h"
#include "control/memory_pool.h"
#include "control/run.h"
#include "control/settings.h"
#include "control/startup.h"
#include "dos/dos_services.h"
#include "dos/dosbox_config.h"
#include "dos/drive_map.h"
#include "hostfs/abrupt_end.h"
#include "hostfs/host_error.h"
#include "hostfs/host_fs.h"
#include "hostfs/native_host.h"
#include "report/host_report_file.h"
#include "report/ignore_rules.h"
#include "report/seen_file.h"
#include "terminal/charset.h"
#include "terminal/host_console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The host's environment, in UTF-8 on every host.
std::optional<std::string> Env(const std::string& name) {
  return twinscan::NativeEnvironmentVariable(name);
}

// One line for stderr, with every byte of it that is not printable ASCII
// escaped: outside text (a setting, a path) must keep the line one line
// and never drive the terminal.
void PrintDiagnostic(const std::string& line) {
  std::fputs((twinscan::PrintableText(line) + "\n").c_str(), stderr);
}

// --help and --version: a text that did not reach stdout (a full disk) is
// a failure, not a success.
int PrintText(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "twinscan: cannot write to stdout: %s\n", std::strerror(errno));
    return twinscan::exit_status::kErrorScreen;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace twinscan;
#ifdef _WIN32
  // The texts' line ends are "\n" on every host, as the final screen's are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A reader of stdout or stderr that has gone away costs its text, not
  // the run's exit status: writes to it fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes the report's write fail with EFBIG,
  // a full disk to the run, instead of killing it with the terminal raw.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // The parser may permute the pointers; the texts stay where they are.
  std::vector<std::string> arguments = NativeArguments(argc, argv);
  std::vector<char*> argument_pointers;
  for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
  argument_pointers.push_back(nullptr);
  const Options options =
      ParseCommandLine(static_cast<int>(arguments.size()), argument_pointers.data());
  switch (options.action) {
    case Options::Action::kHelp: return PrintText(kHelpText);
    case Options::Action::kVersion: return PrintText(kVersionText);
    case Options::Action::kUsageError:
      std::fputs(options.error.c_str(), stderr);  // whole lines, escaped already
      return exit_status::kUsage;
    case Options::Action::kRun: break;
  }

  // -C before anything else, as make and git take it: every path of the
  // run, the report's among them, starts there.
  if (options.directory) {
    if (const int rc = ChangeHostDirectory(*options.directory); rc < 0) {
      PrintDiagnostic("twinscan: -C/--directory=" + *options.directory +
                      ": cannot change to it: " + HostErrorText(-rc));
      return exit_status::kUsage;
    }
  }
  const EnvironmentSettings settings = ReadEnvironmentSettings(Env, options.large);
  if (!settings.problem.empty()) {
    PrintDiagnostic(settings.problem);
    return exit_status::kUsage;
  }

  // A signal that asks the run to end also ends the file layer's waits.
  NativeHostFs fs([] { return HostPendingSignal() != 0; });
  if (const auto problem = DriveSettingProblem(Env, fs)) {
    PrintDiagnostic(*problem);
    return exit_status::kUsage;
  }
  // Lines for stderr after a run that completes, one a note.
  std::vector<std::string> notes = IgnoredDriveSettingNotes();
  // --dosbox: the mounts of the [autoexec] section map the letters that no
  // TWINSCAN_DRIVE_x setting maps.
  std::optional<DosboxConfig> dosbox;
  if (options.dosbox_path) {
    std::string problem;
    dosbox = ReadDosboxMounts(fs, *options.dosbox_path, Env("HOME"), problem, notes);
    if (!dosbox) {
      PrintDiagnostic(problem);
      return exit_status::kUsage;
    }
  }
  const DriveMap::EnvLookup drive_env = [&](const std::string& name) -> std::optional<std::string> {
    std::optional<std::string> value = Env(name);
    if (dosbox && (!value || value->empty())) {
      for (int drive = 1; drive <= 26; ++drive) {
        if (name == DriveMap::SettingName(drive) && dosbox->Drive(drive)) {
          return dosbox->Drive(drive)->host_path;
        }
      }
    }
    return value;
  };
  std::string cwd;
  if (const int rc = fs.CurrentDirectory(cwd); rc < 0) {
    // Not a setting the user got wrong: the directory the run was started
    // in is gone or cannot be read. Nothing was drawn yet.
    PrintDiagnostic("twinscan: the current directory cannot be told: " + HostErrorText(-rc));
    return exit_status::kErrorScreen;
  }
  DosServices dos(fs, DriveMap::FromEnvironment(drive_env, cwd, NativeHostLayout()),
                  Env("PATH").value_or(""));
  MemoryPool pool(settings.pool_size);

  // The weekly run's files: the sysop's exceptions and the last run's
  // records, each read and checked whole before anything is drawn.
  IgnoreRules rules;
  if (options.ignore_path) {
    if (const auto problem = LoadIgnoreFile(fs, *options.ignore_path, rules)) {
      PrintDiagnostic(*problem);
      return exit_status::kUsage;
    }
  }
  SeenFileReader seen(fs);
  bool seen_exists = false;
  if (options.seen_path) {
    if (const auto problem = OpenSeenFile(seen, *options.seen_path, seen_exists)) {
      PrintDiagnostic(*problem);
      return exit_status::kUsage;
    }
    if (!seen_exists) {
      notes.push_back("twinscan: --seen=" + *options.seen_path +
                      " did not exist: every record counts as new, and it now holds this run's "
                      "records");
    }
  }

  // A report or a list on standard output keeps the screen off it; when
  // standard output is a terminal, their bytes wait for the end of the
  // screen there.
  const bool output_is_terminal = StandardOutputIsTerminal();
  // The process id keeps a report being written apart from another run's.
  const std::string temporary_tag = std::to_string(::getpid());
  // A path the user named may be a terminal, a FIFO or a device to write
  // into; TWINSCAN.RPT, and the seen file, are only ever replaced. The seen
  // file is read as well, so "-" is no standard output there but a file of
  // that name, as the reading takes it.
  auto file_for = [&](const std::optional<std::string>& path, bool named = true) {
    return named && path == kStandardStream
               ? HostReportFile::OnDescriptor(fs, STDOUT_FILENO, output_is_terminal)
               : HostReportFile(fs, HostReportFile::kBufferSize, temporary_tag,
                                dos.drives().paths(),
                                path && named ? HostReportFile::Target::kNamed
                                              : HostReportFile::Target::kReplaced);
  };
  // Two outputs in one file would leave only the last one written.
  if (const auto problem = SameOutputProblem(fs, dos.drives().paths(), options)) {
    PrintDiagnostic(*problem);
    std::fputs(twinscan::kTryHelp, stderr);
    return exit_status::kUsage;
  }
  HostReportFile report = file_for(options.report_path);
  HostReportFile csv = file_for(options.csv_path);
  HostReportFile json = file_for(options.json_path);
  HostReportFile seen_output = file_for(options.seen_path, /*named=*/false);
  // No output of the run may replace a file it reads, and none is left
  // behind by a second signal.
  for (HostReportFile* file : {&report, &csv, &json, &seen_output}) {
    file->Guard(&dos.ReadFiles());
    file->RemoveAtAbruptEnd(&ProcessAbruptEndRemovals());
  }
  SetAbruptEndHook(&RemoveFilesAtAbruptEnd);
  RunOptions run_options;
  run_options.mode_key = options.mode_key;
  run_options.batch = options.batch;
  run_options.large = options.large;
  if (options.report_path) run_options.report_name = NameOnScreen(*options.report_path);
  if (options.csv_path) run_options.csv_name = NameOnScreen(*options.csv_path);
  RunFilter filter(options.areas, options.exclude_areas, options.ignore_path ? &rules : nullptr);
  ListingRunOptions& listing = run_options.listing;
  listing.releases = options.releases;
  listing.groups = options.groups;
  listing.fold_case = options.fold_case;
  listing.cross_area = options.cross_area;
  listing.filter = &filter;
  listing.rules = options.ignore_path ? &rules : nullptr;
  listing.seen_given = options.seen_path.has_value();
  listing.seen = seen_exists ? &seen : nullptr;
  if (options.seen_path) listing.seen_name = *options.seen_path;
  if (options.json_path) listing.json_name = NameOnScreen(*options.json_path);
  listing.csv_charset = options.csv_charset;

  HostConsole host({.output_taken = options.OutputTaken(),
                    .mode_given = options.mode_key.has_value() || options.releases,
                    .charset = settings.charset,
                    .quiet = options.quiet});
  Console console(host.platform());
  RunPlatform platform{
      console,
      dos,
      report,
      pool,
      [&] { host.Finish(console.screen()); },
      options.csv_path ? &csv : nullptr,
      options.large ? WideStoreBudget(HostMemoryFree()) : 0,
      [](const std::string& failure, const std::string& note) { SetSignalExitLine(failure, note); },
      [] { return HostPendingSignal() != 0; },
      options.json_path ? &json : nullptr,
      options.seen_path ? &seen_output : nullptr};
  RunOutcome outcome = RunTwinscan(platform, run_options);
  // The last run's records are read; the new file takes its name only now
  // that nothing holds it open.
  seen.Close();
  // What waited for the screen to end goes out now; a run that has said
  // it is complete must not end as a success without it.
  for (HostReportFile* file : {&report, &csv, &json}) {
    if (file->Release() != 0 && outcome.exit_status == exit_status::kComplete) {
      outcome.exit_status = exit_status::kErrorScreen;
      outcome.diagnostic = PrintableText("twinscan: " + file->LastFailure());
    }
  }
  // A signal that came once the run had ended (while the screen or a held
  // report went out) ends it as interrupted too, and the line says what is
  // on the disk.
  if (const int late = EndSignalHandling();
      late != 0 && outcome.exit_status < exit_status::kSignalBase) {
    const bool complete = outcome.exit_status == exit_status::kComplete;
    const std::string interrupted = std::string("interrupted (") + SignalText(late) + ")";
    outcome.diagnostic = outcome.diagnostic.empty() || complete
                             ? "twinscan: " + interrupted
                             : outcome.diagnostic + "; " + interrupted;
    if (complete) {
      // A file the run did not write has no fate to tell.
      std::string fates;
      for (const HostReportFile* file : {&report, &csv, &json, &seen_output}) fates += file->Fate();
      outcome.diagnostic += PrintableText(fates);
    }
    outcome.exit_status = exit_status::kSignalBase + late;
  }
  if (outcome.exit_status == exit_status::kComplete) {
    if (options.ignore_path) {
      if (const auto note = UnusedRulesNote(*options.ignore_path, rules)) notes.push_back(*note);
    }
    for (const std::string& note : notes) PrintDiagnostic(note);
    if (options.summary && PrintText(SummaryLine(options, outcome).c_str()) != 0) {
      outcome.exit_status = exit_status::kErrorScreen;
    }
  }
  // The run's line is escaped already: escaped twice, a backslash would
  // double.
  if (!outcome.diagnostic.empty()) std::fputs((outcome.diagnostic + "\n").c_str(), stderr);
  return outcome.exit_status;
}
