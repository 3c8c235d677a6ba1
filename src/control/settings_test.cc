/*
 * Checks how the environment and the command line become the settings of a run, and the exact
 * wording when they are refused. Most tests are tables whose rows pair an input with what should
 * come of it. Environment rows reach the code through a lookup over a map, and drive paths through
 * a file system in memory, so neither the real environment nor the disk matters. Command lines go
 * through Parse, which builds a fresh argv for each call; Words turns a row back into text for a
 * failure message.
 */
#include "control/settings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "hostfs/memory_fs.h"

namespace twinscan {
namespace {

// The value counts, not the number of digits: "000000535317" has twelve and passes, while
// "0002147483648" is one above the largest signed 32-bit number and fails. A sign, blank, suffix
// or exponent refuses the whole text, so "5k" is not read as 5.
TEST(SettingsTest, MemorySettingIsAWholeNumberInRange) {
  static const struct {
    const char* text;
    // A refusal is nullopt, which differs from 0, a valid setting.
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"535317", 535317},
      {"2147483647", 2147483647},
      {"0000000535", 535},
      {"000000535317", 535317},
      {"0000000000000", 0},
      {"0002147483648", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5k", std::nullopt},
      {"1e6", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMemorySetting(c.text), c.value) << '"' << c.text << '"';
  }
}

// With nothing set the pool size is 535317. An empty value means two things: for TWINSCAN_CHARSET
// it is the same as none, for TWINSCAN_MEMORY it is a problem. With --large the memory setting is
// refused even when its number is good, as 400000 is, while the charset still applies.
TEST(SettingsTest, TheMemoryAndCharsetSettingsGiveTheRunsOrTheFirstProblem) {
  static const struct {
    std::map<std::string, std::string> env;
    bool large;
    std::int64_t pool_size;
    std::optional<CharsetName> charset;
    const char* problem;
  } cases[] = {
      {{}, false, 535317, std::nullopt, ""},
      {{{"TWINSCAN_MEMORY", "400000"}, {"TWINSCAN_CHARSET", "CP437"}},
       false,
       400000,
       CharsetName::kCp437,
       ""},
      {{{"TWINSCAN_CHARSET", ""}}, false, 535317, std::nullopt, ""},  // empty is not set
      {{{"TWINSCAN_CHARSET", "ascii"}}, true, 535317, CharsetName::kAscii, ""},
      {{{"TWINSCAN_MEMORY", "12k"}},
       false,
       535317,
       std::nullopt,
       "twinscan: TWINSCAN_MEMORY must be a whole number from 0 to 2147483647, not \"12k\""},
      {{{"TWINSCAN_MEMORY", "400000"}},
       true,
       535317,
       std::nullopt,
       "twinscan: TWINSCAN_MEMORY does not apply with --large, which takes the host's memory as "
       "the records come; unset it, or run without --large"},
      {{{"TWINSCAN_MEMORY", ""}},
       false,
       535317,
       std::nullopt,
       "twinscan: TWINSCAN_MEMORY must be a whole number from 0 to 2147483647, not \"\""},
      {{{"TWINSCAN_CHARSET", "latin1"}},
       false,
       535317,
       std::nullopt,
       "twinscan: TWINSCAN_CHARSET must be utf-8, cp437 or ascii, not \"latin1\""},
  };
  for (const auto& c : cases) {
    // Absent and empty must stay apart: a name missing from the map gives nullopt, one set to ""
    // gives an empty string. For TWINSCAN_MEMORY only the second is a problem.
    const auto env = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const EnvironmentSettings settings = ReadEnvironmentSettings(env, c.large);
    EXPECT_EQ(settings.problem, c.problem);
    // After a problem the other fields are not compared, so the 535317 in the "12k" row claims
    // nothing about pool_size.
    if (settings.problem.empty()) {
      EXPECT_EQ(settings.pool_size, c.pool_size);
      EXPECT_EQ(settings.charset, c.charset);
    }
  }
}

// Two refusals are told apart: a path that is missing, and one that runs into a plain file, at its
// end (e.img) or on the way (e.img/sub). In the last row both B and Q are wrong; the letter
// decides, so only B is named.
TEST(SettingsTest, EveryDriveSettingMustBeAnExistingDirectory) {
  MemoryFs fs;
  fs.AddDirectory("/srv/bbs/c");
  fs.AddDirectory("/srv/bbs/d");
  fs.AddFile("/srv/bbs/e.img", "x");
  fs.SetCurrentDirectory("/srv");
  static const struct {
    std::map<std::string, std::string> env;
    std::optional<std::string> line;
  } cases[] = {
      {{}, std::nullopt},
      {{{"TWINSCAN_DRIVE_C", "/srv/bbs/c"}, {"TWINSCAN_DRIVE_D", "bbs/d"}}, std::nullopt},
      {{{"TWINSCAN_DRIVE_C", ""}}, std::nullopt},  // empty counts as not set
      {{{"TWINSCAN_DRIVE_C", "/srv/bbs/x"}},
       "twinscan: TWINSCAN_DRIVE_C=/srv/bbs/x is not an existing directory: No such file or "
       "directory"},
      {{{"TWINSCAN_DRIVE_E", "/srv/bbs/e.img"}},
       "twinscan: TWINSCAN_DRIVE_E=/srv/bbs/e.img is not an existing directory: Not a "
       "directory"},
      {{{"TWINSCAN_DRIVE_Z", "/srv/bbs/e.img/sub"}},
       "twinscan: TWINSCAN_DRIVE_Z=/srv/bbs/e.img/sub is not an existing directory: Not a "
       "directory"},
      // One line, for the first letter that is wrong.
      {{{"TWINSCAN_DRIVE_A", "/srv/bbs/c"},
        {"TWINSCAN_DRIVE_Q", "/nope"},
        {"TWINSCAN_DRIVE_B", "/gone"}},
       "twinscan: TWINSCAN_DRIVE_B=/gone is not an existing directory: No such file or "
       "directory"},
  };
  for (const auto& c : cases) {
    const auto env = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(DriveSettingProblem(env, fs), c.line) << c.env.size();
  }
}

// getopt_long may reorder the words, so each parse gets its own copy.
Options Parse(std::initializer_list<const char*> words) {
  std::vector<std::string> text = {"/usr/local/bin/twinscan"};
  text.insert(text.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of text, so text must be complete first: a later insertion
  // could move the strings and leave argv dangling.
  for (std::string& word : text) argv.push_back(word.data());
  // A null pointer ends argv, as it does for main, but is not counted: for -n 5, argc is 3 and
  // argv holds four pointers.
  argv.push_back(nullptr);
  // Both vectors end with this call, so Options has to own the strings it keeps.
  return ParseCommandLine(static_cast<int>(text.size()), argv.data());
}

std::string Words(std::initializer_list<const char*> words) {
  std::string joined;
  for (const char* word : words) joined += std::string(joined.empty() ? "" : " ") + word;
  return joined;
}

using Action = Options::Action;

TEST(CommandLineTest, WithoutOptionsTheRunIsAsItWas) {
  const Options options = Parse({});
  EXPECT_EQ(options.action, Action::kRun);
  EXPECT_FALSE(options.mode_key);
  EXPECT_FALSE(options.batch);
  EXPECT_FALSE(options.report_path);
  EXPECT_FALSE(options.csv_path);
  EXPECT_FALSE(options.large);
  EXPECT_EQ(options.error, "");
}

// Short options are case-sensitive: -L is taken, -l is not. They can share a word: in -bLn5 the
// first two are flags and n takes the rest, 5, as its value. A long option may be cut short while
// it fits just one, as --la does.
TEST(CommandLineTest, LargeHasAShortAndALongForm) {
  static const struct {
    // The list only points at its words; their array lives as long as the static table, because
    // the row's braces initialise the list directly.
    std::initializer_list<const char*> words;
    bool large;
    std::optional<char> mode_key;
  } cases[] = {
      {{"-L"}, true, {}},
      {{"--large"}, true, {}},
      {{"--la"}, true, {}},
      {{"-bLn5"}, true, '5'},
      {{"-L", "-s"}, true, 'S'},
      {{"-n", "5"}, false, '5'},
      {{"--large", "-L"}, true, {}},
  };
  for (const auto& c : cases) {
    const Options options = Parse(c.words);
    EXPECT_EQ(options.action, Action::kRun) << Words(c.words) << ": " << options.error;
    EXPECT_EQ(options.large, c.large) << Words(c.words);
    EXPECT_EQ(options.mode_key, c.mode_key) << Words(c.words);
  }
  EXPECT_EQ(Parse({"--large=yes"}).error,
            "twinscan: option '--large' doesn't allow an argument\n"
            "Try 'twinscan --help' for more information.\n");
  EXPECT_EQ(Parse({"-l"}).error,
            "twinscan: invalid option -- 'l'\nTry 'twinscan --help' for more information.\n");
}

// Repeating an option is no problem: -n 3 -n 6 gives '6' and -s -s stays 'S'. A value may stand in
// the same word or the next, as in -oout.rpt and -o out.rpt, and a leading zero is dropped, so 05
// gives '5'.
TEST(CommandLineTest, ShortAndLongFormsSayTheSame) {
  static const struct {
    std::initializer_list<const char*> words;
    // One character for both kinds of choice: '2' to '8' from -n, 'S' from -s, unset without
    // either.
    std::optional<char> mode_key;
    bool batch;
    std::optional<std::string> report;
    std::optional<std::string> csv;
  } cases[] = {
      {{"-n", "5"}, '5', false, {}, {}},
      {{"-n5"}, '5', false, {}, {}},
      {{"--chars=2"}, '2', false, {}, {}},
      {{"--chars", "8"}, '8', false, {}, {}},
      {{"--ch=7"}, '7', false, {}, {}},  // an abbreviation that names one option
      {{"--chars=05"}, '5', false, {}, {}},
      {{"-s"}, 'S', false, {}, {}},
      {{"--smart"}, 'S', false, {}, {}},
      {{"-s", "-s"}, 'S', false, {}, {}},
      {{"-n", "3", "-n", "6"}, '6', false, {}, {}},  // the last one counts
      {{"-b"}, {}, true, {}, {}},
      {{"--batch"}, {}, true, {}, {}},
      {{"-bn4"}, '4', true, {}, {}},
      {{"-sb"}, 'S', true, {}, {}},
      {{"-o", "out.rpt"}, {}, false, "out.rpt", {}},
      {{"-oout.rpt"}, {}, false, "out.rpt", {}},
      {{"--report=/srv/x.rpt"}, {}, false, "/srv/x.rpt", {}},
      {{"--report", "-"}, {}, false, "-", {}},
      {{"-o", "-"}, {}, false, "-", {}},
      {{"--csv=dupes.csv"}, {}, false, {}, "dupes.csv"},
      {{"--csv", "-"}, {}, false, {}, "-"},
      {{"-o", "-", "--csv=x.csv"}, {}, false, "-", "x.csv"},
      {{"-n", "5", "-b", "-o", "r", "--csv=c"}, '5', true, "r", "c"},
      {{"-b", "--"}, {}, true, {}, {}},
  };
  for (const auto& c : cases) {
    const Options options = Parse(c.words);
    EXPECT_EQ(options.action, Action::kRun) << Words(c.words) << ": " << options.error;
    EXPECT_EQ(options.mode_key, c.mode_key) << Words(c.words);
    EXPECT_EQ(options.batch, c.batch) << Words(c.words);
    EXPECT_EQ(options.report_path, c.report) << Words(c.words);
    EXPECT_EQ(options.csv_path, c.csv) << Words(c.words);
  }
}

// The first word that settles the matter ends the parse. In -b --help --bogus the help comes
// before the unknown option, which is then not reported; in -n 9 --help the bad number comes first
// and wins.
TEST(CommandLineTest, HelpAndVersionActAtOnce) {
  static const struct {
    std::initializer_list<const char*> words;
    Action action;
  } cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--he"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--v"}, Action::kVersion},
      {{"-b", "--help", "--bogus"}, Action::kHelp},
      {{"--version", "-n", "9"}, Action::kVersion},
      {{"-V"}, Action::kVersion},
      {{"-bV"}, Action::kVersion},
      {{"-V", "--bogus"}, Action::kVersion},
      {{"-n", "9", "--help"}, Action::kUsageError},  // the first problem comes first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.words).action, c.action) << Words(c.words);
  }
}

