#include "dos/drive_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "dos/dos_testing.h"

namespace twinscan {
namespace {

// The DOS text of an absolute host path on the host-root drive.
std::string DosTextOf(const std::string& host_path) {
  // The leading slash goes because the map gives current directories without a drive or a leading
  // backslash: /tmp/bbs becomes TMP\BBS.
  std::string text = host_path.substr(1);
  std::replace(text.begin(), text.end(), '/', '\\');
  // Only a to z change, by 32, as from a (97) to A (65); other bytes stay as they are, whatever
  // the locale.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

TEST(DriveMapTest, WithoutMappingsTheHostRootIsDriveC) {
  TempTree tree;
  tree.MakeDir("bbs/data");
  const DriveMap map = DriveMap::FromEnvironment(Env({}), tree.Path("bbs/data"));
  // Drives count from 1 for A:, so 3 is C: and 4 is D:.
  EXPECT_EQ(map.CurrentDrive(), 3);
  EXPECT_EQ(map.DriveRoot(3), "/");
  EXPECT_EQ(map.DriveRoot(4), std::nullopt);
  EXPECT_EQ(map.CurrentDosDirectory(3), DosTextOf(tree.Path("bbs/data")));
  EXPECT_EQ(map.CurrentHostDirectory(3), tree.Path("bbs/data"));
}

TEST(DriveMapTest, TheHostRootTakesTheFirstFreeLetterFromC) {
  TempTree tree;
  tree.MakeDir("c");
  tree.MakeDir("d");
  tree.MakeDir("elsewhere");
  const DriveMap one = DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree.Path("c")}}),
                                                 tree.Path("elsewhere"));
  EXPECT_EQ(one.CurrentDrive(), 4);
  EXPECT_EQ(one.DriveRoot(4), "/");
  EXPECT_EQ(one.DriveRoot(3), tree.Path("c"));

  // With C: and D: both taken and the current directory below neither, the host root moves on to
  // E:, which is 5.
  const DriveMap two = DriveMap::FromEnvironment(
      Env({{"TWINSCAN_DRIVE_C", tree.Path("c")}, {"TWINSCAN_DRIVE_D", tree.Path("d")}}),
      tree.Path("elsewhere"));
  EXPECT_EQ(two.CurrentDrive(), 5);
  EXPECT_EQ(two.CurrentDosDirectory(5), DosTextOf(tree.Path("elsewhere")));
}

TEST(DriveMapTest, TheHostRootStandingInIsNamedWithItsReason) {
  TempTree tree;
  tree.MakeDir("c");
  tree.MakeDir("elsewhere");
  static const struct {
    bool map_c;
    const char* cwd;
    int stand_in;
    const char* text;
  } cases[] = {
      {false, "elsewhere", 3,
       "C: was the host root /, as no TWINSCAN_DRIVE_x setting holds the current directory"},
      {true, "elsewhere", 4,
       "D: was the host root /, as no TWINSCAN_DRIVE_x setting holds the current directory"},
      {true, "c", 0, ""},  // the current directory is on C:, no stand-in
  };
  for (const auto& c : cases) {
    // Both arms spell out the map type because a bare braced list cannot be an operand of the
    // conditional operator.
    const DriveMap map = DriveMap::FromEnvironment(
        Env(c.map_c ? std::map<std::string, std::string>{{"TWINSCAN_DRIVE_C", tree.Path("c")}}
                    : std::map<std::string, std::string>{}),
        tree.Path(c.cwd));
    EXPECT_EQ(map.RootStandIn(), c.stand_in) << c.cwd;
    EXPECT_EQ(map.RootStandInText(), c.text) << c.cwd;
  }
}

TEST(DriveMapTest, AnUnmappedDriveIsNamedWithTheSettingThatMapsIt) {
  EXPECT_EQ(DriveMap::SettingName(1), "TWINSCAN_DRIVE_A");
  EXPECT_EQ(DriveMap::SettingName(26), "TWINSCAN_DRIVE_Z");
  // The letter is worked out from the number: 4 is three past A, hence D in both the drive and the
  // setting name. Numbers outside 1 to 26 have no letter and get the short text instead.
  EXPECT_EQ(DriveMap::UnmappedDriveText(4),
            "drive D: is not mapped; set TWINSCAN_DRIVE_D to the host directory that stands for "
            "D:\\");
  EXPECT_EQ(DriveMap::UnmappedDriveText(0), "no such drive") << "not a letter at all";
  EXPECT_EQ(DriveMap::UnmappedDriveText(27), "no such drive");
}

