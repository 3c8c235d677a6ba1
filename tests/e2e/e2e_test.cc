// The whole program, run as a sysop would: the built binary in a temporary
// BBS tree reached through the drive map, keys on standard input, and the
// report, the final screen, the stderr line and the exit status checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

// SmallFileBase holds seven records. The deleted GONE.ZIP and FAR.ZIP in area 51, above the
// setup's maximum of 50, must drop out, which leaves the five that row 12 counts. Several tests
// share this base, so a record changed there changes their expected texts too.
TEST(EndToEndTest, FixedModeOnVersion4WritesTheReportAndTheScreen) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const ProcessResult r = bbs.Run("5 ");  // the mode key, then a key that ends the sort pause
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Five characters give one group: both PKZ204G files share PKZ20, while ARJ241 and ARJ250 part
  // at the fifth character, ARJ24 against ARJ25. The .EXE line is expected first although its
  // record stands after the .ZIP in the database, so this also checks the sort.
  EXPECT_EQ(bbs.Report(), Header("DEMO BBS", "Listing of files where 5 characters match") +
                              ReportLineFor("PKZ204G .EXE", "02/01/93", " 202,574", "   12") +
                              ReportLineFor("PKZ204G .ZIP", "02/01/93", " 190,000", "   12") +
                              "\r\n");

  const Transcript screen(r.out);
  ASSERT_EQ(screen.rows(), 24u) << r.out;
  // At gives '#' for a character outside ASCII, so the three marks stand for three such
  // characters, not for number signs the program must print.
  EXPECT_EQ(screen.At(1, 1, 3), "###") << "the frame's corner and line";
  EXPECT_TRUE(screen.Centred(2, " TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files "));
  // Centred looks for these 8 characters from column 40 - 8 / 2 = 36. The report puts (80 - 8) / 2
  // = 36 blanks before the same name, so there it starts in column 37; the two rules are one
  // column apart and cannot be swapped.
  EXPECT_TRUE(screen.Centred(8, "DEMO BBS")) << screen.Row(8);
  EXPECT_TRUE(screen.Centred(10, "Reading MAKEWILD.DAT"));
  // The label takes 21 characters and the count is right-aligned in the next 10, which makes the
  // 31 read here. A count of another width moves the blanks and not the label.
  EXPECT_EQ(screen.At(12, 26, 31), "Reading file records:         5") << screen.Row(12);
  EXPECT_TRUE(screen.Centred(14, "Sorting File Data"));
  EXPECT_TRUE(screen.Centred(16, "Writing output file: TWINSCAN.RPT"));
  EXPECT_TRUE(screen.Centred(18, "Output file is complete."));
  EXPECT_TRUE(screen.Centred(20, "Comparing the first 5 characters")) << screen.Row(20);
  EXPECT_TRUE(screen.Centred(22, "System memory allows processing up to 13049 files."));
  EXPECT_TRUE(screen.Centred(23, "Remove memory resident software if more files are needed."));
  // Transcript splits rows at line feeds and keeps other control characters as cells. An escape
  // sequence or a bell in the output would therefore shift the columns that the checks above rely
  // on.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequence in a transcript";
  EXPECT_EQ(r.out.find('\a'), std::string::npos) << "no bell in a transcript";
}

// SmartMode compares the characters before the first digit, so ARJ241 and ARJ250, which five fixed
// characters keep apart, now form a group of their own. A blank line closes each of the two
// groups, and ARJ comes before PKZ although the database starts with a PKZ record.
TEST(EndToEndTest, SmartModeOnVersion3) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(3));
  bbs.WriteAllFiles(Files(3, SmallFileBase()));
  // The prompt offers a capital S; the small letter has to work as well. The blank after it ends
  // the sort pause.
  const ProcessResult r = bbs.Run("s ");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // ARJ241/ARJ250 share ARJ and a digit follows; so do PKZ110-style names.
  EXPECT_EQ(bbs.Report(),
            Header("DEMO BBS", "Listing of files where the leading non-numeric characters match") +
                ReportLineFor("ARJ241  .EXE", "11/30/94", "   5,000", "    3") +
                ReportLineFor("ARJ250  .EXE", "11/30/94", " 123,456", "    3") + "\r\n" +
                ReportLineFor("PKZ204G .EXE", "02/01/93", " 202,574", "   12") +
                ReportLineFor("PKZ204G .ZIP", "02/01/93", " 190,000", "   12") + "\r\n");
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(20, "SmartMode comparison enabled")) << screen.Row(20);
}

TEST(EndToEndTest, MakewildFoundAlongThePath) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const fs::path elsewhere = bbs.drive() / "WORK";
  fs::create_directories(elsewhere);
  bbs.RunFrom(elsewhere);
  // Two awkward PATH forms are covered at once: the empty element between the colons and the
  // trailing slash on the BBS directory. Neither may stop the search or spoil the path built from
  // it.
  bbs.Setenv("PATH", "/usr/bin::" + bbs.dir().string() + "/");
  const ProcessResult r = bbs.Run("8 ");
  EXPECT_EQ(r.exit_status, 0) << r.err << r.out;
  // PKZ204G has only seven characters, so a comparison of eight must still pair the .EXE with the
  // .ZIP and must not let the extension count as the eighth.
  EXPECT_NE(bbs.Report().find("PKZ204G .EXE"), std::string::npos);
}

