// The command line end to end: each option against the run it stands for,
// each mistake with its exit status and its line on stderr, the report and
// the CSV list where the options put them, and the settings' messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

// Mistakes in the syntax of the command line end with this second line. A known option with a bad
// value, such as -n 9 or an empty --csv=, has a message that names the remedy and goes without it.
const char kTryHelp[] = "Try 'twinscan --help' for more information.\n";

// The demo of examples/demo at `to` as the sources ship it: its drive C:
// holds the two data files alone, without what a run of the demo left there
// (its TWINSCAN.RPT, a CSV list), which would stand in for a report that a
// test's run did not write.
void CopyShippedDemo(const fs::path& to) {
  const fs::path demo = TWINSCAN_DEMO_DIR;
  // This creates `to` as well, so the copies below have a directory to land in even where the
  // caller names one that does not exist yet, such as "demo" in a fresh temporary directory.
  fs::create_directories(to / "C" / "WILDCAT");
  for (const fs::directory_entry& entry : fs::directory_iterator(demo)) {
    // C is left out whole because a recursive copy would bring along whatever an earlier run wrote
    // beside the data files.
    if (entry.path().filename() != "C") {
      fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  for (const char* name : {"MAKEWILD.DAT", "ALLFILES.DAT"}) {
    fs::copy_file(demo / "C" / "WILDCAT" / name, to / "C" / "WILDCAT" / name);
  }
}

// Setup and file base are both written as version 4. Every test that calls this can then blame a
// failure on the options or settings it adds.
void WriteSmallBbs(Bbs& bbs) {
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
}

// In the typed keys the first character answers the prompt and the space answers the pause after
// sorting. So "-n 5 -b" needs no input, "--chars=5" still needs the space, and "-b" alone still
// needs the 7.
TEST(OptionsTest, AModeOptionGivesTheScreensOfTheKeyTypedAtThePrompt) {
  static const struct {
    std::vector<std::string> args;
    const char* keys;      // standard input of the run with the options
    const char* typed_as;  // the keys of the run it must equal
  } cases[] = {
      {{"-n", "5", "-b"}, "", "5 "},
      {{"--chars=5"}, " ", "5 "},  // the pause after sorting still takes a key
      {{"-bn2"}, "", "2 "},
      {{"--chars", "8", "--batch"}, "", "8 "},
      {{"-s", "-b"}, "", "S "},
      {{"--smart", "--batch"}, "", "s "},
      {{"-b"}, "7", "7 "},  // without a mode option the prompt still asks
  };
  // The two runs get a BBS each: both write TWINSCAN.RPT, and in a shared directory the second
  // would replace the report that it is compared with.
  for (const auto& c : cases) {
    Bbs typed;
    WriteSmallBbs(typed);
    const ProcessResult expected = typed.Run(c.typed_as);
    // The reference run has to succeed first, or two runs failing alike would pass as equal.
    ASSERT_EQ(expected.exit_status, 0) << expected.err;

    Bbs bbs;
    WriteSmallBbs(bbs);
    const ProcessResult r = bbs.Run(c.keys, c.args);
    EXPECT_EQ(r.exit_status, 0) << c.typed_as << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out) << "the screen of " << c.typed_as;
    EXPECT_EQ(bbs.Report(), typed.Report()) << "the report of " << c.typed_as;
  }
}

TEST(OptionsTest, BatchOnTheDemoWritesTheReportOfTheKeysTypedAtThePrompt) {
  // The demo BBS as shipped, once scanned as a script types its keys and
  // once with the options for cron.
  std::string reports[2];
  std::string screens[2];
  for (int run = 0; run < 2; ++run) {
    fixtures::TempDir tmp;
    CopyShippedDemo(tmp.path());
    ProcessOptions options;
    // The run starts in the BBS directory inside the copy, which is also the directory that
    // TWINSCAN_DRIVE_C makes reachable as C:, so the demo needs no path on its command line.
    options.cwd = (tmp.path() / "C" / "WILDCAT").string();
    options.env = {{"TWINSCAN_DRIVE_C", (tmp.path() / "C").string()}, {"PATH", "/usr/bin:/bin"}};
    if (run == 0) {
      options.input = "5 ";
    } else {
      options.args = {"-n", "5", "-b"};
    }
    const ProcessResult r = RunProcess(TWINSCAN_BINARY, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    reports[run] = ReadFile(tmp.path() / "C" / "WILDCAT" / "TWINSCAN.RPT");
    screens[run] = r.out;
  }
  // The comparisons below would also hold for two reports that are wrong in the same way, so the
  // first one must be shown to be a report of five-character matches.
  EXPECT_NE(reports[0].find("Listing of files where 5 characters match"), std::string::npos);
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_EQ(screens[1], screens[0]);
}

TEST(OptionsTest, TheDemosScriptSaysWhereTheReportWent) {
  fixtures::TempDir tmp;
  // One copy serves all the cases, one after another, since the script must also tell a report
  // just written from an older one lying there.
  CopyShippedDemo(tmp.path() / "demo");
  const fs::path bbs = tmp.path() / "demo" / "C" / "WILDCAT";
  // In order: the later runs find the TWINSCAN.RPT of the first.
  static const struct {
    std::vector<std::string> args;
    std::string where;  // "" for the BBS directory's TWINSCAN.RPT
    int exit_status;
  } cases[] = {
      {{"-n", "5", "-b"}, "", 0},
      {{"-bo", "out.rpt", "-n5"}, "out.rpt", 0},
      {{"-sb", "--report=other.rpt"}, "other.rpt", 0},
      {{"-n5", "-b", "--rep=cut.rpt"}, "cut.rpt", 0},  // a long option cut short
      {{"-bn5", "-o", "TWINSCAN.RPT"}, "", 0},         // the earlier one replaced
      {{"-n", "9"}, "", 2},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    // The script is handed to /bin/sh as an argument, so the test does not depend on its execute
    // bit surviving the copy.
    options.args = {(tmp.path() / "demo" / "run.sh").string()};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.env = {{"TWINSCAN", TWINSCAN_BINARY}, {"PATH", "/usr/bin:/bin"}};
    const ProcessResult r = RunProcess("/bin/sh", options);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    // The search starts before the final newline, to find the one that ends the line before. For
    // "a\nb\n" it starts at index 2, finds index 1 and takes "b\n". With a single line rfind gives
    // npos, and npos + 1 wraps to 0, which takes the whole text; empty stderr comes out empty the
    // same way.
    const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    std::string given;
    // The options are joined as the script quotes them back, one space between each two: "-bo
    // out.rpt -n5".
    for (const std::string& arg : c.args) given += (given.empty() ? "" : " ") + arg;
    if (c.exit_status != 0) {
      EXPECT_EQ(last_line, "run.sh: twinscan ended with status 2; no complete report\n");
    } else if (c.where.empty()) {
      EXPECT_EQ(last_line,
                "run.sh: the report was written to " + (bbs / "TWINSCAN.RPT").string() + "\n");
    } else {
      EXPECT_EQ(last_line, "run.sh: the report was written where the options named it (" + given +
                               "), a relative name from " + bbs.string() + "\n");
      // The message alone could be right about a file that is not there, so the relative name is
      // also looked up from the BBS directory.
      EXPECT_TRUE(fs::exists(bbs / c.where)) << c.where;
    }
  }
}

// Both runs share one BBS, as they fail on input that they leave unchanged. The batch run has
// empty standard input, so equal output shows that the error screen is still drawn in full when no
// key is there to answer it.
TEST(OptionsTest, BatchKeepsTheErrorScreens) {
  static const struct {
    const char* what;
    const char* all_files_dir;
    bool no_setup;
    std::vector<std::string> args;
    const char* keys;  // of the run it must equal: a key cuts its wait
  } cases[] = {
      {"MAKEWILD.DAT nowhere", "C:\\WILDCAT\\", true, {"-b", "-n", "5"}, "5 x"},
      {"ALLFILES.DAT nowhere", "C:\\NOWHERE\\", false, {"-bs"}, "s"},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    MakewildPlan setup = SetupFile(4);
    // ALLFILES.DAT is written to the BBS directory in both cases. In the second it is the path in
    // the setup file that leads elsewhere, not the data file that is absent.
    setup.all_files_dir = c.all_files_dir;
    if (!c.no_setup) bbs.WriteMakewild(setup);
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    const ProcessResult typed = bbs.Run(c.keys);
    const ProcessResult batch = bbs.Run("", c.args);
    EXPECT_EQ(batch.exit_status, 1) << c.what;
    EXPECT_EQ(batch.out, typed.out) << c.what;
    EXPECT_EQ(batch.err, typed.err) << c.what;
  }
}

TEST(OptionsTest, MistakesOnTheCommandLineEndBeforeAnythingIsDrawn) {
  static const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, std::string("twinscan: unrecognized option '--bogus'\n") + kTryHelp},
      {{"-n"}, std::string("twinscan: option requires an argument -- 'n'\n") + kTryHelp},
      {{"--batch=1"},
       std::string("twinscan: option '--batch' doesn't allow an argument\n") + kTryHelp},
      {{"report.txt"}, std::string("twinscan: extra operand 'report.txt'\n") + kTryHelp},
      {{"-n", "9"}, "twinscan: -n/--chars must be a number from 2 to 8, not '9'\n"},
      {{"--chars=x"}, "twinscan: -n/--chars must be a number from 2 to 8, not 'x'\n"},
      {{"-n", "5", "-s"},
       "twinscan: -n 5 and -s/--smart cannot be used together: choose 2 to 8 characters, or "
       "SmartMode\n"},
      {{"-o", "-", "--csv=-"}, "twinscan: -o - and --csv=- cannot both write to standard output\n"},
      {{"--csv="}, "twinscan: --csv must name a file, or - for standard output\n"},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    WriteSmallBbs(bbs);
    // The BBS is complete and the keys are those of a good run. If a mistake were let through, the
    // run would draw its screen and write a report, and the checks below would show it.
    const ProcessResult r = bbs.Run("5 ", c.args);
    EXPECT_EQ(r.exit_status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "nothing drawn";
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(OptionsTest, HelpListsEveryOptionAndSetting) {
  // No setup or data file is written here, so the help has to come out without a BBS to work on.
  Bbs bbs;
  const ProcessResult help = bbs.Run("", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word :
       {"-n, --chars=N", "-s, --smart", "-b, --batch", "-o, --report=FILE", "--csv=FILE",
        "-L, --large", "-h, --help", "--version", "TWINSCAN_DRIVE_A", "TWINSCAN_MEMORY",
        "TWINSCAN_CHARSET", "LC_ALL", "NO_COLOR", "TERM", "PATH"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // The short form is held to the same text, so the search for each word need not be repeated for
  // it.
  EXPECT_EQ(bbs.Run("", {"-h"}).out, help.out);
}

TEST(OptionsTest, TheReportGoesWhereTheOptionSays) {
  Bbs bbs;
  WriteSmallBbs(bbs);
  const ProcessResult plain = bbs.Run("5 ");
  ASSERT_EQ(plain.exit_status, 0);
  const std::string report = bbs.Report();
  // The reference report is held in memory and its file removed; otherwise HasReport would find it
  // in each case below and the check for a stray TWINSCAN.RPT would fail.
  fs::remove(bbs.dir() / "TWINSCAN.RPT");
  fs::create_directories(bbs.dir() / "out");
  // Too long for row 16 beside its label: shortened in the middle.
  const std::string deep = "reports/2024/archive/weekly/by-area/uploads/checked/dupes.rpt";
  // The directories are made beforehand, since a report in a directory that does not exist is an
  // error, with a test of its own below.
  fs::create_directories((bbs.dir() / deep).parent_path());
  const std::string absolute = (bbs.drive() / "dupes.rpt").string();
  const struct {
    std::vector<std::string> args;
    fs::path where;  // against the BBS directory
    // The label for the deep path keeps its first 42 characters, three dots and "/dupes.rpt": 42 +
    // 3 + 10 = 55 in place of 61. With the 21 characters of "Writing output file: " the line comes
    // to 76.
    std::string label;
  } cases[] = {
      {{"-o", "out/dupes.rpt"}, "out/dupes.rpt", "out/dupes.rpt"},
      {{"--report=" + absolute}, absolute, absolute},
      {{"-o", deep}, deep, "reports/2024/archive/weekly/by-area/upload.../dupes.rpt"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-n", "5", "-b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = bbs.Run("", args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Joining with / drops the left side when the right side is absolute, so the same expression
    // finds the relative and the absolute cases.
    EXPECT_EQ(ReadFile(bbs.dir() / c.where), report) << c.where;
    EXPECT_FALSE(bbs.HasReport()) << "no TWINSCAN.RPT beside it";
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(16, "Writing output file: " + c.label)) << screen.Row(16);
    EXPECT_TRUE(screen.Centred(18, "Output file is complete."));
  }
}

// Reads a FIFO opened before its writer comes; what the writer sent stays
// in the pipe until Bytes, once the run is over.
class FifoEnd {
 public:
  // O_NONBLOCK lets the open return at once although no writer is there; a plain open for reading
  // would wait, and the run that is to write is started later. Once this end is open, the writer's
  // own open need not wait either.
  explicit FifoEnd(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    // A constructor cannot use ASSERT_GE, which returns from the function, so a failed open is
    // recorded here and the destructor checks the descriptor again.
    EXPECT_GE(fd_, 0) << fifo;
  }
  ~FifoEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  FifoEnd(const FifoEnd&) = delete;
  FifoEnd& operator=(const FifoEnd&) = delete;
  // Reading empties the pipe, so a second call gives nothing. Nobody reads while the run is going,
  // so what it sends has to fit in the pipe's buffer, or the writer would block until the hang
  // limit.
  std::string Bytes() const {
    std::string bytes;
    char buffer[4096];
    // The loop ends on 0, when the pipe is empty and its writer has closed it, and equally on -1,
    // which a nonblocking read gives when a writer still holds an empty pipe open.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  int fd_;
};

// symlink_status does not follow links. With status, the link to /proc/self/fd/1 would show the
// type of its target, and a link replaced by a plain file could go unnoticed.
fs::file_type TypeOf(const fs::path& path) { return fs::symlink_status(path).type(); }

TEST(OptionsTest, ANamedFifoDeviceOrStandardOutputIsWrittenIntoAndKept) {
  // Nodes made in the scratch tree (never the real /dev): a FIFO with its
  // reader, copies of /dev/null's and /dev/full's device nodes, a link to
  // the run's own standard output, and a disk's block device, which is
  // refused. Each stays what it was; the report arrives where it leads.
  Bbs bbs;
  WriteSmallBbs(bbs);
  // This run supplies both references, the report and the list. Its files lie in the BBS
  // directory, one level below the node, so they do not disturb the listing of the drive's
  // directory at the end of each case.
  ASSERT_EQ(bbs.Run("", {"-n", "5", "-b", "--csv=plain.csv"}).exit_status, 0);
  const std::string report = bbs.Report();
  const std::string csv = ReadFile(bbs.dir() / "plain.csv");
  enum class Arrives { kFifo, kStandardOutput, kNowhere };
  const fs::path node = bbs.drive() / "node";
  const struct {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    // "-o" is passed with the path as an argument of its own, while "--csv=" has the path joined
    // to it.
    std::string option;          // the node's path follows it
    fs::file_type type;
    Arrives arrives;
    int exit_status;
    int row;           // of the error screen's line
    const char* line;  // "" for none
  } cases[] = {
      {"a FIFO", [&] { return ::mkfifo(node.c_str(), 0600) == 0; }, "-o", fs::file_type::fifo,
       Arrives::kFifo, 0, 0, ""},
      {"a FIFO for the list", [&] { return ::mkfifo(node.c_str(), 0600) == 0; },
       "--csv=", fs::file_type::fifo, Arrives::kFifo, 0, 0, ""},
      {"a device node", [&] { return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "-o", fs::file_type::character, Arrives::kNowhere, 0, 0, ""},
      {"a full device", [&] { return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
       "-o", fs::file_type::character, Arrives::kNowhere, 1, 21, " ++ TRACEBACK: 61"},
      {"a link to /proc/self/fd/1",
       [&] {
         fs::create_symlink("/proc/self/fd/1", node);
         return true;
       },
       "-o", fs::file_type::symlink, Arrives::kStandardOutput, 0, 0, ""},
      {"a block device",
       [&] { return ::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0; }, "-o",
       fs::file_type::block, Arrives::kNowhere, 1, 22,
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the same path, so the node of the last one must go first. On a link this
    // removes the link and not its target, and for the first case, with nothing there, it does
    // nothing.
    fs::remove(node);
    if (!c.make()) {
      std::cout << c.what << ": cannot be made here (mknod needs root), left out\n";
      continue;
    }
    // The reader has to be open before the run starts, as a FIFO without one keeps its writer
    // waiting. The optional leaves the other cases without a reader.
    std::optional<FifoEnd> reader;
    if (c.arrives == Arrives::kFifo) reader.emplace(node);
    std::vector<std::string> args = {"-n", "5", "-b"};
    if (c.option == "-o") {
      args.insert(args.end(), {"-o", node.string()});
    } else {
      args.push_back(c.option + node.string());
    }
    ProcessOptions options = bbs.Options("");
    options.args = args;
    // A run stuck on a node is ended and reported through killed_as_hung instead of holding up the
    // whole test.
    options.hang_seconds = 20;
    const ProcessResult r = bbs.Run(options);
    ASSERT_FALSE(r.killed_as_hung);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_EQ(TypeOf(node), c.type) << "the node stays what it was";
    const std::string sent = c.option == "-o" ? report : csv;
    if (c.arrives == Arrives::kFifo) {
      EXPECT_EQ(reader->Bytes(), sent);
    }
    if (c.arrives == Arrives::kStandardOutput) {
      // Here the screen shares standard output with the report, so the report is compared as a
      // prefix. With "-o -" the screen stays away, and the test for that compares the whole
      // output.
      EXPECT_EQ(r.out.substr(0, sent.size()), sent) << "the report, then the final screen";
    }
    if (*c.line != '\0') {
      EXPECT_TRUE(Transcript(r.out).Centred(c.row, c.line)) << Transcript(r.out).Row(c.row);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bbs.drive())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order. After sorting, "WILDCAT" comes before "node", as
    // capitals precede small letters in byte order. A third name would be a file left behind by
    // writing beside the node and renaming.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"WILDCAT", "node"})) << "no new file beside it";
  }
  // /dev/stdout itself is the run's standard output, whatever it is.
  const ProcessResult r = bbs.Run("", {"-n", "5", "-b", "-o", "/dev/stdout"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, report.size()), report);
}

TEST(OptionsTest, AFifoWithoutAReaderIsWaitedForUntilASignalEndsTheRun) {
  Bbs bbs;
  WriteSmallBbs(bbs);
  const fs::path fifo = bbs.drive() / "fifo";
  // No FifoEnd is opened in this test, so the run's open for writing has no partner and must wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options = bbs.Options("");
  options.args = {"-n", "5", "-b", "-o", fifo.string()};
  options.hang_seconds = 30;
  bool waited = false;
  // The callback works on the live process. The signal is sent whether or not the wait was seen,
  // so a run that behaves differently still ends soon, and `waited` tells the two apart
  // afterwards.
  options.while_running = [&](int pid) {
    // The kernel's name for an open of a FIFO that waits for its other end.
    waited = WaitWhileRunning(
        pid, [&] { return WaitChannel(pid).find("partner") != std::string::npos; });
    ::kill(pid, SIGTERM);
  };
  const ProcessResult r = bbs.Run(options);
  EXPECT_TRUE(waited) << "the run never waited for a reader";
  ASSERT_FALSE(r.killed_as_hung) << "the signal did not end the wait";
  // The status follows the shell's custom for a death by signal: SIGTERM is 15, so 143.
  EXPECT_EQ(r.exit_status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "twinscan: interrupted (Terminated)\n");
  EXPECT_EQ(TypeOf(fifo), fs::file_type::fifo);
}

TEST(OptionsTest, AReportOnStandardOutputIsAllThatGoesThere) {
  Bbs bbs;
  WriteSmallBbs(bbs);
  ASSERT_EQ(bbs.Run("5 ").exit_status, 0);
  const std::string report = bbs.Report();
  // Without this the first run's report would make the HasReport check below fail.
  fs::remove(bbs.dir() / "TWINSCAN.RPT");
  // Without a controlling terminal the screen goes nowhere.
  const ProcessResult r = bbs.Run("", {"-n", "5", "-b", "-o", "-"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report);
  EXPECT_FALSE(bbs.HasReport());
}

TEST(OptionsTest, AReportThatCannotBeCreatedEndsOnTheScreenOfTwinscanRpt) {
  static const struct {
    const char* what;
    bool read_only_directory;
    std::vector<std::string> args;
    // The row is kept as text and converted by std::stoi at the check. The failure message there
    // prints row 22 outright, so a case on another row would need that changed too.
    const char* row;
    const char* text;
    const char* err;  // in the stderr line
  } cases[] = {
      {"no such directory", false, {"-o", "nodir/x.rpt"}, "22", " ++ TRACEBACK: 76", "nodir/x.rpt"},
      {"CSV in no such directory",
       false,
       {"--csv=nodir/x.csv"},
       "22",
       " ++ TRACEBACK: 76",
       "nodir/x.csv"},
      {"a directory it may not write",
       true,
       {"-o", "ro/x.rpt"},
       "22",
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY",
       "Permission denied"},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    WriteSmallBbs(bbs);
    // The directories above are opened to 0755 so that a run under another user can still reach
    // the BBS directory, which everyone may write. Only "ro" is closed, at 0555, so the refusal
    // comes from there and not from higher up the path.
    if (c.read_only_directory) {
      fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
      fs::permissions(bbs.drive(), fs::perms(0755));
      fs::permissions(bbs.dir(), fs::perms(0777));
      fs::create_directories(bbs.dir() / "ro");
      fs::permissions(bbs.dir() / "ro", fs::perms(0555));
    }
    std::vector<std::string> args = {"-b", "-n", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = bbs.Run("", args, c.read_only_directory);
    EXPECT_EQ(r.exit_status, 1) << c.what << ": " << r.err;
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(std::stoi(c.row), c.text)) << c.what << ": " << screen.Row(22);
    // A failed CSV list counts as much as a failed report: neither may end with the line that
    // announces success.
    EXPECT_FALSE(screen.Centred(18, "Output file is complete.")) << c.what;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
  }
}

// A file base for the CSV list: a run of three, two sizes too long for the
// column, two identical records a century apart, days nobody knows.
std::vector<FileEntry> CsvFileBase() {
  // The entries are out of order on purpose, so matches become neighbours only after sorting.
  // LONE.TXT shares its first three characters with no other name and must stay out of the list.
  // The day number 65535 stands for no known date and gives an empty date column.
  return {
      Entry("ABC1.ZIP", 100, DayNumberOf(1992, 1, 3), 1),
      Entry("TWIN.ISO", 123456700, DayNumberOf(2000, 1, 1), 9),
      Entry("ABC3.ZIP", 300, DayNumberOf(1992, 1, 5), 1),
      Entry("DOOM12.ZIP", 2389011, DayNumberOf(1994, 2, 17), 6),
      Entry("NODATE.TXT", 10, 65535, 2),
      Entry("ABC2.ZIP", 200, DayNumberOf(1992, 1, 4), 1),
      Entry("LONE.TXT", 1, DayNumberOf(1993, 1, 1), 2),
      Entry("DOOM1_2.ZIP", 2389012, DayNumberOf(1994, 2, 18), 6),
      Entry("TWIN.ISO", 123456789, DayNumberOf(1900, 1, 1), 9),
      Entry("NODATE.DOC", 20, 65535, 2),
  };
}

// Groups are numbered from 1 and a record appears once in its group, where the report would print
// ABC2.ZIP twice, as the second of one pair and the first of the next. The two TWIN.ISO come out
// by date, 1900 first, although the file base has them the other way round and the 1900 one is
// larger.
const char kCsvOfTheFileBase[] =
    "group,name,date,size,area\r\n"
    "1,ABC1.ZIP,1992-01-03,100,1\r\n"
    "1,ABC2.ZIP,1992-01-04,200,1\r\n"
    "1,ABC3.ZIP,1992-01-05,300,1\r\n"
    "2,DOOM12.ZIP,1994-02-17,2389011,6\r\n"
    "2,DOOM1_2.ZIP,1994-02-18,2389012,6\r\n"
    "3,NODATE.DOC,,20,2\r\n"
    "3,NODATE.TXT,,10,2\r\n"
    "4,TWIN.ISO,1900-01-01,123456789,9\r\n"
    "4,TWIN.ISO,2000-01-01,123456700,9\r\n";

TEST(OptionsTest, TheCsvListHasEveryRunOfMatchesOnceWithExactValues) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, CsvFileBase()));
  ASSERT_EQ(bbs.Run("3 ").exit_status, 0);
  const std::string report = bbs.Report();
  // This makes sure that the fixture does its work: 123456700 and 123456789 bytes both come to
  // 120564K when rounded up to units of 1024, and both years print as 00. The list can then have
  // its exact values from nowhere in the printed record.
  ASSERT_NE(report.find("TWIN    .ISO  01/01/00   120564K         9"), std::string::npos) << report;

  const ProcessResult r = bbs.Run("", {"-n", "3", "-b", "--csv=dupes.csv"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(bbs.dir() / "dupes.csv"), kCsvOfTheFileBase);
  EXPECT_EQ(bbs.Report(), report) << "the report is the same with the list";

  const ProcessResult out = bbs.Run("", {"-n", "3", "-b", "--csv", "-"});
  EXPECT_EQ(out.exit_status, 0) << out.err;
  EXPECT_EQ(out.out, kCsvOfTheFileBase) << "the list alone on standard output";
  // The list has taken standard output, but the report still goes to its usual file.
  EXPECT_EQ(bbs.Report(), report);

  const ProcessResult both = bbs.Run("", {"-n3", "-b", "-o", "-", "--csv=both.csv"});
  EXPECT_EQ(both.exit_status, 0) << both.err;
  EXPECT_EQ(both.out, report);
  EXPECT_EQ(ReadFile(bbs.dir() / "both.csv"), kCsvOfTheFileBase);
}

TEST(OptionsTest, ACancelAtThePromptSaysWhyOnStderr) {
  static const struct {
    // The second case writes its string in two pieces because a hexadecimal escape takes every hex
    // digit that follows, so "\x1b5" would not be Esc and then 5. Its keys before Esc select no
    // mode, and the 5 after Esc comes too late to start one.
    const char* keys;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {"\x1b", {}, "twinscan: cancelled by Esc at the prompt\n"},
      {"19x\r\x1b"
       "5",
       {},
       "twinscan: cancelled by Esc at the prompt\n"},
      {"9",
       {},
       "twinscan: cancelled: the input ended before a mode key (2 to 8, or S); it held 9, "
       "which is no mode key\n"},
      {"", {}, "twinscan: cancelled: the input ended before a mode key (2 to 8, or S)\n"},
      {"", {"-b"}, "twinscan: cancelled: the input ended before a mode key (2 to 8, or S)\n"},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    WriteSmallBbs(bbs);
    const ProcessResult r = bbs.Run(c.keys, c.args);
    // A cancel has status 3, apart from 1 for a run that failed and 2 for a bad option or setting.
    EXPECT_EQ(r.exit_status, 3);
    // The number of keys names the case, as Esc would not show in the message.
    EXPECT_EQ(r.err, c.err) << "keys " << std::string(c.keys).size();
    EXPECT_TRUE(Transcript(r.out).Centred(14, " CANCELLED BY USER "));
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(OptionsTest, ADriveSettingThatIsNoDirectoryEndsBeforeAnythingIsDrawn) {
  static const struct {
    const char* letter;
    const char* where;  // under the temporary directory; "" for a file there
    const char* reason;
  } cases[] = {
      {"C", "C/NOPE", "No such file or directory"},
      {"D", "", "Not a directory"},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    WriteSmallBbs(bbs);
    // An empty `where` selects ALLFILES.DAT, which exists but is a plain file, so the two cases
    // cover a path that leads nowhere and one that leads to the wrong kind of thing.
    const std::string value = std::string(c.where).empty()
                                  ? (bbs.dir() / "ALLFILES.DAT").string()
                                  : (bbs.drive().parent_path() / c.where).string();
    const std::string name = std::string("TWINSCAN_DRIVE_") + c.letter;
    bbs.Setenv(name, value);
    const ProcessResult r = bbs.Run("5 ");
    EXPECT_EQ(r.exit_status, 2);
    std::string line = "twinscan: " + name;
    line.append("=").append(value).append(" is not an existing directory: ").append(c.reason);
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(OptionsTest, AnUnmappedDriveNamesTheSettingThatMapsIt) {
  Bbs bbs;
  MakewildPlan setup = SetupFile(4);
  setup.all_files_dir = "D:\\BBS\\";
  bbs.WriteMakewild(setup);
  // No ALLFILES.DAT is written, as the drive in its path has no host directory to look in.
  const ProcessResult r = bbs.Run("", {"-n", "5", "-b"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(Transcript(r.out).Centred(22, "ECode error: 271, Element: 1")) << r.out;
  EXPECT_NE(r.err.find("drive D: is not mapped; set TWINSCAN_DRIVE_D to the host directory that "
                       "stands for D:\\"),
            std::string::npos)
      << r.err;
}

TEST(OptionsTest, AFailureOnTheHostRootStandingInForCSaysSo) {
  const std::string note =
      "C: was the host root /, as no TWINSCAN_DRIVE_x setting holds the "
      "current directory";
  static const struct {
    const char* what;
    bool setup_here;
    bool all_files_found;
    int exit_status;
  } cases[] = {
      {"MAKEWILD.DAT nowhere", false, false, 1},
      {"ALLFILES.DAT not in C:\\WILDCAT", true, false, 1},
      {"a run that works says nothing", true, true, 0},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    // With the mapping gone, no setting covers the current directory, and this is the condition
    // under which / stands in for C:.
    bbs.Unsetenv("TWINSCAN_DRIVE_C");
    MakewildPlan setup = SetupFile(4);
    // The BBS directory as DOS sees it with / as C:.
    std::string dos_dir = "C:";
    // The path relative to / has no leading slash, and each part is added after a backslash:
    // /tmp/x/C/WILDCAT becomes C:\tmp\x\C\WILDCAT.
    for (const auto& part : fs::relative(bbs.dir(), "/")) dos_dir += "\\" + part.string();
    // Without this the setup keeps its own directory, which with / as C: does not lead to the
    // scratch tree, and so ALLFILES.DAT is not found though it is written below.
    if (c.all_files_found) setup.all_files_dir = dos_dir + "\\";
    if (c.setup_here) bbs.WriteMakewild(setup);
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    const ProcessResult r = bbs.Run("", {"-b", "-n", "5"});
    EXPECT_EQ(r.exit_status, c.exit_status) << c.what << ": " << r.err;
    // One comparison checks both directions: the note must be there when the run fails and absent
    // when it succeeds.
    EXPECT_EQ(r.err.find(note) != std::string::npos, c.exit_status != 0) << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace twinscan::e2e