TEST(DriveMapTest, TheCurrentDriveIsTheLongestRootHoldingTheDirectory) {
  TempTree tree;
  tree.MakeDir("bbs/data");
  tree.MakeDir("bb");
  const DriveMap map = DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_D", tree.root()},
                                                      {"TWINSCAN_DRIVE_E", tree.Path("bbs")},
                                                      {"TWINSCAN_DRIVE_F", tree.Path("bb")}}),
                                                 tree.Path("bbs/data"));
  // D: and E: both hold bbs/data, and E: wins because its root reaches further down. What is left
  // below that root, data, becomes the current directory in upper case.
  EXPECT_EQ(map.CurrentDrive(), 5);
  EXPECT_EQ(map.CurrentDosDirectory(5), "DATA");
  EXPECT_EQ(map.CurrentDosDirectory(4), "") << "only the current drive starts below its root";
  EXPECT_EQ(map.DriveRoot(3), std::nullopt) << "the host root is no drive while one holds the cwd";

  // /x/bb is no prefix of /x/bbs: roots end on a component boundary.
  const DriveMap boundary = DriveMap::FromEnvironment(
      Env({{"TWINSCAN_DRIVE_D", tree.root()}, {"TWINSCAN_DRIVE_F", tree.Path("bb")}}),
      tree.Path("bbs"));
  EXPECT_EQ(boundary.CurrentDrive(), 4);
  EXPECT_EQ(boundary.CurrentDosDirectory(4), "BBS");
}

TEST(DriveMapTest, DriveRootsAreNormalised) {
  TempTree tree;
  tree.MakeDir("real/data");
  std::filesystem::create_directory_symlink(tree.Path("real"), tree.Path("link"));
  // The settings cover a link with a trailing slash, a relative path, a directory that does not
  // exist and an empty value. The missing one is still mapped, with x/.. removed, so a root need
  // not exist when the map is built.
  const DriveMap map =
      DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_D", tree.Path("link/")},
                                     {"TWINSCAN_DRIVE_E", "real/./data/"},
                                     {"TWINSCAN_DRIVE_G", tree.Path("missing/x/../y/")},
                                     {"TWINSCAN_DRIVE_H", ""}}),
                                tree.root());
  EXPECT_EQ(map.DriveRoot(4), tree.Path("real"));
  EXPECT_EQ(map.DriveRoot(5), tree.Path("real/data")) << "relative to the host cwd";
  EXPECT_EQ(map.DriveRoot(7), tree.Path("missing/y"));
  EXPECT_EQ(map.DriveRoot(8), std::nullopt) << "an empty value maps nothing";
}

// Sets up two drives where one lies inside the other: C: is the whole tree and D: is its directory
// d. The run starts in bbs, so relative names are looked up there. Each test gets its own fixture,
// so a changed directory or drive does not reach the next test.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.WriteFile("top.txt", "t");
    tree_.WriteFile("bbs/makewild.dat", "m");
    tree_.WriteFile("bbs/data/ALLFILES.DAT", "a");
    // Data stands beside data as a directory of its own, which needs a host file system that tells
    // case apart.
    tree_.WriteFile("bbs/Data/other.txt", "o");
    tree_.WriteFile("d/X.TXT", "x");
    // The map is built here, after the files, because its roots depend on where the tree was put.
    map_ = DriveMap::FromEnvironment(
        Env({{"TWINSCAN_DRIVE_C", tree_.root()}, {"TWINSCAN_DRIVE_D", tree_.Path("d")}}),
        tree_.Path("bbs"));
  }

  TempTree tree_;
  PosixHostFs fs_;
  DriveMap map_;
};

