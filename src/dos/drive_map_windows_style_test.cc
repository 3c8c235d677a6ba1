// The drive map and the services on a host with Windows paths, worked out
// as text on any host: the file system is a MemoryFs reached through a
// double that takes Windows paths (so names are case-sensitive here, as on
// a Windows directory that is set so).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "dos/dos_services.h"
#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "hostfs/host_path.h"
#include "hostfs/memory_fs.h"

namespace twinscan {
namespace {

const HostPaths kWindows(HostPathStyle::kWindows);

constexpr std::uint32_t Drives(std::initializer_list<char> letters) {
  std::uint32_t bits = 0;
  for (const char letter : letters) bits |= 1u << (letter - 'A');
  return bits;
}

HostLayout WindowsHost(std::uint32_t drives) { return HostLayout{HostPathStyle::kWindows, drives}; }

TEST(WindowsHostPathsTest, TidiesDrivesSharesAndRootedPaths) {
  static const struct {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"C:\\BBS\\", "D:\\X", "C:\\BBS"},
      {"c:/bbs//./data/..", "D:\\X", "C:\\bbs"},  // the letter upper case, the rest as written
      {"C:\\..\\..\\BBS", "D:\\X", "C:\\BBS"},    // never above the drive's root
      {"C:\\", "D:\\X", "C:\\"},
      {"C:", "D:\\X", "C:\\"},
      {"C:BBS", "D:\\X", "C:\\BBS"},
      {"\\BBS", "D:\\X", "D:\\BBS"},  // rooted on the drive of the base
      {"BBS\\DATA", "D:\\X", "D:\\X\\BBS\\DATA"},
      {"..\\Y", "D:\\X", "D:\\Y"},
      {"", "D:\\X", "D:\\X"},
      {"\\\\srv\\share\\bbs\\..\\..", "C:\\", "\\\\srv\\share"},
      {"//srv/share/bbs", "C:\\", "\\\\srv\\share\\bbs"},
      {"x", "\\\\srv\\share\\bbs", "\\\\srv\\share\\bbs\\x"},
      {"\\x", "\\\\srv\\share\\bbs", "\\\\srv\\share\\x"},
      {"\\\\?\\C:\\Long\\Way", "D:\\", "C:\\Long\\Way"},
      {"\\\\?\\UNC\\srv\\share\\x", "D:\\", "\\\\srv\\share\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kWindows.Normalise(c.path, c.base), c.expected) << c.path << " against " << c.base;
  }
  EXPECT_EQ(kWindows.RootOf("C:\\BBS\\DATA"), "C:\\");
  EXPECT_EQ(kWindows.RootOf("\\\\srv\\share\\bbs"), "\\\\srv\\share");
  EXPECT_EQ(kWindows.Components("C:\\BBS\\DATA"), (std::vector<std::string>{"BBS", "DATA"}));
  EXPECT_EQ(kWindows.Join("C:\\", {"BBS", "DATA"}), "C:\\BBS\\DATA");
  EXPECT_EQ(kWindows.Join("\\\\srv\\share", {"bbs"}), "\\\\srv\\share\\bbs");
  EXPECT_EQ(kWindows.ListSeparator(), ';');
  EXPECT_TRUE(kWindows.IsSeparator('\\'));
  EXPECT_FALSE(HostPaths(HostPathStyle::kPosix).IsSeparator('\\'));
}

// "C:NAME" is below the current folder of C:, as the command prompt has it:
// the base when that is on C:, else the folder the host keeps for the
// drive, else the drive's root.
std::string DriveFolderForTest(char letter) {
  if (letter == 'D') return "D:\\WORK\\DUPES";
  if (letter == 'E') return "";               // the host cannot tell
  if (letter == 'F') return "G:\\ELSEWHERE";  // not on the drive asked for
  return std::string(1, letter) + ":\\";
}

TEST(WindowsHostPathsTest, APathOnADriveWithoutItsRootIsBelowThatDrivesCurrentFolder) {
  const HostPaths with_folders(HostPathStyle::kWindows, DriveFolderForTest);
  static const struct {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"C:DUPES.RPT", "C:\\WILDCAT", "C:\\WILDCAT\\DUPES.RPT"},
      {"c:..\\OUT\\D.RPT", "C:\\BBS\\WILDCAT", "C:\\BBS\\OUT\\D.RPT"},
      {"C:", "C:\\WILDCAT", "C:\\WILDCAT"},
      {"C:\\DUPES.RPT", "C:\\WILDCAT", "C:\\DUPES.RPT"},  // rooted: not below the folder
      {"D:D.RPT", "C:\\WILDCAT", "D:\\WORK\\DUPES\\D.RPT"},
      {"E:D.RPT", "C:\\WILDCAT", "E:\\D.RPT"},
      {"F:D.RPT", "C:\\WILDCAT", "F:\\D.RPT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_folders.Normalise(c.path, c.base), c.expected)
        << c.path << " against " << c.base;
  }
  // Without the host's folders another drive's relative path is at its root.
  EXPECT_EQ(kWindows.Normalise("D:D.RPT", "C:\\WILDCAT"), "D:\\D.RPT");
  EXPECT_EQ(kWindows.Normalise("C:D.RPT", "C:\\WILDCAT"), "C:\\WILDCAT\\D.RPT");
}

TEST(WindowsHostPathsTest, ARootHoldsPathsIgnoringCaseOnAComponentBoundary) {
  static const struct {
    const char* root;
    const char* path;
    bool held;
    std::vector<std::string> below;
  } cases[] = {
      {"C:\\", "C:\\BBS\\DATA", true, {"BBS", "DATA"}},
      {"C:\\", "C:\\", true, {}},
      {"C:\\", "D:\\BBS", false, {}},
      {"C:\\DOSBox\\c", "c:\\dosbox\\C\\WILDCAT", true, {"WILDCAT"}},
      {"C:\\DOSBox\\c", "C:\\DOSBox\\c", true, {}},
      {"C:\\DOSBox\\c", "C:\\DOSBox\\cd", false, {}},
      {"C:\\DOSBox\\c", "C:\\DOSBox", false, {}},
      {"\\\\srv\\share", "\\\\SRV\\Share\\bbs", true, {"bbs"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> below = {"left over"};
    EXPECT_EQ(kWindows.Below(c.root, c.path, below), c.held) << c.root << " / " << c.path;
    if (c.held) {
      EXPECT_EQ(below, c.below) << c.root << " / " << c.path;
    }
  }
}

TEST(WindowsDriveMapTest, EachDriveLetterIsTheHostsOwnUnlessMapped) {
  const DriveMap plain =
      DriveMap::FromEnvironment(Env({}), "C:\\WILDCAT", WindowsHost(Drives({'C', 'D'})));
  EXPECT_EQ(plain.CurrentDrive(), 3);
  EXPECT_EQ(plain.DriveRoot(3), "C:\\");
  EXPECT_EQ(plain.DriveRoot(4), "D:\\");
  EXPECT_EQ(plain.DriveRoot(5), std::nullopt) << "a letter the host lacks is no drive";
  // ... and the line says so, rather than only that it is not mapped.
  EXPECT_EQ(plain.UnmappedText(5),
            "this host has no drive E: and no setting maps it; set TWINSCAN_DRIVE_E to the "
            "folder that stands for E:\\");
  EXPECT_EQ(plain.CurrentDosDirectory(3), "WILDCAT");
  EXPECT_EQ(plain.CurrentHostDirectory(3), "C:\\WILDCAT");
  EXPECT_EQ(plain.CurrentHostDirectory(4), "D:\\");

  // A DOSBox folder as drive C:, found from the cwd's spelling in any case.
  const DriveMap dosbox = DriveMap::FromEnvironment(
      Env({{"TWINSCAN_DRIVE_C", "C:\\Users\\sysop\\DOSBox\\c\\"}, {"TWINSCAN_DRIVE_E", "d:/bbs"}}),
      "c:\\users\\sysop\\dosbox\\c\\WildCat", WindowsHost(Drives({'C', 'D'})));
  EXPECT_EQ(dosbox.CurrentDrive(), 3);
  EXPECT_EQ(dosbox.DriveRoot(3), "C:\\Users\\sysop\\DOSBox\\c");
  EXPECT_EQ(dosbox.DriveRoot(5), "D:\\bbs");
  EXPECT_EQ(dosbox.CurrentDosDirectory(3), "WILDCAT");
  EXPECT_EQ(dosbox.ToDos("D:\\BBS\\FILES"), "E:\\FILES") << "the longer root wins";
  EXPECT_EQ(dosbox.ToDos("D:\\TOOLS"), "D:\\TOOLS");
  EXPECT_EQ(dosbox.ToDos("..\\Bin"), "C:\\BIN") << "relative to the host cwd";
  EXPECT_EQ(dosbox.ToDos("F:\\X"), std::nullopt);
}

TEST(WindowsDriveMapTest, AShareTheRunStartsOnTakesTheFirstFreeLetter) {
  const DriveMap map = DriveMap::FromEnvironment(Env({}), "\\\\srv\\bbs\\WILDCAT",
                                                 WindowsHost(Drives({'A', 'C', 'D'})));
  EXPECT_EQ(map.CurrentDrive(), 5);
  EXPECT_EQ(map.DriveRoot(5), "\\\\srv\\bbs");
  EXPECT_EQ(map.CurrentDosDirectory(5), "WILDCAT");
  EXPECT_EQ(map.CurrentHostDirectory(5), "\\\\srv\\bbs\\WILDCAT");
}

TEST(WindowsDriveMapTest, LooksUpDosPathsAndFindsTheSetupAlongASemicolonPath) {
  WindowsPathFs fs;
  fs.AddFile("C:\\DOSBox\\c\\wildcat\\allfiles.dat", "a");
  fs.AddFile("C:\\DOSBox\\c\\bbs\\MAKEWILD.DAT", "m");
  fs.AddDirectory("C:\\DOSBox\\c\\work");
  DriveMap map = DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "C:\\DOSBox\\c"}}),
                                           "C:\\DOSBox\\c\\work", WindowsHost(Drives({'C'})));
  const DriveMap::Resolved found = map.Resolve(fs, "C:\\WILDCAT\\ALLFILES.DAT");
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.host_path, "C:\\DOSBox\\c\\wildcat\\allfiles.dat");
  const DriveMap::Resolved missing = map.Resolve(fs, "C:\\WILDCAT\\NONE\\X.DAT");
  EXPECT_EQ(missing.error, 3);
  EXPECT_EQ(missing.host_path, "C:\\DOSBox\\c\\wildcat\\NONE\\X.DAT");

  // ';' separates the elements; ':' belongs to the drive, and a trailing
  // separator stays one in the DOS form.
  DosServices dos(fs, map, "Z:\\nowhere;;C:\\Windows;C:/DOSBox/c/bbs/");
  std::string text(40, ' ');
  ASSERT_EQ(dos.FindOnPath("MAKEWILD.DAT", 0, text), 0) << dos.LastFailure();
  EXPECT_EQ(text.substr(0, text.find('\0')), "C:\\BBS\\");
  std::uint16_t handle = 0;
  ASSERT_EQ(dos.OpenFile(0, "C:\\BBS\\MAKEWILD.DAT", 64, 0, handle), 0) << dos.LastFailure();
  std::uint8_t byte = 0;
  std::uint16_t count = 1;
  EXPECT_EQ(dos.TransferBlock(handle, 0, 0, &byte, count), 0);
  EXPECT_EQ(byte, 'm');
  EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 0);
  EXPECT_EQ(fs.OpenCount(), 0u);
}

}  // namespace
}  // namespace twinscan
