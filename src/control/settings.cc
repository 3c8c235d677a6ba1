/*
 * Turns the command line and the environment into the values a run starts with, or into the text
 * of the first mistake found. One table of options feeds the getopt_long scan, the wording of
 * option errors and the list of known options, so these cannot drift apart; the help text is
 * written by hand beside it. A scan hands each option to ApplyOption, which checks its value and
 * stores it, and checks between options wait until the whole line is read, so that their order
 * does not matter. Environment values come through a caller's lookup function, and nothing here
 * prints or exits: problems are returned as text.
 */
#include "control/settings.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/diagnostic_text.h"
#include "base/dos_text.h"
#include "control/memory_pool.h"
#include "dos/drive_map.h"
#include "hostfs/host_error.h"

#ifndef TWINSCAN_VERSION
#error "TWINSCAN_VERSION comes from the build: project(twinscan VERSION ...)"
#endif

namespace twinscan {
namespace {

// The options: a row here and a case in ApplyOption add one. Options
// without a short form take an id above the byte range.
enum OptionId : int {
  // The value is the short letter itself, so what getopt_long returns for -n and for --chars is
  // the same id, and casting an id back to char gives the letter for messages.
  kChars = 'n',
  kSmart = 's',
  kBatch = 'b',
  kReport = 'o',
  kHelp = 'h',
  kLarge = 'L',
  kVersion = 'V',
  kSummary = 'm',
  kQuiet = 'q',
  kGroups = 'g',
  kReleases = 'r',
  kDirectory = 'C',
  // Starts above 255 so that no id without a letter can equal a character getopt_long returns; the
  // ids after it count up from here.
  kCsv = 256,
  kSeen,
  kIgnore,
  kAreas,
  kExcludeAreas,
  kCrossArea,
  kFoldCase,
  kCsvCharset,
  kJson,
  kDosbox,
};

// `has_arg` holds getopt's own constants, because it is copied unchanged into the `option` array
// and also decides whether a letter gets a ':' in the short option string.
struct OptionRow {
  const char* name;
  int has_arg;
  OptionId id;
};

// The order of the rows is the order in which KnownOptions lists the options and an ambiguity
// message names its candidates. A row whose case in ApplyOption reads `argument` must say
// required_argument, since getopt_long leaves optarg null for an option given without a value.
constexpr OptionRow kOptionRows[] = {
    {"chars", required_argument, kChars},
    {"smart", no_argument, kSmart},
    {"releases", no_argument, kReleases},
    {"groups", no_argument, kGroups},
    {"fold-case", no_argument, kFoldCase},
    {"batch", no_argument, kBatch},
    {"report", required_argument, kReport},
    {"csv", required_argument, kCsv},
    {"csv-charset", required_argument, kCsvCharset},
    {"json", required_argument, kJson},
    {"seen", required_argument, kSeen},
    {"ignore", required_argument, kIgnore},
    {"areas", required_argument, kAreas},
    {"exclude-areas", required_argument, kExcludeAreas},
    {"cross-area", no_argument, kCrossArea},
    {"summary", no_argument, kSummary},
    {"quiet", no_argument, kQuiet},
    {"large", no_argument, kLarge},
    {"directory", required_argument, kDirectory},
    {"dosbox", required_argument, kDosbox},
    {"help", no_argument, kHelp},
    {"version", no_argument, kVersion},
};

// Both limits must stay single digits, as CharsKey compares one character with them. The help text
// and the message about -n with -s spell out "2 to 8" themselves and have to be changed along with
// these.
constexpr int kFewestChars = 2;
constexpr int kMostChars = 8;

// Also called with ids that came from getopt's optopt, which may be 0 or a letter that no row has;
// those give nullptr, and OptionError relies on that to tell a known option from an unknown one.
const OptionRow* RowOf(int id) {
  for (const OptionRow& row : kOptionRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The lower bound shuts out 0, the value getopt_long leaves for an unknown long option.
bool HasShortForm(int id) { return id > 0 && id < 256; }

// How the option is named in a message about its value: "-n/--chars".
std::string Named(const OptionRow& row) {
  std::string name = "--" + std::string(row.name);
  if (HasShortForm(row.id)) name = std::string("-") + static_cast<char>(row.id) + "/" + name;
  return name;
}

// The result is a fresh Options: whatever the parse had gathered is dropped, and only `action` and
// `error` differ from the defaults. The hint is meant for mistakes in the form of the line, such
// as an unknown option; a bad value or a clash of options explains itself and goes without.
Options UsageError(const std::string& message, bool with_hint) {
  Options options;
  options.action = Options::Action::kUsageError;
  // The message quotes the command line: its bytes that are not printable
  // ASCII are shown escaped, so that each line stays one line.
  options.error = "twinscan: " + PrintableText(message) + "\n";
  // Added after the escaping, so that the line end inside the hint stays a real one.
  if (with_hint) options.error += kTryHelp;
  return options;
}

// The long options that a word after "--" (up to any "=") could stand for:
// the one it names exactly, else every one it abbreviates.
std::vector<const OptionRow*> LongMatches(std::string_view word) {
  // With the present table "re" gives releases and report, while "csv" gives csv alone although
  // csv-charset begins with it too.
  std::vector<const OptionRow*> matches;
  for (const OptionRow& row : kOptionRows) {
    // An exact name wins outright: returning here throws away any abbreviations already collected,
    // as getopt_long itself does when it resolves a word.
    if (word == row.name) return {&row};
    if (std::string_view(row.name).starts_with(word)) matches.push_back(&row);
  }
  return matches;
}

// What getopt_long found wrong, in the words of the GNU tools. `element`
// is the command-line word it was looking at when the word was a long
// option (getopt_long has stepped past it).
Options OptionError(int result, int problem_id, const char* element) {
  // `problem_id` is getopt's optopt: the id of a known option that was misused, the letter of an
  // unknown short option, or 0 for a long word that matched nothing or too much. The tests below
  // go through these in that order, and each relies on the ones before it having returned.
  const OptionRow* row = RowOf(problem_id);
  // Needed because -o and --report share one id, so only the word itself shows which form was
  // typed.
  const bool long_form = element != nullptr && std::string_view(element).starts_with("--");
  // BSD's getopt_long, and mingw-w64's after it, answers ':' also for an
  // argument given to an option that takes none.
  if (result == ':' && row != nullptr && row->has_arg != no_argument) {
    // The name comes from the table, so an abbreviated --repo without a value is reported as
    // '--report'; a bare -o gives "option requires an argument -- 'o'". An option without a letter
    // can only have been typed in its long form.
    if (long_form || !HasShortForm(row->id)) {
      return UsageError("option '--" + std::string(row->name) + "' requires an argument", true);
    }
    return UsageError(
        std::string("option requires an argument -- '") + static_cast<char>(row->id) + "'", true);
  }
  if (row != nullptr) {
    // Only a long form can carry an argument it does not take.
    return UsageError("option '--" + std::string(row->name) + "' doesn't allow an argument", true);
  }
  // No row matched, yet there is an id: it is an unknown short letter, which may stand inside a
  // group such as -bx.
  if (problem_id != 0) {
    return UsageError(std::string("invalid option -- '") + static_cast<char>(problem_id) + "'",
                      true);
  }
  const std::string word = element != nullptr ? element : "";
  // Cuts the name out from between the dashes and any '='. For "--re=x" the '=' is at index 4, so
  // 4 - 2 = 2 characters are taken from index 2, giving "re".
  const std::string name =
      word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  const std::vector<const OptionRow*> matches = LongMatches(name);
  // getopt_long says only that it failed, so the matches are worked out again to tell an ambiguous
  // word from an unknown one: --re lists '--releases' and '--report'.
  if (matches.size() > 1) {
    std::string message = "option '--" + name + "' is ambiguous; possibilities:";
    for (const OptionRow* match : matches) message += " '--" + std::string(match->name) + "'";
    return UsageError(message, true);
  }
  return UsageError("unrecognized option '" + word + "'", true);
}

// The number of characters of -n: digits only, 2 to 8.
std::optional<char> CharsKey(std::string_view text) {
  // Leading zeros are skipped, so "005" leaves "5" and is accepted as '5'. An empty text and one
  // of zeros alone have no other character to find and are refused.
  const std::size_t first = text.find_first_not_of('0');
  if (text.empty() || first == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(first);
  // Exactly one character may remain, which rules out "10", "5x" and " 5"; the range test then
  // refuses '1', '9' and anything that is not a digit. What is returned is the character, not the
  // number, because it stands in for a key typed at the prompt.
  if (digits.size() != 1 || digits[0] < '0' + kFewestChars || digits[0] > '0' + kMostChars) {
    return std::nullopt;
  }
  return digits[0];
}

// Takes one option into `options`; an error for a value it cannot use.
std::optional<Options> ApplyOption(int id, const char* argument, Options& options,
                                   std::optional<char>& chars_key, bool& smart) {
  // `chars_key` and `smart` are kept apart from options.mode_key so that the caller can see when
  // both were given. A repeated option simply overwrites the earlier value: -n 3 -n 5 leaves '5'.
  // The cases that read `argument` count on it not being null, which the required_argument rows
  // ensure.
  switch (id) {
    case kChars:
      chars_key = CharsKey(argument);
      if (!chars_key) {
        return UsageError(Named(*RowOf(kChars)) + " must be a number from " +
                              std::to_string(kFewestChars) + " to " + std::to_string(kMostChars) +
                              ", not '" + argument + "'",
                          false);
      }
      break;
    case kSmart: smart = true; break;
    case kBatch: options.batch = true; break;
    case kLarge: options.large = true; break;
    case kSummary: options.summary = true; break;
    case kQuiet: options.quiet = true; break;
    case kGroups: options.groups = true; break;
    case kReleases: options.releases = true; break;
    case kFoldCase: options.fold_case = true; break;
    case kCrossArea: options.cross_area = true; break;
    case kReport:
    case kCsv:
    case kJson:
      // Refuses an empty value such as --csv= here, where the option can still be named. A "-" is
      // stored like any path and is recognised later by the ToStandardOutput methods.
      if (argument[0] == '\0') {
        return UsageError(Named(*RowOf(id)) + " must name a file, or - for standard output", false);
      }
      (id == kReport ? options.report_path
       : id == kCsv  ? options.csv_path
                     : options.json_path) = argument;
      break;
    case kSeen:
    case kIgnore:
    case kDosbox:
    case kDirectory:
      if (argument[0] == '\0') {
        return UsageError(
            Named(*RowOf(id)) + (id == kDirectory ? " must name a directory" : " must name a file"),
            false);
      }
      (id == kSeen     ? options.seen_path
       : id == kIgnore ? options.ignore_path
       : id == kDosbox ? options.dosbox_path
                       : options.directory) = argument;
      break;
    case kAreas:
    case kExcludeAreas: {
      // Parsed into a local first, so `options` takes a list only once it has been read
      // completely. A second --areas replaces the first list and does not add to it, while --areas
      // and --exclude-areas are held separately and may both be given.
      AreaSet areas;
      std::string reason;
      if (!ParseAreaList(argument, areas, reason)) {
        return UsageError(Named(*RowOf(id)) +
                              " must be a list of areas such as 1-20,40,90-99, not '" + argument +
                              "': " + reason,
                          false);
      }
      (id == kAreas ? options.areas : options.exclude_areas) = areas;
      break;
    }
    case kCsvCharset: {
      // Upper-casing makes the comparison case-blind, so "Utf-8" and "cp437" both match; the error
      // message quotes the argument as it was typed.
      const std::string value = AsciiUpper(std::string(argument));
      if (value == "UTF-8" || value == "UTF8") {
        options.csv_charset = CsvCharset::kUtf8;
      } else if (value == "CP437") {
        options.csv_charset = CsvCharset::kCp437;
      } else {
        return UsageError(Named(*RowOf(id)) + " must be utf-8 or cp437, not '" + argument + "'",
                          false);
      }
      break;
    }
    // Only the action is recorded here; ParseCommandLine looks at it after each option and stops
    // the scan when it is no longer kRun.
    case kHelp: options.action = Options::Action::kHelp; break;
    case kVersion: options.action = Options::Action::kVersion; break;
    // An option that has a row but no case ends up here and is accepted without any effect, so the
    // two have to be added together.
    default: break;
  }
  return std::nullopt;
}

}  // namespace

// The literals are joined at compile time, so the build must define TWINSCAN_VERSION as a quoted
// string.
const char kVersionText[] = "twinscan " TWINSCAN_VERSION "\n";

// The lines of the help that tell the host's own ways.
#ifdef _WIN32
#define TWINSCAN_HELP_SCREEN                                                \
  "With the report or the CSV on standard output, the screen goes to the\n" \
  "console when no mode is given (the question is asked there), else\n"     \
  "nowhere.\n"
#define TWINSCAN_HELP_DRIVES                                             \
  "                     (an existing folder); a letter not set is the\n" \
  "                     Windows drive of that letter\n"
#define TWINSCAN_HELP_CHARSET                                                    \
  "  TWINSCAN_CHARSET   utf-8, cp437 or ascii: the screen's characters on the\n" \
  "                     console and as text (default: UTF-8)\n"
#define TWINSCAN_HELP_TERM                                                     \
  "  TERM               dumb: the question is one plain line, the screen is\n" \
  "                     printed at the end\n"
#define TWINSCAN_HELP_SCRIPT "key. From a batch file:  twinscan -n 5 -b -o C:\\WILDCAT\\DUPES.RPT\n"
#else
// This branch has to define the same five macros as the Windows one, each a string literal with
// its own line ends, because kHelpText places them between its literals.
#define TWINSCAN_HELP_SCREEN                                                \
  "With the report or the CSV on standard output, the screen goes to the\n" \
  "controlling terminal when no mode is given (the question is asked\n"     \
  "there), else nowhere.\n"
#define TWINSCAN_HELP_DRIVES                                              \
  "                     (an existing directory); with none holding the\n" \
  "                     current directory, the host root / is drive C:\n"
#define TWINSCAN_HELP_CHARSET                                                  \
  "  TWINSCAN_CHARSET   utf-8, cp437 or ascii: the screen's characters on a\n" \
  "                     terminal and as text (default: the locale's on a\n"    \
  "                     terminal, UTF-8 as text)\n"                            \
  "  LC_ALL, LC_CTYPE, LANG  the locale, whose charset the terminal gets\n"
#define TWINSCAN_HELP_TERM                                                    \
  "  TERM               unset or dumb: the question is one plain line, the\n" \
  "                     screen is printed at the end;\n"                      \
  "                     linux: the two tones at their own pitches\n"
#define TWINSCAN_HELP_SCRIPT "key. From a script or cron:  twinscan -n 5 -b -o /srv/bbs/dupes.rpt\n"
#endif

// One long literal, pieced together by the compiler, with the host macros standing at the ends of
// some lines. A new option needs its line here by hand, in the form KnownOptions builds: "-n,
// --chars", or four spaces in place of the letter.
const char kHelpText[] =
    "usage: twinscan [OPTION]...\n"
    "\n"
    "Lists the files of a Wildcat BBS (3.x or 4.x) whose names agree in their\n"
    "first 2 to 8 characters, or in their leading run of capital letters\n"
    "(SmartMode), as candidates for duplicates. It finds MAKEWILD.DAT in the\n"
    "current directory or along PATH, reads ALLFILES.DAT from the directory\n"
    "that MAKEWILD.DAT names, and writes TWINSCAN.RPT in the current directory.\n"
    "It asks one question: the number of characters to compare, or S.\n"
    "\n"
    "Options:\n"
    "  -n, --chars=N      compare the first N characters (2 to 8); the prompt\n"
    "                     takes N as if it had been typed\n"
    "  -s, --smart        SmartMode, as if S had been typed at the prompt\n"
    "  -r, --releases     group the releases of one program: names compared\n"
    "                     without their version part, case-blind (implies -g)\n"
    "  -g, --groups       list groups of the files that share the mode's key,\n"
    "                     wherever they stand in sorted order, with marks and\n"
    "                     the bytes to win back, instead of neighbour pairs\n"
    "      --fold-case    compare names with upper and lower case alike\n"
    "  -b, --batch        no pause after sorting, no waits on error screens, no\n"
    "                     tones; the screens stay the same\n"
    "  -o, --report=FILE  write the report to FILE (default: TWINSCAN.RPT in the\n"
    "                     current directory); - for standard output\n"
    "      --csv=FILE     also write the matches to FILE as CSV (header\n"
    "                     group,name,date,size,area; CR LF line ends); - for\n"
    "                     standard output\n"
    "      --csv-charset=CHARSET  utf-8 (the default) or cp437: the CSV's names\n"
    "      --json=FILE    also write the matches to FILE as JSON; - for\n"
    "                     standard output\n"
    "      --seen=FILE    list only the matches of a record that FILE, the last\n"
    "                     run's records, does not hold; FILE then holds this\n"
    "                     run's records\n"
    "      --ignore=FILE  leave out what FILE lists, a rule a line: name PATTERN,\n"
    "                     area LIST, pair NAME1 NAME2\n"
    "      --areas=LIST   only the records in these areas (1-20,40,90-99)\n"
    "      --exclude-areas=LIST  only the records in no area of LIST\n"
    "      --cross-area   only matches whose files lie in two areas or more\n"
    "  -m, --summary      one line of counts on standard output at the end\n"
    "  -q, --quiet        no final screen on standard output when it is not a\n"
    "                     terminal; errors still go to stderr\n"
    "  -L, --large        a record store without the DOS memory limits: records\n"
    "                     counted up to 2147483647, as many as the host's free\n"
    "                     memory holds, taken as the records are read; the\n"
    "                     report is the one a default run writes\n"
    "  -C, --directory=DIR  change to DIR before anything else\n"
    "      --dosbox=CONF  map the drives as the mount lines of the [autoexec]\n"
    "                     section of a DOSBox configuration do\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n" TWINSCAN_HELP_SCREEN
    "\n"
    "Settings (environment):\n"
    "  TWINSCAN_DRIVE_A .. TWINSCAN_DRIVE_Z  host directory of a DOS drive\n" TWINSCAN_HELP_DRIVES
    "  TWINSCAN_MEMORY    working memory in bytes (default and most 535317);\n"
    "                     not with --large\n" TWINSCAN_HELP_CHARSET
    "  NO_COLOR           set and not empty: no colours, bold and normal text\n" TWINSCAN_HELP_TERM
    "  PATH               searched for MAKEWILD.DAT\n"
    "\n"
    "Keys come from standard input; when it is not a terminal each byte is a\n" TWINSCAN_HELP_SCRIPT
    "\n"
    "Exit status: 0 report complete, 1 the run ended on an error screen,\n"
    "2 bad command line or setting, 3 cancelled at the prompt,\n"
    "128+n ended by signal n.\n";

// An empty text is refused first, since the search below takes size() - 1 as the last index it may
// start from.
std::optional<std::int64_t> ParseMemorySetting(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Leading zeros are digits like any other: 000535317 is 535317.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  // For "000" no other digit is found, so `first` is held at index 2 and the last zero remains,
  // giving 0. Allowing at most ten digits after the leading zeros keeps the sum below
  // 10,000,000,000, which a 64-bit value holds without overflow.
  if (text.size() - first > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text.substr(first)) {
    // Signs, spaces and decimal points fail here as well, so "+5" and "5 " are not numbers.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Catches the ten-digit values over the limit: 2147483648 passes the length check and is refused
  // here.
  if (value > 2147483647) return std::nullopt;
  return value;
}

// Stops at the first problem, with memory looked at before the charset, so when both are wrong
// only TWINSCAN_MEMORY is reported. The caller has to look at `problem` before using the other
// fields.
EnvironmentSettings ReadEnvironmentSettings(
    const std::function<std::optional<std::string>(const std::string&)>& env, bool large) {
  EnvironmentSettings settings;
  settings.pool_size = MemoryPool::kDefaultSize;
  // A variable that is set but empty counts as set here: it is an error with --large, and without
  // it fails to parse. TWINSCAN_CHARSET and the drive settings treat empty as unset instead.
  if (const auto setting = env("TWINSCAN_MEMORY")) {
    if (large) {
      settings.problem =
          "twinscan: TWINSCAN_MEMORY does not apply with --large, which takes the host's memory "
          "as the records come; unset it, or run without --large";
      return settings;
    }
    const auto parsed = ParseMemorySetting(*setting);
    if (!parsed) {
      settings.problem =
          "twinscan: TWINSCAN_MEMORY must be a whole number from 0 to 2147483647, not \"" +
          *setting + "\"";
      return settings;
    }
    settings.pool_size = *parsed;
  }
  // When the variable is unset or empty, `charset` stays without a value, which leaves the choice
  // to the defaults for the terminal or for text.
  if (const auto setting = env("TWINSCAN_CHARSET"); setting && !setting->empty()) {
    settings.charset = ParseCharsetName(*setting);
    if (!settings.charset) {
      settings.problem =
          "twinscan: TWINSCAN_CHARSET must be utf-8, cp437 or ascii, not \"" + *setting + "\"";
    }
  }
  return settings;
}

std::vector<std::string> KnownOptions() {
  std::vector<std::string> known;
  for (const OptionRow& row : kOptionRows) {
    // The four spaces are as wide as "-n, ", so the long names line up whether or not there is a
    // letter.
    const std::string short_form =
        HasShortForm(row.id) ? std::string("-") + static_cast<char>(row.id) + ", " : "    ";
    known.push_back(short_form + "--" + row.name);
  }
  return known;
}

// Goes through the letters in order and returns at the first bad one, so a second bad setting
// shows up only after the first is corrected.
std::optional<std::string> DriveSettingProblem(
    const std::function<std::optional<std::string>(const std::string&)>& env, HostFs& fs) {
  for (int drive = 1; drive <= 26; ++drive) {
    const std::string name = DriveMap::SettingName(drive);
    const std::optional<std::string> value = env(name);
    if (!value || value->empty()) continue;  // empty is as good as unset
    bool is_directory = false;
    // The call answers 0 when it could look, and otherwise a negated error number, which is why
    // the message below flips the sign. A path that exists but is a plain file gives 0 with
    // `is_directory` false; that case has no error number of its own, so ENOTDIR supplies the
    // wording.
    const int looked = fs.IsDirectory(*value, is_directory);
    if (looked == 0 && is_directory) continue;
    std::string line = "twinscan: " + name + "=" + *value + " is not an existing directory: " +
                       HostErrorText(looked != 0 ? -looked : ENOTDIR);
    // A ~ that reached the program is one that no shell expanded (quoted,
    // or in a crontab's or a service's settings).
    if (value->starts_with('~')) {
      line += "; the shell (or cron) did not expand its ~: write the home directory out";
    }
    return line;
  }
  return std::nullopt;
}

// Works in three stages: build getopt's tables from kOptionRows, scan and apply option by option,
// then check the combinations. getopt_long keeps its place in globals (optind, optarg, optopt), so
// two parses must not run at the same time.
Options ParseCommandLine(int argc, char** argv) {
#ifdef _WIN32
  // Windows' own way to ask for help, wherever it stands: no Windows name
  // holds a '?', so it cannot be a path.
  for (int i = 1; i < argc; ++i) {
    // Looked for before the scan, so it brings up the help even when another argument on the line
    // is wrong.
    if (std::string_view(argv[i]) == "/?") {
      Options help;
      help.action = Options::Action::kHelp;
      return help;
    }
  }
#endif
  std::vector<option> long_options;
  std::string short_options = ":";  // a missing argument answers ':'
  for (const OptionRow& row : kOptionRows) {
    // With a null flag pointer getopt_long returns the row's id instead of storing it, so long and
    // short forms reach ApplyOption alike.
    long_options.push_back({row.name, row.has_arg, nullptr, row.id});
    if (HasShortForm(row.id)) {
      // A ':' after a letter tells getopt that a value must follow. The present table gives
      // ":n:srgbo:mqLC:hV".
      short_options += static_cast<char>(row.id);
      if (row.has_arg == required_argument) short_options += ':';
    }
  }
  // getopt_long is given no count and finds the end of the array by this all-zero entry.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // The messages are ours, with the program's own name whatever argv[0]
  // says; 0 in optind starts a fresh scan (a test parses many lines).
  opterr = 0;
  optind = 0;
  Options options;
  std::optional<char> chars_key;
  bool smart = false;
  for (;;) {
    const int id = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (id == -1) break;
    if (id == '?' || id == ':') {
      // optind already points past the word at fault, so that word is one back; the bounds keep
      // the index inside argv.
      const char* element = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
      return OptionError(id, optopt, element);
    }
    // Arguments are judged from left to right: a bad value before --help is reported as an error,
    // while one after it is never looked at.
    if (auto error = ApplyOption(id, optarg, options, chars_key, smart)) return *error;
    // --help and --version act at once, as the GNU tools do.
    if (options.action != Options::Action::kRun) return options;
  }
  // Operands are not accepted. GNU getopt_long moves them behind the options as it scans, so the
  // first one left over is at optind even if it was typed before an option.
  if (optind < argc) return UsageError("extra operand '" + std::string(argv[optind]) + "'", true);
  // Checked after the scan, so -s -n 5 and -n 5 -s give the same message, which quotes the key as
  // "-n 5".
  if (chars_key && smart) {
    return UsageError(std::string("-n ") + *chars_key +
                          " and -s/--smart cannot be used together: choose 2 to 8 "
                          "characters, or SmartMode",
                      false);
  }
  // Releases are a third way to match names, so they exclude both others. At most one of
  // `chars_key` and `smart` can be set by now, and the message names that one.
  if (options.releases && (chars_key || smart)) {
    return UsageError(std::string(chars_key ? "-n " + std::string(1, *chars_key) : "-s/--smart") +
                          " and -r/--releases cannot be used together: choose one way to "
                          "match names",
                      false);
  }
  // Two documents on one stream would run into each other. A path that was not given has no value
  // and never equals "-", so it causes no clash.
  if (options.ReportToStandardOutput() && options.CsvToStandardOutput()) {
    return UsageError("-o - and --csv=- cannot both write to standard output", false);
  }
  // Report and CSV cannot both be "-" at this point, so the message can name the single one that
  // collides with --json=-.
  if (options.JsonToStandardOutput() &&
      (options.ReportToStandardOutput() || options.CsvToStandardOutput())) {
    return UsageError(std::string(options.ReportToStandardOutput() ? "-o -" : "--csv=-") +
                          " and --json=- cannot both write to standard output",
                      false);
  }
  // Done after the scan, so --releases implies --groups wherever it stands on the line.
  if (options.releases) options.groups = true;
  // At most one of these two assignments takes effect, since the pair was refused above. With
  // neither, as in every --releases run, mode_key stays empty.
  if (smart) options.mode_key = 'S';
  if (chars_key) options.mode_key = chars_key;
  return options;
}

}  // namespace twinscan