// No file is written into the tree, and the PATH that Bbs sets holds system directories only, so
// the search runs to its end. The closing rows are checked through ExpectClosingLines, which
// expects the five-second text.
TEST(EndToEndTest, MakewildNotFound) {
  Bbs bbs;
  const ProcessResult r = bbs.Run("5 x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path.")) << r.out;
  EXPECT_TRUE(screen.RowBlankInside(21));
  ExpectClosingLines(screen);
  EXPECT_FALSE(bbs.HasReport());
  EXPECT_NE(r.err.find("twinscan: "), std::string::npos);
  EXPECT_NE(r.err.find("MAKEWILD.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// Each case makes one value in MAKEWILD.DAT unacceptable and leaves the rest as SetupFile gives
// it, with a valid database beside it. The text on row 20 can then come from that value alone.
TEST(EndToEndTest, SetupFailuresEndOnTheirTexts) {
  static const struct {
    const char* version_text;
    // The layout picks the version whose file format the fixture writes; version_text is only the
    // text stored in it. Keeping them apart lets the first case put "5.0" into a version 4 file.
    int layout;
    std::uint16_t max_area;
    const char* row20;
  } cases[] = {
      {"5.0", 4, 50, "Unsupported MAKEWILD version: 5.0"},
      {"4.10", 4, 0, "Unable to determine maximum file areas number."},
      {"3.90", 3, 1001, "Unable to determine maximum file areas number."},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    MakewildPlan plan = SetupFile(c.layout);
    // These assignments must follow SetupFile, which fills in "4.10" or "3.90" and a maximum area
    // of 50 by itself.
    plan.version_text = c.version_text;
    plan.max_file_area = c.max_area;
    bbs.WriteMakewild(plan);
    bbs.WriteAllFiles(Files(c.layout, SmallFileBase()));
    const ProcessResult r = bbs.Run("5x");
    EXPECT_EQ(r.exit_status, 1) << c.row20;
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(20, c.row20)) << screen.Row(20);
    ExpectClosingLines(screen);
    EXPECT_NE(r.err.find("twinscan: "), std::string::npos);
    // The line names the setup file on the host too.
    EXPECT_NE(r.err.find((bbs.dir() / "MAKEWILD.DAT").string()), std::string::npos) << r.err;
    EXPECT_FALSE(bbs.HasReport());
  }
}

// Only the setup file is written, so the run gets as far as opening the database. The screen
// carries just the code and element on row 22, with blank rows around it; the path is left to
// stderr.
TEST(EndToEndTest, AllFilesMissingShowsTheECodeLineAndSaysWhereOnStderr) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  const ProcessResult r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "ECode error: 258, Element: 1")) << screen.Row(22);
  EXPECT_TRUE(screen.RowBlankInside(21));
  EXPECT_TRUE(screen.RowBlankInside(23));
  // Both spellings of the path are required: the DOS one the sysop knows from the setup, and the
  // host one that shows where drive C: was mapped.
  EXPECT_NE(r.err.find("C:\\WILDCAT\\ALLFILES.DAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((bbs.dir() / "ALLFILES.DAT").string()), std::string::npos) << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, ADataFileThatIsNoRegularFileIsRefusedAtOnce) {
  // A FIFO would keep the open waiting for a writer for ever, and a device
  // such as /dev/urandom would be read for ever: both are refused with the
  // access denied a DOS device name got.
  static const struct {
    const char* file;
    // One string serves two purposes: "fifo" selects mkfifo in the loop below, and anything else
    // is used as the target of a symbolic link.
    const char* made_as;  // "fifo", or the device a link points to
    const char* kind;
  } cases[] = {
      {"ALLFILES.DAT", "fifo", "a FIFO"},
      {"ALLFILES.DAT", "/dev/urandom", "a device"},
      {"MAKEWILD.DAT", "fifo", "a FIFO"},
      {"MAKEWILD.DAT", "/dev/zero", "a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.made_as);
    Bbs bbs;
    // The MAKEWILD.DAT cases must leave that name free, since mkfifo and create_symlink both fail
    // when something already stands there. The ALLFILES.DAT cases need a good setup file, or the
    // run would end before it reached the database.
    if (std::string(c.file) == "ALLFILES.DAT") bbs.WriteMakewild(SetupFile(4));
    const fs::path path = bbs.dir() / c.file;
    if (std::string(c.made_as) == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      fs::create_symlink(c.made_as, path);
    }
    e2e::ProcessOptions options = bbs.Options("5");
    // A run that opens the FIFO or reads the device would not come back; the limit turns that into
    // a failed assertion instead of a stuck test.
    options.hang_seconds = 20;
    const ProcessResult r = bbs.Run(options);
    ASSERT_FALSE(r.killed_as_hung) << "the run hung on " << c.file;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const Transcript screen(r.out);
    // The same code is expected for both files: a MAKEWILD.DAT that exists but is of the wrong
    // kind is an access error, not the "Unable to locate" text of a missing one.
    EXPECT_TRUE(screen.Centred(22, "ECode error: 261, Element: 1")) << screen.Row(22);
    EXPECT_NE(r.err.find(path.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("not a regular file but ") + c.kind), std::string::npos)
        << r.err;
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(EndToEndTest, ASignalEndsTheRunWhereverItArrives) {
  // Two places where a run works long without a word on the screen: the
  // walk of a database whose records are all empty (here a sparse file of
  // a tebibyte) and a search along a PATH of many large directories. A
  // signal there ends the run through its shutdown, not only once the
  // work is done.
  static const struct {
    // The name only labels the case in the failure trace; what matters is the suffix that make
    // returns, which HoldsOpen looks for among the files the run has open.
    const char* where;
    // Makes the tree; gives the suffix of a file the run holds open while
    // it is busy there.
    std::function<std::string(Bbs&)> make;
  } cases[] = {
      {"the record loop",
       [](Bbs& bbs) {
         bbs.WriteMakewild(SetupFile(4));
         bbs.WriteAllFiles(Files(4, {}));
         // Growing the file this way fills it with zeros without using disk space, so the walk
         // over 2^40 bytes lasts far longer than the test needs to catch the run in the middle.
         fs::resize_file(bbs.dir() / "ALLFILES.DAT", std::uintmax_t{1} << 40);
         return std::string("/ALLFILES.DAT");
       }},
      {"the PATH search",
       [](Bbs& bbs) {
         const fs::path work = bbs.drive() / "WORK";
         fs::create_directories(work / "b");
         // Each temporary stream creates one empty file and closes it at the end of the statement,
         // so ten thousand of them do not use up the file descriptors.
         for (int i = 0; i < 10000; ++i) std::ofstream(work / "b" / std::to_string(i));
         bbs.RunFrom(work);
         std::string path = "b";
         while (path.size() < 120000) path += ":b";
         // The string starts at 1 character and grows by 2 until it reaches 120,001, which makes
         // 60,001 elements that all name the same directory of ten thousand files. It stays below
         // the 128 KiB that Linux allows for one environment string; a longer one would keep the
         // program from starting. "b" is relative, so it is found from WORK.
         bbs.Setenv("PATH", path);
         return std::string("/WORK/b");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Bbs bbs;
    const std::string busy = c.make(bbs);
    e2e::ProcessOptions options = bbs.Options("5");
    options.hang_seconds = 30;
    bool was_busy = false;
    // The callback gets the process id while the program runs. It waits until the program holds
    // the expected file open, then sends the signal, so the signal lands in the long work and not
    // in the start-up. The signal is sent even if that point was never seen; was_busy then reports
    // it.
    options.while_running = [&](int pid) {
      was_busy = e2e::WaitWhileRunning(pid, [&] { return e2e::HoldsOpen(pid, busy); });
      kill(pid, SIGTERM);
    };
    const ProcessResult r = bbs.Run(options);
    EXPECT_TRUE(was_busy) << "the run never got there";
    EXPECT_FALSE(r.killed_as_hung) << "the signal was not acted on";
    // After a forced kill the exit status and the output say nothing about the shutdown, so the
    // remaining checks are left out and the next case still runs.
    if (r.killed_as_hung) continue;
    // A run ended by a signal reports 128 plus its number, the shell's custom; for SIGTERM that is
    // 128 + 15 = 143.
    EXPECT_EQ(r.exit_status, 128 + SIGTERM);
    EXPECT_EQ(r.err, "twinscan: interrupted (Terminated)\n");
    EXPECT_EQ(Transcript(r.out).rows(), 24u) << "the shutdown wrote the final screen";
  }
}

TEST(EndToEndTest, ASecondSignalEndsARunThatCannotGetOutAndSaysSo) {
  // The final screen goes to a full pipe that nobody reads: the shutdown
  // waits there. The first signal cannot end that wait; the second ends the
  // process, and the stderr line still tells why.
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  e2e::ProcessOptions options = bbs.Options("5 ");
  // With its output blocked, the program can finish the report but not the final screen. That
  // holds it in the shutdown itself, the one place the first signal cannot get it out of.
  options.stdout_blocked = true;
  options.hang_seconds = 30;
  bool blocked = false;
  options.while_running = [&](int pid) {
    // The kernel's wait channel shows where the process sleeps. Waiting for pipe_write to appear
    // proves that the run is stuck in writing its output before the first signal is sent.
    blocked = e2e::WaitWhileRunning(
        pid, [&] { return e2e::WaitChannel(pid).find("pipe_write") != std::string::npos; });
    kill(pid, SIGTERM);
    // Signals of one number do not queue: a second SIGTERM sent while the first is still pending
    // would merge with it. The pause gives the process time to take the first, so the second
    // counts as another.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
  };
  const ProcessResult r = bbs.Run(options);
  EXPECT_TRUE(blocked) << "the run never waited on its output";
  ASSERT_FALSE(r.killed_as_hung);
  EXPECT_EQ(r.exit_status, 128 + SIGTERM);
  // The report took its name before the final screen: the line says so.
  EXPECT_EQ(r.err,
            "twinscan: interrupted (Terminated); the new TWINSCAN.RPT is complete and in place\n");
}

// Each case brings control characters in by a different way, and each makes the run fail so that
// the text is quoted on stderr. The expected strings are what must be seen on the line: visible
// ASCII, with an escape such as \x1b in place of the byte.
TEST(EndToEndTest, TheStderrLineIsOneLineAndNeverATerminalCommand) {
  // Bytes from MAKEWILD.DAT, a setting and a drive's host path that would
  // retitle and clear the terminal and break the line: shown escaped.
  static const struct {
    const char* what;
    std::function<void(Bbs&)> make;
    const char* shown;
    // The default lets the cases that work through files or settings leave the arguments out; only
    // the last case gives one.
    std::vector<std::string> args = {};
  } cases[] = {
      {"the ALLFILES directory in MAKEWILD.DAT",
       [](Bbs& b) {
         MakewildPlan plan = SetupFile(4);
         // The value mixes real backslashes with control bytes. In the expected text the backslash
         // right before an escaped byte is doubled, so that it cannot be read as part of the
         // escape, while the one before ALLFILES.DAT stays single.
         plan.all_files_dir = "C:\\\x1b]2;HACKED\a\x1b[2J\n\\";
         b.WriteMakewild(plan);
       },
       "C:\\\\\\x1b]2;HACKED\\x07\\x1b[2J\\x0a\\ALLFILES.DAT"},
      {"the memory setting", [](Bbs& b) { b.Setenv("TWINSCAN_MEMORY", "1\x1b[2J\r\n"); },
       "not \"1\\x1b[2J\\x0d\\x0a\""},
      {"a drive's host directory",
       [](Bbs& b) {
         const fs::path odd = b.drive().parent_path() / "D\x1b[31m\nX";
         fs::create_directories(odd);
         b.Setenv("TWINSCAN_DRIVE_C", odd.string());
         // The odd directory becomes both drive C: and the current directory, and it has no setup
         // file in it, so the run has to fail and name that host path.
         b.RunFrom(odd);
       },
       "D\\x1b[31m\\x0aX"},
      {"a drive setting that names no directory",
       [](Bbs& b) { b.Setenv("TWINSCAN_DRIVE_D", "/no\x1b[2J\ndir"); },
       "TWINSCAN_DRIVE_D=/no\\x1b[2J\\x0adir is not an existing directory"},
      {"an option on the command line",
       [](Bbs&) {},
       "unrecognized option '--x\\x1b[2J\\x0ay'",
       {"--x\x1b[2J\ny"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    c.make(bbs);
    const ProcessResult r = bbs.Run("5x", c.args);
    EXPECT_NE(r.exit_status, 0);
    ASSERT_FALSE(r.err.empty());
    // One line, or for a bad option its line and the pointer to --help.
    const std::string first = r.err.substr(0, r.err.find('\n') + 1);
    // The first line is cut out with its line feed. If there were none, npos + 1 would wrap to 0
    // and leave an empty string, which equals neither allowed form, so an unfinished line fails
    // here as well.
    EXPECT_TRUE(first == r.err || r.err == first + "Try 'twinscan --help' for more information.\n")
        << r.err;
    // The bound leaves out the last byte, the line feed that ends the line. Writing it as i + 1 <
    // size also avoids the wrap that size - 1 would give for an empty string.
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
      const auto byte = static_cast<unsigned char>(first[i]);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << int{byte} << " at " << i;
    }
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  }
}

TEST(EndToEndTest, StoreFullShowsTheElementThatDidNotFit) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  std::vector<FileEntry> many;
  for (int i = 0; i < 100; ++i) {
    // Counting from 1000 keeps every name equally long, F1000.ZIP to F1099.ZIP, so the records
    // differ in number and size but not in the length of their names.
    many.push_back(Entry("F" + std::to_string(1000 + i) + ".ZIP", i, 30000, 1));
  }
  bbs.WriteAllFiles(Files(4, many));
  // 3,600 bytes for the store: 100 records announced, 78 fit its heap.
  bbs.Setenv("TWINSCAN_MEMORY", std::to_string(65536 + 3600));
  const ProcessResult r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  // Elements count from 1, so with 78 records stored the one that fails is number 79. A change in
  // the space a record takes in the store moves this number.
  EXPECT_TRUE(screen.Centred(22, "ECode error: 10, Element: 79")) << screen.Row(22);
  EXPECT_TRUE(screen.RowBlankInside(23));
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, RecordLengthTooShortIsTraceback5) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  // Files sets a length of 200, so the shorter one has to be put in before WriteAllFiles turns the
  // plan into bytes.
  AllFilesPlan files = Files(4, SmallFileBase());
  files.record_length = 150;  // enough for version 3 records, not for 4
  bbs.WriteAllFiles(files);
  const ProcessResult r = bbs.Run("5x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(21, " ++ TRACEBACK: 5")) << screen.Row(21);
  EXPECT_TRUE(screen.RowBlankInside(20)) << "the locating text is not in force any more";
  ExpectClosingLines(screen);
}

// Enough matching pairs for a report of about 37 KiB.
std::vector<FileEntry> ManyPairs() {
  std::vector<FileEntry> files;
  for (int i = 0; i < 200; ++i) {
    // The added 10000 keeps the number at five digits, so each base has six characters, from
    // P10000 to P10199. The letters A and B then give two names per base that agree well beyond
    // the five characters the test compares.
    const std::string base = "P" + std::to_string(10000 + i);
    files.push_back(Entry(base + "A.ZIP", 1000 + i, 34000, 1));
    files.push_back(Entry(base + "B.ZIP", 2000 + i, 34000, 1));
  }
  return files;
}

// Whether this machine lets the tests mount a small private file system
// (CI runs as root): `unshare -m` and a tmpfs.
bool PrivateMountsWork() {
  fixtures::TempDir probe;
  e2e::ProcessOptions options;
  // unshare gives the shell a mount namespace of its own, and private propagation keeps the mount
  // from reaching the rest of the machine. The mount goes away with the shell, so the probe
  // directory is an ordinary one again when TempDir cleans up.
  options.args = {"-m",      "--propagation",
                  "private", "sh",
                  "-c",      "mount -t tmpfs -o size=4k tmpfs '" + probe.path().string() + "'"};
  options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  options.hang_seconds = 20;
  // The status is 0 only when both the namespace and the mount were granted, so a missing right to
  // do either gives false and not a test failure.
  return e2e::RunProcess("/usr/bin/unshare", options).exit_status == 0;
}

TEST(EndToEndTest, AReportThatCannotBeCompletedLeavesTheEarlierOneAndShowsTraceback61) {
  // The report is written in C:\WORK, found by PATH from there: a small
  // file system of its own that the new report does not fit, or that is
  // full already; or a file-size limit that it exceeds.
  enum class Limit { kFillsUp, kFullAlready, kFileSize };
  // Two cases need a file system of their own and one needs only a limit on the process. The
  // reason is the host's error text that must reach stderr, so a full disk and a file too large
  // stay distinguishable although both show the same screen.
  static const struct {
    const char* what;
    Limit limit;
    const char* reason;
  } cases[] = {
      {"the disk fills while the report is written", Limit::kFillsUp, "No space left on device"},
      {"the disk is full already", Limit::kFullAlready, "No space left on device"},
      {"a file-size limit", Limit::kFileSize, "File too large"},
  };
  // Asked once before the loop, because the answer is the same for all cases and each probe starts
  // a process.
  const bool mounts = PrivateMountsWork();
  const std::string earlier = "the earlier report\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.limit != Limit::kFileSize && !mounts) {
      std::cout << "skipped (" << c.what
                << "): unshare -m and a tmpfs mount are not allowed here\n";
      // Only the cases that mount are skipped; the file-size case still runs on a machine without
      // the right to mount.
      continue;
    }
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, ManyPairs()));
    const fs::path work = bbs.drive() / "WORK";
    // This directory lies outside WORK on purpose. A file system mounted over WORK is seen only
    // inside the namespace and is gone when the shell ends, so what is to be checked afterwards
    // must be copied here first.
    const fs::path out = bbs.drive().parent_path() / "out";
    fs::create_directories(work);
    fs::create_directories(out);
    bbs.RunFrom(work);
    bbs.Setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin:" + bbs.dir().string());
    e2e::ProcessOptions options = bbs.Options("5 x");
    options.hang_seconds = 30;
    ProcessResult r;
    if (c.limit == Limit::kFileSize) {
      std::ofstream(work / "TWINSCAN.RPT", std::ios::binary) << earlier;
      // The limit is well above the 20 bytes of the earlier report and well below the size of the
      // new one, so the failure comes in the middle of writing.
      options.file_size_limit = 8192;
      r = bbs.Run(options);
      fs::copy_file(work / "TWINSCAN.RPT", out / "after.rpt");
      // Both branches leave the same two files in out: after.rpt, the report as found after the
      // run, and names, whatever else was left in WORK. The stream closes at the end of this
      // block, before the list is read back below.
      std::ofstream names(out / "names");
      for (const std::string& name : Leftovers(work)) names << name << "\n";
    } else {
      // Three pages: the earlier report takes one, the new one needs ten.
      const std::string script =
          "set -e; mount -t tmpfs -o size=12k tmpfs \"$W\"; printf '" + std::string("%s") +
          "' \"$EARLIER\" > \"$W/TWINSCAN.RPT\"; " +
          (c.limit == Limit::kFullAlready
               ? "dd if=/dev/zero of=\"$W/FILLER\" bs=1k 2>/dev/null || true; "
               : "") +
          "cd \"$W\"; set +e; \"$BINARY\"; status=$?; cp \"$W/TWINSCAN.RPT\" \"$OUT/after.rpt\"; "
          "ls -A \"$W\" | grep -v -x -e TWINSCAN.RPT -e FILLER > \"$OUT/names\"; exit $status";
      // The script mounts, writes the earlier report and enters the directory again, since the
      // shell still stands in the one the mount covered. A failed preparation stops it through set
      // -e; that is switched off before the program, whose failure is expected. Its status is
      // saved before the copying commands can replace it and becomes the exit status of the whole
      // run.
      options.args = {"-m", "--propagation", "private", "sh", "-c", script};
      // Paths and texts go to the script as environment variables and are quoted there, so none of
      // their characters has to be escaped in the script's own text.
      options.env["W"] = work.string();
      options.env["OUT"] = out.string();
      options.env["EARLIER"] = earlier;
      options.env["BINARY"] = TWINSCAN_BINARY;
      r = e2e::RunProcess("/usr/bin/unshare", options);
    }
    ASSERT_FALSE(r.killed_as_hung);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(21, " ++ TRACEBACK: 61")) << screen.Row(21);
    ExpectClosingLines(screen);
    EXPECT_FALSE(screen.Centred(18, "Output file is complete."));
    EXPECT_NE(r.err.find("TWINSCAN.RPT (" + (work / "TWINSCAN.RPT").string() + ")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the earlier TWINSCAN.RPT is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out / "after.rpt"), earlier) << "the earlier report stays as it was";
    // An empty list means that nothing but the report was left, not even a partly written file
    // under another name. The mounted branch filters out its own FILLER as well.
    EXPECT_EQ(ReadFile(out / "names"), "") << "the unfinished report was removed";
  }
}

TEST(EndToEndTest, WhatStandsAtTheReportsNameIsReplacedNotWrittenThrough) {
  // A FIFO or a link to a file of no one's: the run writes its report in
  // its place, and what stood there is not written through.
  static const struct {
    const char* what;
    std::function<void(const Bbs&)> make;
  } cases[] = {
      {"a symbolic link to another file",
       [](const Bbs& b) {
         std::ofstream(b.dir().parent_path() / "OTHER.TXT") << "other";
         fs::create_symlink(b.dir().parent_path() / "OTHER.TXT", b.dir() / "TWINSCAN.RPT");
       }},
      {"a symbolic link that leads nowhere",
       [](const Bbs& b) { fs::create_symlink("NONE.TXT", b.dir() / "TWINSCAN.RPT"); }},
      {"a FIFO", [](const Bbs& b) { mkfifo((b.dir() / "TWINSCAN.RPT").c_str(), 0644); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    // Taken before anything is put at the report's name, the two copies let every run prove that
    // the BBS's own files kept their bytes.
    const std::string setup = ReadFile(bbs.dir() / "MAKEWILD.DAT");
    const std::string database = ReadFile(bbs.dir() / "ALLFILES.DAT");
    c.make(bbs);
    e2e::ProcessOptions options = bbs.Options("5 ");
    options.hang_seconds = 20;
    // The first run meets the link or the FIFO; the second meets the regular report that the first
    // put there. Both have to succeed and leave the same kind of file.
    for (int run = 1; run <= 2; ++run) {
      const ProcessResult r = bbs.Run(options);
      ASSERT_FALSE(r.killed_as_hung) << "run " << run;
      EXPECT_EQ(r.exit_status, 0) << "run " << run << ": " << r.err;
      EXPECT_EQ(ReadFile(bbs.dir() / "MAKEWILD.DAT"), setup) << "run " << run;
      EXPECT_EQ(ReadFile(bbs.dir() / "ALLFILES.DAT"), database) << "run " << run;
      // symlink_status looks at the name itself and does not follow it, so a link that survived
      // the run fails here even if it leads to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bbs.dir() / "TWINSCAN.RPT")));
      EXPECT_NE(bbs.Report().find("PKZ204G .EXE"), std::string::npos) << "run " << run;
      EXPECT_TRUE(Leftovers(bbs.dir()).empty());
    }
    // Only the first case makes this file. It must still hold "other", which shows that the report
    // did not go through the link.
    if (fs::exists(bbs.dir().parent_path() / "OTHER.TXT")) {
      EXPECT_EQ(ReadFile(bbs.dir().parent_path() / "OTHER.TXT"), "other");
    }
  }
}

TEST(EndToEndTest, NoOutputEverReplacesTheBbssOwnFiles) {
  // By any name: the file itself in each spelling, a link to it, another
  // name of it. Refused on error 70's screen before the file is touched,
  // with a line that names the data file; the link itself stays too.
  static const struct {
    const char* what;
    std::vector<std::string> options;
    // May be empty: the cases that name the file on the command line need nothing prepared, and
    // the loop tests the function before it calls it.
    std::function<void(const Bbs&)> make;
    const char* data_file;
  } cases[] = {
      {"-o ALLFILES.DAT", {"-o", "ALLFILES.DAT"}, nullptr, "ALLFILES.DAT"},
      {"-o MAKEWILD.DAT", {"-o", "MAKEWILD.DAT"}, nullptr, "MAKEWILD.DAT"},
      {"--csv=ALLFILES.DAT", {"--csv=ALLFILES.DAT"}, nullptr, "ALLFILES.DAT"},
      {"-o ./ALLFILES.DAT", {"-o", "./ALLFILES.DAT"}, nullptr, "ALLFILES.DAT"},
      {"-o ../WILDCAT/ALLFILES.DAT", {"-o", "../WILDCAT/ALLFILES.DAT"}, nullptr, "ALLFILES.DAT"},
      {"-o .//MAKEWILD.DAT", {"-o", ".//MAKEWILD.DAT"}, nullptr, "MAKEWILD.DAT"},
      {"an absolute -o", {"-o", "@/ALLFILES.DAT"}, nullptr, "ALLFILES.DAT"},
      {"TWINSCAN.RPT a symbolic link to ALLFILES.DAT",
       {},
       [](const Bbs& b) { fs::create_symlink("ALLFILES.DAT", b.dir() / "TWINSCAN.RPT"); },
       "ALLFILES.DAT"},
      {"TWINSCAN.RPT a symbolic link to MAKEWILD.DAT",
       {},
       [](const Bbs& b) { fs::create_symlink("MAKEWILD.DAT", b.dir() / "TWINSCAN.RPT"); },
       "MAKEWILD.DAT"},
      {"TWINSCAN.RPT a hard link to ALLFILES.DAT",
       {},
       [](const Bbs& b) {
         // A hard link has no target to follow and looks like a regular file. Only the identity of
         // the file on the host can show that the two names are one.
         fs::create_hard_link(b.dir() / "ALLFILES.DAT", b.dir() / "TWINSCAN.RPT");
       },
       "ALLFILES.DAT"},
      {"-o a symbolic link elsewhere to ALLFILES.DAT",
       {"-o", "../DUPES.RPT"},
       [](const Bbs& b) { fs::create_symlink(b.dir() / "ALLFILES.DAT", b.dir() / "../DUPES.RPT"); },
       "ALLFILES.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    if (c.make) c.make(bbs);
    const std::string setup = ReadFile(bbs.dir() / "MAKEWILD.DAT");
    const std::string database = ReadFile(bbs.dir() / "ALLFILES.DAT");
    // The mode comes from the options here and standard input is empty, so the run reaches the
    // output stage without a key.
    std::vector<std::string> arguments = {"-n", "5", "-b"};
    for (std::string option : c.options) {
      // The BBS directory is different for each run and unknown to the static table, so a leading
      // "@" stands for it: "@/ALLFILES.DAT" becomes the absolute path. The loop takes each option
      // by value because it changes it.
      if (option.starts_with("@")) option = bbs.dir().string() + option.substr(1);
      arguments.push_back(option);
    }
    e2e::ProcessOptions options = bbs.Options("");
    options.args = arguments;
    const ProcessResult r = bbs.Run(options);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(ReadFile(bbs.dir() / "MAKEWILD.DAT"), setup);
    EXPECT_EQ(ReadFile(bbs.dir() / "ALLFILES.DAT"), database);
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"))
        << screen.Row(22);
    EXPECT_NE(r.err.find("error 70"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("C:\\WILDCAT\\") + c.data_file), std::string::npos) << r.err;
    // The refusal must come without a trace: neither an unfinished report nor any other new file
    // may stand in the BBS directory.
    EXPECT_TRUE(Leftovers(bbs.dir()).empty());
  }
}

TEST(EndToEndTest, TwoOutputsInOneFileAreABadCommandLine) {
  // The pairs reach one file by the same name, by a different spelling, by the default report name
  // when only --csv is given, and through a link. In the cases without the link X.RPT does not
  // exist yet, so the clash has to be found without a file to compare.
  static const struct {
    std::vector<std::string> options;
  } cases[] = {
      {{"-o", "X.RPT", "--csv=X.RPT"}},
      {{"-o", "X.RPT", "--csv=./X.RPT"}},
      {{"-o", "./sub/../X.RPT", "--csv=X.RPT"}},
      {{"--csv=TWINSCAN.RPT"}},
      {{"-o", "LINK.RPT", "--csv=X.RPT", "@link"}},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    // Needed for "./sub/../X.RPT": the host resolves the path step by step and would refuse it if
    // sub did not exist.
    fs::create_directory(bbs.dir() / "sub");
    std::vector<std::string> arguments = {"-n", "5", "-b"};
    for (const std::string& option : c.options) {
      // "@link" is an instruction to the test and is not passed on. It creates X.RPT and a link
      // LINK.RPT to it, so that two different names lead to one file.
      if (option == "@link") {
        std::ofstream(bbs.dir() / "X.RPT") << "earlier";
        fs::create_symlink("X.RPT", bbs.dir() / "LINK.RPT");
        continue;
      }
      arguments.push_back(option);
    }
    e2e::ProcessOptions options = bbs.Options("");
    options.args = arguments;
    const ProcessResult r = bbs.Run(options);
    // Status 2 marks a mistake in the command line, as opposed to the 1 of a run that failed. The
    // empty output shows that it was found before the screen was drawn.
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing drawn";
  }
}

TEST(EndToEndTest, AReportTheUserMayNotWriteIsStillRefused) {
  // The directory lets anyone in, the earlier report is root's alone: the
  // run refuses to replace what it could not have written, as before.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file that the run may not write";
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // The other user needs search permission on every directory down to the BBS, so the temporary
  // root and the drive are opened before the BBS directory itself.
  fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
  fs::permissions(bbs.drive(), fs::perms(0755));
  // With the directory open to all, the host would let this user rename a new file over root's
  // report. The refusal therefore has to come from the program's own look at the earlier file.
  fs::permissions(bbs.dir(), fs::perms(0777));
  std::ofstream(bbs.dir() / "TWINSCAN.RPT") << "root's report\r\n";
  fs::permissions(bbs.dir() / "TWINSCAN.RPT", fs::perms(0644));
  const ProcessResult r = bbs.Run("5 x", {}, /*unprivileged=*/true);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"))
      << screen.Row(22);
  EXPECT_NE(r.err.find("Permission denied; the earlier TWINSCAN.RPT is left as it was"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(bbs.Report(), "root's report\r\n");
  EXPECT_TRUE(Leftovers(bbs.dir()).empty());
}

TEST(EndToEndTest, TwoRunsAtOnceEachLeaveAWholeReport) {
  // 11,000 records and two runs in one directory at the same time, one
  // comparing 2 characters and one 8: whichever ends last leaves its own
  // report, whole, never one run's header over the other's pairs.
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  std::vector<FileEntry> files;
  for (int i = 0; i < 11000; ++i) {
    // Three names share each number and differ in the eighth character: F100000A, F100000B,
    // F100000C. Comparing 2 characters matches all of them on F1, while comparing 8 finds no two
    // alike, so the two reports are very different in size.
    files.push_back(
        Entry("F" + std::to_string(100000 + i / 3) + static_cast<char>('A' + i % 3) + ".ZIP", i,
              34000, 1));
  }
  bbs.WriteAllFiles(Files(4, files));
  std::map<std::string, std::string> whole;  // mode key -> the report that run writes alone
  for (const char* keys : {"2 ", "8 "}) {
    ASSERT_EQ(bbs.Run(keys).exit_status, 0);
    whole[keys] = bbs.Report();
  }
  // If both modes gave the same report, the comparison below could not tell a mixed one from a
  // whole one.
  ASSERT_NE(whole["2 "], whole["8 "]);
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ProcessResult first, second;
    // Each thread writes only its own result, and join comes before either is read, so the two
    // need no lock.
    std::thread other([&] { second = bbs.Run("8 "); });
    first = bbs.Run("2 ");
    other.join();
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(second.exit_status, 0) << second.err;
    const std::string report = bbs.Report();
    EXPECT_TRUE(report == whole["2 "] || report == whole["8 "])
        << "a mixed report of " << report.size() << " bytes";
    EXPECT_TRUE(Leftovers(bbs.dir()).empty());
  }
}

// This is the case with no earlier report: the refusal is the directory's, and stderr has to say
// so. Row 23 announces 15 seconds here and not 5, which is why ExpectClosingLines does not fit.
TEST(EndToEndTest, ReportAccessRefusedIsTheDosErrorDisplay) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // The BBS directory is readable but not writable for the run's user.
  fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
  fs::permissions(bbs.drive(), fs::perms(0755));
  fs::permissions(bbs.dir(), fs::perms(0555));
  const ProcessResult r = bbs.Run("5 x", {}, /*unprivileged=*/true);
  // The right to write is given back at once, before any check can end the test, because the files
  // in the directory cannot be removed without it by an ordinary user.
  fs::permissions(bbs.dir(), fs::perms(0755));
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"))
      << screen.Row(22);
  EXPECT_TRUE(screen.Centred(23, "Program will terminate in 15 seconds - or strike any key"))
      << screen.Row(23);
  EXPECT_TRUE(screen.RowBlankInside(21));
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  // The directory refuses, not the report, which is not there.
  EXPECT_NE(r.err.find("cannot create a new file in " + bbs.dir().string() +
                       " beside TWINSCAN.RPT: Permission denied; no TWINSCAN.RPT was written"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, AWritableReportInADirectoryThatTakesNoNewFileIsWrittenInPlace) {
  // A sysop gave the BBS's user a report it may write in a directory it may
  // not: the run writes it over, as it always did there.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // A normal run first supplies the exact text that the restricted run has to reproduce.
  ASSERT_EQ(bbs.Run("5 ").exit_status, 0);
  const std::string report = bbs.Report();
  // The 5,000 extra characters make the old report much longer than the new one, so a run that
  // wrote over it without truncating would leave a tail of them behind.
  std::ofstream(bbs.dir() / "TWINSCAN.RPT", std::ios::trunc) << "an earlier, longer report\r\n"
                                                             << std::string(5000, 'x');
  fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
  fs::permissions(bbs.drive(), fs::perms(0755));
  fs::permissions(bbs.dir() / "TWINSCAN.RPT", fs::perms(0666));
  // The file may be written by all but the directory takes no new entry, so the usual way of
  // putting a new file in place is closed and writing into the existing one is the only way left.
  fs::permissions(bbs.dir(), fs::perms(0555));
  struct stat before {};
  ASSERT_EQ(::stat((bbs.dir() / "TWINSCAN.RPT").c_str(), &before), 0);
  const ProcessResult r = bbs.Run("5 ", {}, /*unprivileged=*/true);
  fs::permissions(bbs.dir(), fs::perms(0755));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Transcript(r.out).Centred(18, "Output file is complete."));
  EXPECT_EQ(bbs.Report(), report) << "truncated, then written whole";
  struct stat after {};
  ASSERT_EQ(::stat((bbs.dir() / "TWINSCAN.RPT").c_str(), &after), 0);
  // A replacement would be a new file with another inode number; the same number shows that the
  // report was opened and written where it stood.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
  EXPECT_TRUE(Leftovers(bbs.dir()).empty());
}

TEST(EndToEndTest, TheNewReportKeepsTheEarlierOnesPermissionBits) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  for (const int bits : {0600, 0640, 0666}) {
    std::ofstream(bbs.dir() / "TWINSCAN.RPT", std::ios::trunc) << "earlier\r\n";
    // The bits are set after the file is written, so the umask has no part in them. For 0666 the
    // result depends on who runs the test: root's report loses the write bit for others and
    // becomes 0664, while another user's keeps 0666.
    fs::permissions(bbs.dir() / "TWINSCAN.RPT", fs::perms(bits));
    const ProcessResult r = bbs.Run("5 ");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(bbs.Report().find("PKZ204G .EXE"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((bbs.dir() / "TWINSCAN.RPT").c_str(), &st), 0);
    // Written by root, a report is never left for everyone to write.
    EXPECT_EQ(static_cast<int>(st.st_mode & 0777), ::geteuid() == 0 ? bits & ~0002 : bits);
  }
}

TEST(EndToEndTest, EscOrTheEndOfInputCancelsAtThePrompt) {
  const std::string by_esc = "twinscan: cancelled by Esc at the prompt\n";
  const std::string at_end =
      "twinscan: cancelled: the input ended before a mode key (2 to 8, or S)\n";
  const std::string refused =
      "twinscan: cancelled: the input ended before a mode key (2 to 8, or "
      "S); it held 1, 9, x and a line end, which are no mode keys\n";
  // Three ways to end without a mode: Esc, keys that are all refused, and no input at all. In the
  // second, 1 and 9 lie just outside the range 2 to 8, and the carriage return is reported as a
  // line end.
  for (const auto& [keys, err] :
       {std::pair{std::string("\x1b"), by_esc}, {"19x\r", refused}, {"", at_end}}) {
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    const ProcessResult r = bbs.Run(keys);
    EXPECT_EQ(r.exit_status, 3) << "keys: " << keys.size();
    EXPECT_EQ(r.err, err) << "one line that says why";
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(14, " CANCELLED BY USER ")) << screen.Row(14);
    EXPECT_TRUE(screen.Centred(12, "Enter S for SmartMode, or # of matching characters [S,2-8]: "));
    // The prompt is 60 characters long and starts in column 40 - 30 = 10, so it ends in column 69.
    // Column 70 is where a key would be echoed.
    EXPECT_EQ(screen.At(12, 70, 1), " ") << "nothing echoed";
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(EndToEndTest, AnEndlessStreamOfOtherKeysCancelsAndSaysSo) {
  // `yes | twinscan` and `twinscan < /dev/zero` send keys the prompt
  // refuses for ever.
  static const struct {
    const char* what;
    // Used when input_path is empty; otherwise the named device is the input and this text is
    // empty.
    const char* input;  // repeated without end
    const char* input_path;
  } cases[] = {
      {"yes", "y\n", ""},
      {"/dev/zero", "", "/dev/zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    e2e::ProcessOptions options = bbs.Options(c.input);
    options.repeat_input = true;
    options.input_path = c.input_path;
    options.hang_seconds = 20;
    const ProcessResult r = bbs.Run(options);
    EXPECT_FALSE(r.killed_as_hung) << "the prompt read on for ever";
    if (r.killed_as_hung) continue;
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_TRUE(Transcript(r.out).Centred(14, " CANCELLED BY USER "));
    // The prompt gives up after 4096 refused bytes and treats that as the end of the input, so the
    // status is the 3 of a cancelled run.
    EXPECT_EQ(r.err,
              "twinscan: cancelled: 4096 bytes of input held no mode key (2 to 8, or S); taken "
              "as its end\n");
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(EndToEndTest, APoolTooLargeForTheStoreEndsBeforeTheScreenIsDrawn) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // One byte above the 535,317 that the next test expects to work. The two tests hold the limit
  // from both sides and have to be changed together.
  bbs.Setenv("TWINSCAN_MEMORY", "535318");
  const ProcessResult r = bbs.Run("x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  ExpectClosingLines(screen);
  // At fills a short row with blanks but gives "<no row>" for one that is missing, so this also
  // demands that a final screen was written.
  EXPECT_EQ(screen.At(1, 1, 80), std::string(80, ' ')) << "no frame was drawn";
  EXPECT_NE(r.err.find("TWINSCAN_MEMORY"), std::string::npos) << r.err;
}

TEST(EndToEndTest, ThePoolTheStoreCanTakeProceeds) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  bbs.Setenv("TWINSCAN_MEMORY", "535317");
  // Esc is enough here: the capacity on row 22 is already known when the prompt appears, so no
  // report has to be made.
  const ProcessResult r = bbs.Run("\x1b");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_TRUE(Transcript(r.out).Centred(22, "System memory allows processing up to 13049 files."));
}

TEST(EndToEndTest, TheSmallestPoolTheMessageNamesHoldsARecord) {
  // A pool too small is told the smallest that works; that one holds the
  // one record of this BBS, and a byte less holds none.
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, {Entry("ONLY.ZIP", 1, 30000, 1)}));
  bbs.Setenv("TWINSCAN_MEMORY", "1");
  ProcessResult r = bbs.Run("x");
  EXPECT_EQ(r.exit_status, 1);
  const std::string prefix =
      "twinscan: a working-memory pool of 1 byte is too small: "
      "TWINSCAN_MEMORY must be at least ";
  // rfind with position 0 can match only at the start, so this tests for a prefix. It must be an
  // ASSERT, because the number is then cut out right behind the prefix.
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  // stol stops at the blank after the digits, so the rest of the sentence does no harm.
  const long smallest = std::stol(r.err.substr(prefix.size()));
  EXPECT_NE(r.err.find(" to hold a record\n"), std::string::npos) << r.err;

  bbs.Setenv("TWINSCAN_MEMORY", std::to_string(smallest));
  r = bbs.Run("5 ");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(Transcript(r.out).Centred(18, "Output file is complete."));

  // One byte below the stated minimum even the first record finds no room, hence Element 1, and
  // the message has to name the same minimum again. Together with the run before, this shows that
  // the number is exact.
  bbs.Setenv("TWINSCAN_MEMORY", std::to_string(smallest - 1));
  r = bbs.Run("5 ");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(Transcript(r.out).Centred(22, "ECode error: 10, Element: 1"));
  EXPECT_NE(r.err.find("TWINSCAN_MEMORY must be at least " + std::to_string(smallest)),
            std::string::npos)
      << r.err;
}

TEST(EndToEndTest, ACurrentDirectoryTheHostRefusesIsToldWithItsReason) {
  // MAKEWILD.DAT is in the current directory, but the host cannot read it
  // there: its path is longer than PATH_MAX, or the directory lets the
  // run's user in but not read it.
  static const struct {
    const char* what;
    bool too_long;
    const char* reason;
  } cases[] = {
      {"a path longer than PATH_MAX", true, "File name too long"},
      {"a directory that cannot be read", false, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.too_long && geteuid() != 0) {
      std::cout << "skipped (" << c.what << "): needs root to run as another user\n";
      continue;
    }
    Bbs bbs;
    fs::path cwd = bbs.dir();
    if (c.too_long) {
      // Made a step at a time: the whole path is too long for one call.
      const fs::path start = fs::current_path();
      // The current directory belongs to the whole test process, so the old one is kept and
      // restored once the file is written.
      fs::current_path(cwd);
      // Twenty-five names of 200 characters with their slashes add 5,025 to the path, more than
      // the 4,096 of PATH_MAX on Linux, while each name stays within the 255 allowed for one.
      for (int i = 0; i < 25; ++i) {
        fs::create_directory(std::string(200, 'x'));
        fs::current_path(std::string(200, 'x'));
        cwd /= std::string(200, 'x');
      }
      // The relative name works because the process stands in the deepest directory; the full path
      // would be refused here too.
      fixtures::WriteBytes("MAKEWILD.DAT", fixtures::MakewildBytes(SetupFile(4)));
      fs::current_path(start);
    } else {
      bbs.WriteMakewild(SetupFile(4));
      fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
      fs::permissions(bbs.drive(), fs::perms(0755));
      // Others keep only the search bit: the run's user can enter the directory and use it as the
      // current one, but cannot list what is in it.
      fs::permissions(bbs.dir(), fs::perms(0311));
    }
    bbs.RunFrom(cwd);
    // Only the second case needs another user, as root's reading is not stopped by permission
    // bits. The long path fails for everyone.
    const ProcessResult r = bbs.Run("5x", {}, /*unprivileged=*/!c.too_long);
    fs::permissions(bbs.dir(), fs::perms(0755));
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(Transcript(r.out).Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path."));
    EXPECT_NE(r.err.find("MAKEWILD.DAT cannot be looked for in the current directory ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(std::string(": ") + c.reason + "), and it is not in a PATH directory"),
              std::string::npos)
        << r.err;
    if (c.too_long) {
      // Removed a step at a time, as it was made.
      const fs::path start = fs::current_path();
      fs::current_path(bbs.dir());
      // The way down is repeated with relative steps, for the same reason as when it was made. On
      // the way back each directory is removed from its parent, once it is empty.
      for (int i = 0; i < 25; ++i) fs::current_path(std::string(200, 'x'));
      fs::remove("MAKEWILD.DAT");
      for (int i = 0; i < 25; ++i) {
        fs::current_path("..");
        fs::remove(std::string(200, 'x'));
      }
      fs::current_path(start);
    }
  }
}

TEST(EndToEndTest, ACurrentDirectoryThatIsGoneIsToldWithItsReason) {
  Bbs bbs;
  const fs::path gone = bbs.dir() / "gone";
  fs::create_directory(gone);
  // The shell stands in the directory, removes it, and starts the program.
  ProcessOptions options = bbs.Options("5 ");
  // After -c and its command, sh takes the next arguments as $0 and $1, here the directory and the
  // program. The && chain starts the program only if the directory was really removed, and exec
  // puts it in the shell's place, so the status and stderr are the program's own.
  options.args = {"-c", "cd \"$0\" && rmdir \"$0\" && exec \"$1\"", gone.string(), TWINSCAN_BINARY};
  const ProcessResult r = RunProcess("/bin/sh", options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "twinscan: the current directory cannot be told: No such file or directory\n");
  EXPECT_EQ(r.out, "") << "nothing drawn";
}

TEST(EndToEndTest, CommandLineAndSettingErrors) {
  // The tree holds neither setup file nor database, so every answer below has to be given before
  // the program looks for them.
  Bbs bbs;
  ProcessResult r = bbs.Run("", {"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("usage: twinscan [OPTION]..."), std::string::npos);
  EXPECT_EQ(r.err, "");
  r = bbs.Run("", {"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "twinscan 1.20\n");
  r = bbs.Run("", {"-x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "twinscan: invalid option -- 'x'\nTry 'twinscan --help' for more information.\n");
  // A setting that is no number at all is treated like a bad option, with status 2 and nothing
  // drawn. A number that is too small or too large ends with status 1 in the tests above.
  bbs.Setenv("TWINSCAN_MEMORY", "lots");
  r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_NE(r.err.find("TWINSCAN_MEMORY"), std::string::npos);
}

}  // namespace
}  // namespace twinscan::e2e