// "/?" asks for the help on Windows; on POSIX it is a path, and so an
// operand that the program does not take.
TEST(CommandLineTest, SlashQuestionMarkIsTheHelpOnlyOnWindows) {
#ifdef _WIN32
  const Action slash_help = Action::kHelp;
#else
  const Action slash_help = Action::kUsageError;
#endif
  static const struct {
    std::initializer_list<const char*> words;
  } cases[] = {{{"/?"}}, {{"-n", "5", "/?"}}, {{"/?", "--bogus"}}, {{"--", "/?"}}};
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.words).action, slash_help) << Words(c.words);
  }
#ifndef _WIN32
  EXPECT_EQ(Parse({"/?"}).error,
            "twinscan: extra operand '/?'\nTry 'twinscan --help' for more information.\n");
#endif
  // Only the word itself: a path that holds it is an operand everywhere.
  EXPECT_EQ(Parse({"/?x"}).action, Action::kUsageError);
}

// Words that do not parse get the hint to --help; an option that was understood but has a wrong
// value or partner gets its message alone. A shortened option is named in full, --rep as --report.
// The rows for --c list the options that fit, so a new long option beginning that way changes
// them.
TEST(CommandLineTest, ProblemsAreNamedInTheWordsOfTheGnuTools) {
  const std::string hint = "Try 'twinscan --help' for more information.\n";
  static const struct {
    std::initializer_list<const char*> words;
    const char* first_line;
    bool hint;  // the pointer to --help follows
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'", true},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'", true},
      {{"-b", "--charsx=5"}, "unrecognized option '--charsx=5'", true},
      {{"-x"}, "invalid option -- 'x'", true},
      {{"-bx"}, "invalid option -- 'x'", true},
      {{"--batch", "-sx"}, "invalid option -- 'x'", true},
      {{"-n"}, "option requires an argument -- 'n'", true},
      {{"-bo"}, "option requires an argument -- 'o'", true},
      {{"--chars"}, "option '--chars' requires an argument", true},
      {{"--csv"}, "option '--csv' requires an argument", true},
      {{"--rep"}, "option '--report' requires an argument", true},
      {{"--batch=yes"}, "option '--batch' doesn't allow an argument", true},
      {{"--smart=1"}, "option '--smart' doesn't allow an argument", true},
      {{"--c=5"},
       "option '--c' is ambiguous; possibilities: '--chars' '--csv' '--csv-charset' "
       "'--cross-area'",
       true},
      {{"--c"},
       "option '--c' is ambiguous; possibilities: '--chars' '--csv' '--csv-charset' "
       "'--cross-area'",
       true},
      {{"--cs"}, "option '--cs' is ambiguous; possibilities: '--csv' '--csv-charset'", true},
      {{"extra"}, "extra operand 'extra'", true},
      {{"-n", "5", "5"}, "extra operand '5'", true},
      {{"-", "-b"}, "extra operand '-'", true},
      {{"-b", "--", "-n"}, "extra operand '-n'", true},
      {{"-n", "9"}, "-n/--chars must be a number from 2 to 8, not '9'", false},
      {{"-n", "1"}, "-n/--chars must be a number from 2 to 8, not '1'", false},
      {{"--chars=0"}, "-n/--chars must be a number from 2 to 8, not '0'", false},
      {{"--chars=five"}, "-n/--chars must be a number from 2 to 8, not 'five'", false},
      {{"--chars="}, "-n/--chars must be a number from 2 to 8, not ''", false},
      {{"-n", " 5"}, "-n/--chars must be a number from 2 to 8, not ' 5'", false},
      {{"-n", "+5"}, "-n/--chars must be a number from 2 to 8, not '+5'", false},
      {{"-n", "58"}, "-n/--chars must be a number from 2 to 8, not '58'", false},
      {{"-n", "S"}, "-n/--chars must be a number from 2 to 8, not 'S'", false},
      {{"-n", "5", "-s"},
       "-n 5 and -s/--smart cannot be used together: choose 2 to 8 characters, or SmartMode",
       false},
      {{"--smart", "--chars=3"},
       "-n 3 and -s/--smart cannot be used together: choose 2 to 8 characters, or SmartMode",
       false},
      {{"-o", ""}, "-o/--report must name a file, or - for standard output", false},
      {{"--csv="}, "--csv must name a file, or - for standard output", false},
      {{"-o", "-", "--csv=-"}, "-o - and --csv=- cannot both write to standard output", false},
  };
  for (const auto& c : cases) {
    const Options options = Parse(c.words);
    EXPECT_EQ(options.action, Action::kUsageError) << Words(c.words);
    // The whole error is compared. For -x that is the first line, a line end and the hint; for -n
    // 9 the text stops after the first line end.
    EXPECT_EQ(options.error, "twinscan: " + std::string(c.first_line) + "\n" + (c.hint ? hint : ""))
        << Words(c.words);
  }
}

TEST(CommandLineTest, TheHelpNamesEveryOptionTheParserKnows) {
  const std::string help = kHelpText;
  // An empty list would let the loop below pass without checking a thing.
  ASSERT_FALSE(KnownOptions().empty());
  for (const std::string& option : KnownOptions()) {
    // "-n, --chars" or "    --csv" at the start of a line of the list.
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Environment variables are no options, so they are listed by hand; a new one is checked only
  // once it is added here.
  for (const char* setting : {"TWINSCAN_DRIVE_A", "TWINSCAN_MEMORY", "NO_COLOR", "TERM", "PATH"}) {
    EXPECT_NE(help.find(setting), std::string::npos) << setting;
  }
}

}  // namespace
}  // namespace twinscan