TEST_F(ResolveTest, FindsDosPathsOnTheHost) {
  // Surplus .. components stop at the drive's root: from bbs, the first of the six leads to the
  // top of the tree and the rest stay there. The same holds for D:, so d:\..\X.TXT remains in d.
  // For DATA neither spelling is exact, and D (68) sorts before d (100), so Data is found.
  static const struct {
    const char* dos_path;
    const char* host_path;  // below the tree
    bool is_directory;
  } cases[] = {
      {"MAKEWILD.DAT", "bbs/makewild.dat", false},
      {"c:\\BBS\\MakeWild.Dat", "bbs/makewild.dat", false},
      {"C:/bbs/makewild.dat", "bbs/makewild.dat", false},
      {"\\BBS\\.\\MAKEWILD.DAT", "bbs/makewild.dat", false},
      {"C:\\bbs\\\\makewild.dat", "bbs/makewild.dat", false},
      {"data", "bbs/data", true},  // the exact name before any other spelling
      {"DATA", "bbs/Data", true},  // of two spellings the byte-wise smaller
      {"data\\allfiles.dat", "bbs/data/ALLFILES.DAT", false},
      {"..\\TOP.TXT", "top.txt", false},
      {"..\\..\\..\\..\\..\\..\\TOP.TXT", "top.txt", false},
      {"C:\\..\\BBS\\..\\..\\top.txt", "top.txt", false},
      {"C:", "bbs", true},
      {"C:\\", "", true},
      {"", "bbs", true},
      {"..", "", true},
      {"D:x.txt", "d/X.TXT", false},
      {"d:\\..\\X.TXT", "d/X.TXT", false},
  };
  for (const auto& c : cases) {
    const DriveMap::Resolved got = map_.Resolve(fs_, c.dos_path);
    EXPECT_EQ(got.error, 0) << c.dos_path;
    EXPECT_EQ(got.host_path, tree_.Path(c.host_path)) << c.dos_path;
    EXPECT_EQ(got.is_directory, c.is_directory) << c.dos_path;
  }
  // Text after a NUL is not part of the name.
  EXPECT_EQ(map_.Resolve(fs_, std::string("MAKEWILD.DAT\0.BAK", 17)).host_path,
            tree_.Path("bbs/makewild.dat"));
}

TEST_F(ResolveTest, ReportsWhatIsMissing) {
  // Error 2 means that only the last name is missing, 3 that something on the way is missing or is
  // a file, and 15 that the drive is not mapped or is not a letter. The lookup does not go back to
  // try another spelling: DATA settles on Data, although the file is in data. A .. does not cancel
  // a file before it either, so MAKEWILD.DAT\..\TOP.TXT fails. The host path keeps the spellings
  // found and adds the rest as asked.
  static const struct {
    const char* dos_path;
    int error;
    const char* host_path;  // below the tree; nullptr: not checked
  } cases[] = {
      {"NOPE.DAT", 2, "bbs/NOPE.DAT"},
      {"DATA\\ALLFILES.DAT", 2, "bbs/Data/ALLFILES.DAT"},  // the chosen spelling lacks it
      {"NOPE\\X.DAT", 3, "bbs/NOPE/X.DAT"},
      {"MAKEWILD.DAT\\X", 3, "bbs/makewild.dat/X"},
      {"MAKEWILD.DAT\\..\\TOP.TXT", 3, nullptr},
      {"Q:\\X", 15, nullptr},
      {"1:\\X", 15, nullptr},
      {"E:", 15, nullptr},
  };
  for (const auto& c : cases) {
    const DriveMap::Resolved got = map_.Resolve(fs_, c.dos_path);
    EXPECT_EQ(got.error, c.error) << c.dos_path;
    if (c.host_path != nullptr) {
      EXPECT_EQ(got.host_path, tree_.Path(c.host_path)) << c.dos_path;
    }
  }
}

