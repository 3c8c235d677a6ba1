// The drives of DOSBox configuration files, as sysops write them: a table
// of files with what each mounts and what it warns of, then the reading of
// the file through the file layer.
#include "dos/dosbox_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "hostfs/host_error.h"
#include "hostfs/hostfs_testing.h"
#include "hostfs/memory_fs.h"
#include "hostfs/native_host.h"

namespace twinscan {
namespace {

using Kind = DosboxWarningKind;

// The head of the file DOSBox writes for a new user, comments and all: the
// sections before [autoexec] hold nothing that mounts.
const std::string kStockHead =
    "# This is the configuration file for DOSBox 0.74-3. (Please use the latest version of "
    "DOSBox)\n"                                                                 // 1
    "# Lines starting with a # are comment lines and are ignored by DOSBox.\n"  // 2
    "\n"                                                                        // 3
    "[sdl]\n"                                                                   // 4
    "#       fullscreen: Start dosbox directly in fullscreen.\n"                // 5
    "fullscreen=false\n"                                                        // 6
    "output=surface\n"                                                          // 7
    "\n"                                                                        // 8
    "[dosbox]\n"                                                                // 9
    "machine=svga_s3\n"                                                         // 10
    "memsize=16\n"                                                              // 11
    "\n"                                                                        // 12
    "[cpu]\n"                                                                   // 13
    "core=auto\n"                                                               // 14
    "cycles=auto\n"                                                             // 15
    "\n"                                                                        // 16
    "[autoexec]\n"                                                              // 17
    "# Lines in this section will be run at startup.\n"                         // 18
    "# You can put your MOUNT lines here.\n";                                   // 19
constexpr int kFirstAutoexecLine = 20;

// A mount that a test expects. ExpectConfig looks it up by letter, so the order in a list does not
// matter; the letter must be upper case, since it is compared with 'A' .. 'Z'.
struct Drive {
  char letter;
  std::string host_path;
  // 1 for the first line of the whole text, head included, as in DosboxMount.
  int line;
};
// A warning that a test expects, compared by position: a list has to follow the order in which the
// parser adds its warnings. The wording and the path are left to
// WarningsSayWhatWasLeftOutInOnePrintableLine.
struct Warned {
  int line;
  Kind kind;
  // Upper case, or 0 when the line gives no usable letter. An unclosed quote gives 0 too, even
  // where a letter stands before it, as in mount c "/srv/no end.
  char letter;
};

// One configuration text with all it should mount and warn of. ExpectConfig reads only the two
// lists, so callers that parse a text of their own may leave name or text empty.
struct Case {
  const char* name;
  std::string text;
  std::vector<Drive> drives;
  std::vector<Warned> warnings;
};

// The home has no separator at its end, so "~/c" becomes "/home/sysop/c" by putting the rest of
// the path straight after it.
const DosboxConfigOptions kPosix{"/home/sysop", HostPathStyle::kPosix};
// Relative paths in the tables come out below /home/sysop/.dosbox, which differs from the home
// directory, so a path resolved against the wrong one of the two shows up.
const std::string kConfPath = "/home/sysop/.dosbox/dosbox-0.74-3.conf";

// Compares a parsed configuration with a case in both directions: a mount that is missing fails,
// and so does one that the case does not list. The same holds for warnings, whose number must
// agree before they are compared one by one.
void ExpectConfig(const DosboxConfig& config, const Case& c) {
  // Goes through all 26 letters instead of the expected list, since a walk over the list alone
  // would miss a drive mounted by mistake.
  for (int drive = 1; drive <= 26; ++drive) {
    const char letter = static_cast<char>('A' + drive - 1);
    const Drive* want = nullptr;
    for (const Drive& d : c.drives) {
      if (d.letter == letter) want = &d;
    }
    const std::optional<DosboxMount>& got = config.Drive(drive);
    if (want == nullptr) {
      // GoogleTest evaluates what is streamed only when the check fails, which here means that
      // `got` holds a mount; got->line is therefore not read from an empty optional.
      EXPECT_FALSE(got) << letter << ": mounted from line " << got->line << " as "
                        << got->host_path;
      continue;
    }
    if (!got) {
      // A failure is recorded and the loop goes on to the next letter: the checks below would read
      // an empty optional, while an ASSERT would leave the function and hide the state of the
      // remaining drives.
      ADD_FAILURE() << letter << ": not mounted; wanted " << want->host_path;
      continue;
    }
    EXPECT_EQ(got->host_path, want->host_path) << letter << ":";
    EXPECT_EQ(got->line, want->line) << letter << ":";
  }
  // This has to be an ASSERT: the loop below indexes config.warnings by the size of the expected
  // list. It leaves only this function, so a caller's loop still runs its next case. The lambda is
  // called at once, but only on a failure, and lists every warning the parser gave.
  ASSERT_EQ(config.warnings.size(), c.warnings.size()) << [&config] {
    std::string all;
    for (const DosboxWarning& w : config.warnings) {
      all += "\n  line " + std::to_string(w.line) + ": " + w.text;
    }
    return all;
  }();
  for (std::size_t i = 0; i < c.warnings.size(); ++i) {
    const DosboxWarning& got = config.warnings[i];
    EXPECT_EQ(got.line, c.warnings[i].line) << "warning " << i << ": " << got.text;
    EXPECT_EQ(got.kind, c.warnings[i].kind) << "warning " << i << ": " << got.text;
    EXPECT_EQ(got.letter, c.warnings[i].letter) << "warning " << i << ": " << got.text;
  }
}

// Each case is a whole file. Among the rules they pin: a line left out as an overlay does not take
// its letter, so K: is mounted by a later line, while an imgmount does take its letter until an
// unmount. A letter alone (mount c) is a silent listing, but a letter with a type and no directory
// (mount e -t dir) is a kNoPath warning.
TEST(DosboxConfigTest, TakesTheMountLinesOfAutoexecAsSysopsWriteThem) {
  const int n = kFirstAutoexecLine;
  const Case cases[] = {
      {"the stock file with a BBS started from it",
       kStockHead + "mount c ~/dosbox/c\n"
                    "c:\n"
                    "cd \\wildcat\n"
                    "wildcat.exe\n"
                    "exit\n",
       {{'C', "/home/sysop/dosbox/c", n}},
       {}},
      {"a quoted path with blanks, ~ in the quotes, ~ alone",
       kStockHead + "mount d \"~/bbs files\"\n"
                    "mount e \"/srv/My BBS/e drive\"\n"
                    "mount f ~\n"
                    "mount g \"/srv\"/g\n",
       {{'D', "/home/sysop/bbs files", n},
        {'E', "/srv/My BBS/e drive", n + 1},
        {'F', "/home/sysop", n + 2},
        {'G', "/srv/g", n + 3}},
       {}},
      {"upper case commands, sections and letters, a colon, @, the program's own path",
       "[AUTOEXEC]\n"
       "MOUNT C /SRV/BBS/C\n"
       "@mount d: /srv/bbs/d\n"
       "@ MOUNT E: /srv/bbs/e\n"
       "Z:\\MOUNT.COM f /srv/bbs/f\n"
       "mount.com G: /srv/bbs/g\n"
       "z:mount h /srv/bbs/h\n",
       {{'C', "/SRV/BBS/C", 2},
        {'D', "/srv/bbs/d", 3},
        {'E', "/srv/bbs/e", 4},
        {'F', "/srv/bbs/f", 5},
        {'G', "/srv/bbs/g", 6},
        {'H', "/srv/bbs/h", 7}},
       {}},
      {"options before, between and after the words, in any case, with and without values",
       kStockHead + "mount -t cdrom d /media/cdrom -label BBSCD -ioctl -usecd 0\n"
                    "mount e /srv/e -freesize 1024\n"
                    "mount -t floppy a ~/floppy\n"
                    "mount h -T DIR /srv/h -NoCacheDir\n"
                    "mount i /srv/i -size 512,127,16383,4031 -label \"BBS I\"\n"
                    "mount -t dir j -aspi /srv/j\n",
       {{'A', "/home/sysop/floppy", n + 2},
        {'D', "/media/cdrom", n},
        {'E', "/srv/e", n + 1},
        {'H', "/srv/h", n + 3},
        {'I', "/srv/i", n + 4},
        {'J', "/srv/j", n + 5}},
       {}},
      {"CR LF line ends, no line end after the last",
       "[sdl]\r\nfullscreen=false\r\n\r\n[autoexec]\r\n# mounts\r\nmount c /srv/c\r\n"
       "mount d \"/srv/d d\"\r\nc:",
       {{'C', "/srv/c", 6}, {'D', "/srv/d d", 7}},
       {}},
      {"blanks: tabs, leading spaces, a byte order mark, blanks in the header",
       "\xEF\xBB\xBF[ autoexec ]\n"
       "\t mount\tc\t/srv/c  \n"
       "   mount d    /srv/d\t\n",
       {{'C', "/srv/c", 2}, {'D', "/srv/d", 3}},
       {}},
      {"unmounts: then a new mount of the letter; of a letter never mounted; with a colon",
       kStockHead + "mount c /srv/first\n"
                    "mount -u c\n"
                    "mount c /srv/second\n"
                    "mount -u d\n"
                    "mount e /srv/e\n"
                    "mount -u E:\n"
                    "mount f /srv/f\n"
                    "mount f -u\n",
       {{'C', "/srv/second", n + 2}},
       {}},
      {"a letter mounted twice: DOSBox keeps the first",
       kStockHead + "mount c /srv/first\n"
                    "mount C /srv/second\n",
       {{'C', "/srv/first", n}},
       {{n + 1, Kind::kAlreadyMounted, 'C'}}},
      {"imgmount: a warning each; its letter taken until unmounted",
       kStockHead + "imgmount d ~/cd.iso -t iso\n"
                    "imgmount 2 hdd.img -size 512,63,16,142 -fs none\n"
                    "mount d /srv/d\n"
                    "imgmount -u d\n"
                    "mount d /srv/d2\n"
                    "IMGMOUNT A \"~/disk one.img\" ~/disk2.img -t floppy\n"
                    "mount e /srv/e\n"
                    "imgmount e e.img\n"
                    "mount -u e\n"
                    "mount a /srv/a\n",
       {{'D', "/srv/d2", n + 4}},
       {{n, Kind::kImageMount, 'D'},
        {n + 1, Kind::kImageMount, 0},
        {n + 2, Kind::kAlreadyMounted, 'D'},
        {n + 5, Kind::kImageMount, 'A'},
        {n + 7, Kind::kImageMount, 'E'},
        {n + 9, Kind::kAlreadyMounted, 'A'}}},
      {"malformed mount lines: each a warning, the others still taken",
       kStockHead + "mount cc /srv/x\n"
                    "mount 1 /srv/x\n"
                    "mount c \"/srv/no end\n"
                    "mount -t cdrom\n"
                    "mount e -t dir\n"
                    "mount f \"\"\n"
                    "mount g /home/sysop/bbs files\n"
                    "mount h ~bob/bbs\n"
                    "mount -t overlay k ~/overlay\n"
                    "mount -u\n"
                    "mount c:\\ /srv/x\n"
                    "mount k /srv/k\n",
       {{'K', "/srv/k", n + 11}},
       {{n, Kind::kNotALetter, 0},
        {n + 1, Kind::kNotALetter, 0},
        {n + 2, Kind::kUnclosedQuote, 0},
        {n + 3, Kind::kNotALetter, 0},
        {n + 4, Kind::kNoPath, 'E'},
        {n + 5, Kind::kNoPath, 'F'},
        {n + 6, Kind::kExtraWords, 'G'},
        {n + 7, Kind::kOtherUsersHome, 'H'},
        {n + 8, Kind::kOverlay, 'K'},
        {n + 9, Kind::kNotALetter, 0},
        {n + 10, Kind::kNotALetter, 0}}},
      {"lines that only list or move: no mount, no warning",
       kStockHead + "mount\n"
                    "mount c\n"
                    "mount -cd\n"
                    "mount -z y\n",
       {},
       {}},
      {"lines outside [autoexec]; a second [autoexec]; commented, remarked and echoed mounts",
       "mount a /before/any/section\n"
       "[dos]\n"
       "mount b /in/dos\n"
       "[autoexec]\n"
       "# mount c /commented\n"
       "  #Z:\\MOUNT.COM c /commented/indented\n"
       "rem mount c /remarked\n"
       "echo mount c /echoed\n"
       "mountx c /not/mount\n"
       "mount d /srv/d\n"
       "[ipx]\n"
       "mount e /in/ipx\n"
       "[Autoexec]\n"
       "mount f /srv/f\n",
       {{'D', "/srv/d", 10}, {'F', "/srv/f", 14}},
       {}},
      {"relative paths below the file's directory; a quoted word is never an option",
       "[autoexec]\n"
       "mount c drives/c\n"
       "mount d .\n"
       "mount e ../shared\n"
       "mount f bbs\\f\n"
       "mount g \"-odd\"\n",
       {{'C', "/home/sysop/.dosbox/drives/c", 2},
        {'D', "/home/sysop/.dosbox/.", 3},
        {'E', "/home/sysop/.dosbox/../shared", 4},
        {'F', "/home/sysop/.dosbox/bbs\\f", 5},
        {'G', "/home/sysop/.dosbox/-odd", 6}},
       {}},
  };
  for (const Case& c : cases) {
    // Puts the name of the case into each failure message inside the loop, as ExpectConfig itself
    // does not print it.
    SCOPED_TRACE(c.name);
    ExpectConfig(ParseDosboxConfig(c.text, kConfPath, kPosix), c);
  }
}

// The style decides what counts as absolute and what ends a "~". Under kWindows "~\bbs" is a path
// below the home; under kPosix the backslash is part of a name, so the same word reads as another
// user's home and is left out. "C:\DOSBox\c" is likewise absolute in one style and relative in the
// other.
TEST(DosboxConfigTest, TakesPathsAsTheHostSpellsThem) {
  // "\bbs" and "d:bbs" are not full Windows paths, yet they are expected back unchanged: each
  // already says where it starts, so the file's directory must not be put before it.
  const std::string text =
      "[autoexec]\n"
      "mount c C:\\DOSBox\\c\n"
      "mount d bbs\\d\n"
      "mount e \"D:\\BBS files\"\n"
      "mount f ~\\bbs\n"
      "mount g \\bbs\n"
      "mount h d:bbs\n"
      "mount i ~/bbs\n"
      "mount j ~\n";
  // The home is joined with the rest of the path as the line has it, so "~/bbs" gives
  // "C:\Users\sysop/bbs" with both kinds of separator; Windows takes either.
  const DosboxConfigOptions windows{"C:\\Users\\sysop", HostPathStyle::kWindows};
  ExpectConfig(ParseDosboxConfig(text, "C:\\DOSBox\\dosbox.conf", windows),
               {"Windows",
                text,
                {{'C', "C:\\DOSBox\\c", 2},
                 {'D', "C:\\DOSBox\\bbs\\d", 3},
                 {'E', "D:\\BBS files", 4},
                 {'F', "C:\\Users\\sysop\\bbs", 5},
                 {'G', "\\bbs", 6},
                 {'H', "d:bbs", 7},
                 {'I', "C:\\Users\\sysop/bbs", 8},
                 {'J', "C:\\Users\\sysop", 9}},
                {}});
  // A file named on a drive without a folder, and a home at a drive's root.
  const DosboxConfigOptions root_home{"C:\\", HostPathStyle::kWindows};
  // "E:dosbox.conf" lies in the current directory of drive E:, so "bbs" must become "E:bbs"; a
  // separator put between them would name the root of the drive instead. The home "C:\" already
  // ends in a separator, so "~\d" becomes "C:\d" with one backslash and not two.
  ExpectConfig(
      ParseDosboxConfig("[autoexec]\nmount c bbs\nmount d ~\\d\nmount e ~\n", "E:dosbox.conf",
                        root_home),
      {"drive-relative file", "", {{'C', "E:bbs", 2}, {'D', "C:\\d", 3}, {'E', "C:\\", 4}}, {}});
  // On POSIX a backslash is a character of a name, and "C:" a name too.
  ExpectConfig(ParseDosboxConfig("[autoexec]\nmount c C:\\DOSBox\\c\nmount f ~\\bbs\n",
                                 "/srv/dosbox.conf", kPosix),
               {"POSIX", "", {{'C', "/srv/C:\\DOSBox\\c", 2}}, {{3, Kind::kOtherUsersHome, 'F'}}});
}

// A home that ends in a separator must not give a double one: "/home/sysop/" with "~/c" is
// "/home/sysop/c", and "/" is "/c". A lone "~" is the home exactly as given, its last slash
// included.
TEST(DosboxConfigTest, ExpandsTildeWithTheHomeGiven) {
  const std::string text = "[autoexec]\nmount c ~/c\nmount d ~\nmount e /srv/e\n";
  const struct {
    // nullopt and "" are separate cases with the same result: both lines with "~" are left out
    // with kNoHome, and the absolute path of E: is mounted all the same. An empty home taken as a
    // real one would turn "~/c" into "/c".
    std::optional<std::string> home;
    std::vector<Drive> drives;
    std::vector<Warned> warnings;
  } cases[] = {
      {"/home/sysop/",
       {{'C', "/home/sysop/c", 2}, {'D', "/home/sysop/", 3}, {'E', "/srv/e", 4}},
       {}},
      {"/", {{'C', "/c", 2}, {'D', "/", 3}, {'E', "/srv/e", 4}}, {}},
      {std::nullopt, {{'E', "/srv/e", 4}}, {{2, Kind::kNoHome, 'C'}, {3, Kind::kNoHome, 'D'}}},
      {"", {{'E', "/srv/e", 4}}, {{2, Kind::kNoHome, 'C'}, {3, Kind::kNoHome, 'D'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(no home)"));
    const DosboxConfigOptions options{c.home, HostPathStyle::kPosix};
    // The text is the same for each case; only the home changes, and the trace above names it, so
    // the case needs no name.
    ExpectConfig(ParseDosboxConfig(text, kConfPath, options), {"", text, c.drives, c.warnings});
  }
}

// `written` keeps the "~" and the relative form, without the quotes, while `host_path` is what can
// be opened.
TEST(DosboxConfigTest, KeepsThePathAsWrittenBesideTheHostPath) {
  const DosboxConfig config = ParseDosboxConfig(
      "[autoexec]\nmount c \"~/bbs files\" -t dir\nmount d drives/d\n", "conf/dosbox.conf", kPosix);
  // Drives count from 1 for A:, so 3 is C:. The ASSERT stops the test before the lines below read
  // an empty optional.
  ASSERT_TRUE(config.Drive(3));
  EXPECT_EQ(config.Drive(3)->written, "~/bbs files");
  EXPECT_EQ(config.Drive(3)->host_path, "/home/sysop/bbs files");
  ASSERT_TRUE(config.Drive(4));
  EXPECT_EQ(config.Drive(4)->written, "drives/d");
  EXPECT_EQ(config.Drive(4)->host_path, "conf/drives/d")
      << "from the file's directory as the caller named it";
  // A bare file name has no directory part, so nothing is put before the path; a separator added
  // here would make it the absolute "/drives/d".
  const DosboxConfig bare =
      ParseDosboxConfig("[autoexec]\nmount d drives/d\n", "dosbox.conf", kPosix);
  ASSERT_TRUE(bare.Drive(4));
  EXPECT_EQ(bare.Drive(4)->host_path, "drives/d") << "a file in the current directory";
  EXPECT_EQ(config.autoexec_line, 1);
  // The count covers mount lines that were refused as well, though here both were taken.
  EXPECT_EQ(config.mount_lines, 2);
}

// The text is for a terminal and the path for the program. Control bytes from the file are
// therefore escaped in `text`, so that they cannot drive the terminal, but stay raw in `path`.
TEST(DosboxConfigTest, WarningsSayWhatWasLeftOutInOnePrintableLine) {
  const DosboxConfig config = ParseDosboxConfig(
      "[autoexec]\n"
      "imgmount d cd.iso\n"                                // 2
      "imgmount a \"disk one.img\" disk2.img -t floppy\n"  // 3
      "mount c /srv/a\n"                                   // 4
      "mount c /srv/b\n"                                   // 5
      "mount e \"/srv/\x1b[2Je\n"                          // 6
      "mount f /srv/f\x1b[31m x\n"                         // 7
      "imgmount g \"\\x1b.iso\"\n",                        // 8
      kConfPath, {std::nullopt, HostPathStyle::kPosix});
  ASSERT_EQ(config.warnings.size(), 6u);
  const struct {
    int line;
    const char* text;
    const char* path;
  } want[] = {
      {2, "imgmount d cd.iso is not supported (mount the image's files with mount instead)",
       "cd.iso"},
      {3,
       "imgmount a \"disk one.img\" disk2.img is not supported (mount the image's files with "
       "mount instead)",
       "disk one.img disk2.img"},
      {5,
       "mount c /srv/b: C: is mounted already by line 4, which DOSBox keeps (mount -u c before "
       "this line replaces it)",
       "/srv/b"},
      {6, "mount e \"/srv/\\x1b[2Je: a double quote is not closed; the line is left out", ""},
      {7,
       "mount f /srv/f\\x1b[31m x: more than one directory for F: (put a path with blanks in "
       "double quotes); the line is left out",
       "/srv/f\x1b[31m"},
      {8, "imgmount g \\\\x1b.iso is not supported (mount the image's files with mount instead)",
       "\\x1b.iso"},
  };
  // Bounded by both lists, so that a warning added to the text without a row in the table cannot
  // read past the end of the table.
  for (std::size_t i = 0; i < config.warnings.size() && i < std::size(want); ++i) {
    EXPECT_EQ(config.warnings[i].line, want[i].line);
    EXPECT_EQ(config.warnings[i].text, want[i].text);
    EXPECT_EQ(config.warnings[i].path, want[i].path);
  }
  // The home that is missing names its mount, though nothing after it is.
  const DosboxConfig no_home = ParseDosboxConfig("[autoexec]\nmount h ~/h\n", kConfPath,
                                                 {std::nullopt, HostPathStyle::kPosix});
  // Only one line is in this file, and index 0 is read next, so the count is asserted first.
  ASSERT_EQ(no_home.warnings.size(), 1u);
  EXPECT_EQ(no_home.warnings[0].text,
            "mount h ~/h: ~ stands for the home directory, and HOME is not set; the line is left "
            "out");
  // A long line is cut short in its warning.
  const std::string long_path(500, 'p');
  // The extra word x is what makes this line a kExtraWords warning; with the long path alone it
  // would be mounted and there would be no text to shorten.
  const DosboxConfig long_line =
      ParseDosboxConfig("[autoexec]\nmount c /" + long_path + " x\n", kConfPath, kPosix);
  ASSERT_EQ(long_line.warnings.size(), 1u);
  // The path alone has 501 characters, so a text below 300 must have been cut. The limit is loose
  // on purpose of the check: the exact length of the cut is not part of it.
  EXPECT_LT(long_line.warnings[0].text.size(), 300u);
  // The dots stand directly before the reason: the cut falls in the quoted line, and what is wrong
  // with it is still said in full.
  EXPECT_NE(long_line.warnings[0].text.find("...: more than one directory"), std::string::npos)
      << long_line.warnings[0].text;
}

// The reasons go from the widest to the narrowest: no section, no mount line in it, then mount
// lines without a result. An imgmount is not a mount line for this purpose, and a mount in [sdl]
// does not count as one in [autoexec]. When mount lines exist, the text tells mounts that were
// undone from mounts that were refused with a warning.
TEST(DosboxConfigTest, SaysWhyNothingIsMounted) {
  const struct {
    std::string text;
    const char* said;
  } cases[] = {
      {"", "has no [autoexec] section"},
      {"[sdl]\nfullscreen=false\nmount c /srv/c\n", "has no [autoexec] section"},
      {kStockHead + "c:\nwildcat.exe\n", "has no mount line in its [autoexec] section (line 17)"},
      {"[autoexec]\nimgmount d cd.iso\n", "has no mount line in its [autoexec] section (line 1)"},
      {"[autoexec]\nmount c /srv/c\nmount -u c\n",
       "mounts no drive in its [autoexec] section (line 1): each mount is undone by mount -u"},
      {"[autoexec]\nmount cc /srv/c\n",
       "mounts no drive in its [autoexec] section (line 1): see the warnings about its mount "
       "lines"},
      {"[autoexec]\nmount c /srv/c\n", ""},
  };
  for (const auto& c : cases) {
    const DosboxConfig config = ParseDosboxConfig(c.text, kConfPath, kPosix);
    EXPECT_EQ(config.NothingMountedText(), c.said) << c.text;
    // MountsAny and the text must agree: the text is empty exactly when some drive is mounted.
    EXPECT_EQ(config.MountsAny(), std::string(c.said).empty()) << c.text;
  }
}

// Reading the file.

const std::string kSmallConf = "[autoexec]\nmount c /srv/c\n";

TEST(DosboxConfigReadTest, ReadsTheFileThroughTheFileLayer) {
  MemoryFs fs;
  ASSERT_TRUE(
      fs.AddFile("/home/sysop/dosbox/dosbox.conf", kStockHead + "mount c drives/c\nmount d ~/d\n"));
  // The file is named relative to this directory, and its drives stay relative in the same way:
  // "dosbox/drives/c", not "/home/sysop/dosbox/drives/c".
  ASSERT_TRUE(fs.SetCurrentDirectory("/home/sysop"));
  // Starts with an old error in it, to show that a successful read clears both fields.
  DosboxReadError error{5, "stale"};
  const std::optional<DosboxConfig> config =
      ReadDosboxConfig(fs, "dosbox/dosbox.conf", kPosix, error);
  ASSERT_TRUE(config);
  EXPECT_EQ(error.host_errno, 0);
  EXPECT_EQ(error.text, "");
  ASSERT_TRUE(config->Drive(3));
  EXPECT_EQ(config->Drive(3)->host_path, "dosbox/drives/c");
  ASSERT_TRUE(config->Drive(4));
  EXPECT_EQ(config->Drive(4)->host_path, "/home/sysop/d");
  // The reader must close its descriptor after a success too.
  EXPECT_EQ(fs.OpenCount(), 0u);

  // Longer than one read of the file layer, and exactly as long as is taken.
  std::string longest = kSmallConf;
  // The mount appended next is 16 bytes long with its two line ends, so the total is exactly the
  // limit. kSmallConf ends with a line end, so the padding is a line of its own, which starts with
  // "#" and is skipped as a comment.
  longest.resize(kDosboxConfigMaxBytes - 16, '#');
  longest += "\nmount d /srv/d\n";
  ASSERT_EQ(longest.size(), kDosboxConfigMaxBytes);
  ASSERT_TRUE(fs.AddFile("/longest.conf", longest));
  // The limit itself is still accepted. The mount of D: is at the very end, so a read that stopped
  // early would lose it.
  const std::optional<DosboxConfig> read = ReadDosboxConfig(fs, "/longest.conf", kPosix, error);
  ASSERT_TRUE(read) << error.text;
  ASSERT_TRUE(read->Drive(4));
  EXPECT_EQ(read->Drive(4)->line, 4);
}

// A file whose status tells a size other than what its reads give, as one
// that grows while it is read.
class GrowingFs final : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  // Passes the call on, then replaces the size with 10, whatever the file holds. A check of the
  // status alone would let the huge file through, so the reader has to apply its limit to the
  // bytes it gets as well.
  int StatusOf(int fd, HostEntryStatus& status) override {
    const int result = HostFsWrapper::StatusOf(fd, status);
    status.size = 10;
    return result;
  }
};

TEST(DosboxConfigReadTest, RefusesWhatIsNoConfigurationFileWithTheReason) {
  MemoryFs memory;
  ASSERT_TRUE(memory.AddFile("/dosbox.conf", kSmallConf));
  ASSERT_TRUE(memory.AddDirectory("/dosbox"));
  // Over the limit by the length of kSmallConf, 26 bytes. It begins with a valid mount, so reading
  // only its start would wrongly succeed.
  ASSERT_TRUE(memory.AddFile("/huge.conf", kSmallConf + std::string(kDosboxConfigMaxBytes, '#')));
  FaultyFs faulty(memory);
  // The hook returns a negative errno to make a call fail and 0 to let it through to `memory`; the
  // table below has the positive numbers that DosboxReadError reports.
  faulty.FailWhen([](const CallRecord& call) {
    if (call.path == "/locked.conf" && call.call == HostCall::kOpen) return -EACCES;
    // The first read, at offset 0, succeeds and a later one fails. The bytes already read hold a
    // complete mount line, but they must not be parsed as if they were the whole file.
    if (call.path == "/dosbox.conf" && call.call == HostCall::kRead && call.offset > 0) {
      return -EIO;
    }
    return 0;
  });
  GrowingFs growing(memory);
  const std::string too_large =
      "is larger than " + std::to_string(kDosboxConfigMaxBytes) + " bytes";
  const struct {
    const char* name;
    HostFs& fs;
    const char* path;
    // 0 for the files that are too large: the host reported no failure there, and the reason is
    // the reader's own.
    int host_errno;
    std::string text;
  } cases[] = {
      {"missing", memory, "/none.conf", ENOENT, HostErrorText(ENOENT)},
      {"below a file", memory, "/dosbox.conf/x", ENOTDIR, HostErrorText(ENOTDIR)},
      {"a directory", memory, "/dosbox", EISDIR, HostErrorText(EISDIR)},
      {"unreadable", faulty, "/locked.conf", EACCES, HostErrorText(EACCES)},
      {"a read that fails", faulty, "/dosbox.conf", EIO, HostErrorText(EIO)},
      {"too large", memory, "/huge.conf", 0, too_large},
      {"grown too large while read", growing, "/huge.conf", 0, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so that a reason left by the case before cannot pass for this one.
    DosboxReadError error;
    EXPECT_FALSE(ReadDosboxConfig(c.fs, c.path, kPosix, error));
    EXPECT_EQ(error.host_errno, c.host_errno);
    EXPECT_EQ(error.text, c.text);
    // Guards the comparison above, which would also hold if HostErrorText and the reader both gave
    // an empty text.
    EXPECT_FALSE(error.text.empty());
    // `faulty` and `growing` both wrap `memory`, so its count covers their files too.
    EXPECT_EQ(memory.OpenCount(), 0u) << "the file is closed again";
  }
}

#ifndef _WIN32
// Opening a FIFO for reading normally blocks until a writer comes, and none does here: a plain
// open would hang the test instead of failing it.
TEST(DosboxConfigReadTest, DoesNotWaitOnAFifo) {
  TempTree tree;
  tree.MakeFifo("dosbox.conf");
  PosixHostFs fs;
  DosboxReadError error;
  EXPECT_FALSE(ReadDosboxConfig(fs, tree.Path("dosbox.conf"), kPosix, error));
  // Not a failure of the host, so there is no number, only the text.
  EXPECT_EQ(error.host_errno, 0);
  EXPECT_EQ(error.text, "is not a regular file (a FIFO)");
}
#endif

TEST(DosboxConfigReadTest, ReadsAFileOnTheHostAndRefusesADirectory) {
  TempTree tree;
  // With CR LF line ends a CR that was not dropped would become part of the unquoted path c, and
  // the comparison below would fail.
  tree.WriteFile("dosbox/dosbox.conf", "[autoexec]\r\nmount c c\r\nmount d \"bbs files\"\r\n");
  NativeHostFs fs;
  // The style comes from the host the test runs on, because tree.Path gives paths in that host's
  // spelling.
  const DosboxConfigOptions options{"/home/sysop", NativeHostLayout().style};
  DosboxReadError error;
  const std::optional<DosboxConfig> config =
      ReadDosboxConfig(fs, tree.Path("dosbox/dosbox.conf"), options, error);
  ASSERT_TRUE(config) << error.text;
  ASSERT_TRUE(config->Drive(3));
  EXPECT_EQ(config->Drive(3)->host_path, tree.Path("dosbox/c"));
  ASSERT_TRUE(config->Drive(4));
  EXPECT_EQ(config->Drive(4)->host_path, tree.Path("dosbox/bbs files"));

  EXPECT_FALSE(ReadDosboxConfig(fs, tree.Path("dosbox"), options, error));
  // Only asks for some reason, since hosts differ in the error they give for reading a directory;
  // the next check ties the text to whatever number came.
  EXPECT_NE(error.host_errno, 0) << "the host's own reason";
  EXPECT_EQ(error.text, HostErrorText(error.host_errno));
  EXPECT_FALSE(ReadDosboxConfig(fs, tree.Path("none.conf"), options, error));
  // Asks by meaning and not for ENOENT, because the number may be a marked Windows code.
  EXPECT_TRUE(HostErrorMeansNotFound(error.host_errno)) << error.text;
}

}  // namespace
}  // namespace twinscan