TEST_F(ResolveTest, ChangesDirectoryAndDrive) {
  // The map remembers which host directory was chosen, Data, although the DOS text reads BBS\DATA;
  // the lookup of OTHER.TXT depends on that.
  EXPECT_EQ(map_.ChangeDirectory(fs_, "DATA"), 0);
  EXPECT_EQ(map_.CurrentDosDirectory(3), "BBS\\DATA");
  EXPECT_EQ(map_.Resolve(fs_, "OTHER.TXT").host_path, tree_.Path("bbs/Data/other.txt"));
  // A missing target gives 3 here, where Resolve gives 2 for a missing last name. A failed change
  // leaves the current directory as it was, even when the drive is wrong.
  EXPECT_EQ(map_.ChangeDirectory(fs_, "\\NOPE"), 3);
  EXPECT_EQ(map_.ChangeDirectory(fs_, "OTHER.TXT"), 3) << "a file is no directory";
  EXPECT_EQ(map_.ChangeDirectory(fs_, "Q:\\"), 15);
  EXPECT_EQ(map_.CurrentDosDirectory(3), "BBS\\DATA");

  // Drive 17 is Q:, which is not mapped, so the call returns false and C: stays current.
  EXPECT_FALSE(map_.SetCurrentDrive(17));
  EXPECT_TRUE(map_.SetCurrentDrive(4));
  EXPECT_EQ(map_.Resolve(fs_, "X.TXT").host_path, tree_.Path("d/X.TXT"));
  EXPECT_EQ(map_.Resolve(fs_, "C:OTHER.TXT").host_path, tree_.Path("bbs/Data/other.txt"))
      << "each drive keeps its own current directory";
}

TEST_F(ResolveTest, GivesTheDosFormOfHostDirectories) {
  // The case of the host name is lost here: bbs/Data has the same DOS form.
  EXPECT_EQ(map_.ToDos(tree_.Path("bbs/data")), "C:\\BBS\\DATA");
  EXPECT_EQ(map_.ToDos(tree_.root()), "C:\\");
  EXPECT_EQ(map_.ToDos(tree_.Path("d")), "D:\\") << "the longer root wins";
  EXPECT_EQ(map_.ToDos("data"), "C:\\BBS\\DATA") << "relative to the host cwd";
  EXPECT_EQ(map_.ToDos("../bbs/./data/"), "C:\\BBS\\DATA");
  EXPECT_EQ(map_.ToDos("/"), std::nullopt) << "no drive holds the host root";
}

TEST(DriveMapTest, ALinkOnADriveIsNamedThroughThatDrive) {
  TempTree tree;
  tree.MakeDir("c/real");
  tree.MakeDir("shared");
  std::filesystem::create_directory_symlink(tree.Path("shared"), tree.Path("c/BBS"));
  std::filesystem::create_directory_symlink(tree.Path("c/real"), tree.Path("c/ALIAS"));
  std::filesystem::create_directory_symlink(tree.Path("c/real"), tree.Path("outside"));
  const DriveMap map =
      DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree.Path("c")}}), tree.Path("c"));
  // The path as written is tried first, and only when no drive holds it does the link's target
  // count. So c/ALIAS keeps its own name, while outside becomes C:\REAL. The directory shared
  // stays without a drive although C:\BBS leads to it, as links are not searched backwards.
  static const struct {
    const char* host_dir;  // below the tree
    const char* dos;       // nullptr: on no drive
  } cases[] = {
      {"c/BBS", "C:\\BBS"},  // leads off the drive, but C:\BBS reaches it
      {"c/BBS/", "C:\\BBS"},
      {"c/ALIAS", "C:\\ALIAS"},  // as written, not as the link's target
      {"c/real/../BBS", "C:\\BBS"},
      {"outside", "C:\\REAL"},  // on no drive as written: where the link leads
      {"shared", nullptr},
  };
  PosixHostFs fs;
  for (const auto& c : cases) {
    const std::optional<std::string> dos = map.ToDos(tree.Path(c.host_dir));
    if (c.dos == nullptr) {
      EXPECT_EQ(dos, std::nullopt) << c.host_dir;
      continue;
    }
    EXPECT_EQ(dos, std::optional<std::string>(c.dos)) << c.host_dir;
    // A failed EXPECT_EQ does not end the test, so an empty result has to be skipped before it is
    // dereferenced.
    if (!dos) continue;
    // The DOS form must lead back to a directory through Resolve, which follows the link even when
    // it leaves the drive.
    const DriveMap::Resolved back = map.Resolve(fs, *dos);
    EXPECT_EQ(back.error, 0) << c.host_dir;
    EXPECT_TRUE(back.is_directory) << c.host_dir;
  }
}

}  // namespace
}  // namespace twinscan
