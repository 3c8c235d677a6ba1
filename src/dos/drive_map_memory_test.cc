// The drive map over the in-memory file system, and host path text: what
// needs no host of its own runs on every host.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "hostfs/host_path.h"
#include "hostfs/memory_fs.h"

namespace twinscan {
namespace {

// Each case is worked out as text alone. In "/a/../../b" the first ".." takes off "a" and the
// second finds nothing left to take, so the result stays at "/b"; an empty path gives the base
// itself.
TEST(HostPathTest, TidiesWithoutAskingTheFileSystem) {
  static const struct {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"/a/b/", "/", "/a/b"},    {"/a//b/./c", "/", "/a/b/c"},
      {"/a/../../b", "/", "/b"}, {"x/y", "/base", "/base/x/y"},
      {"", "/base", "/base"},    {"/", "/base", "/"},
      {"..", "/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormaliseHostPath(c.path, c.base), c.expected) << c.path << " against " << c.base;
  }
}

TEST(DriveMapMemoryTest, LooksUpInAnyHostFs) {
  MemoryFs fs;
  fs.AddFile("/srv/bbs/WC/MakeWild.Dat", "m");
  fs.AddFile("/srv/bbs/wc/makewild.dat", "n");
  const DriveMap map =
      DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/srv/bbs"}}), "/srv/bbs/wc");
  // The map keeps the host name "wc" and makes it upper case only for the DOS text, so this form
  // fits both directories and cannot tell them apart.
  EXPECT_EQ(map.CurrentDosDirectory(3), "WC");
  EXPECT_EQ(map.Resolve(fs, "MAKEWILD.DAT").host_path, "/srv/bbs/wc/makewild.dat");
  EXPECT_EQ(map.Resolve(fs, "\\Wc\\MAKEWILD.DAT").host_path, "/srv/bbs/wc/makewild.dat")
      << "the current directory's spelling";
  // A missing last component gives 2; were a directory before it missing, the error would be 3.
  EXPECT_EQ(map.Resolve(fs, "\\WC\\NONE").error, 2);
  // With the current directory at the drive's root there are no components to take a spelling
  // from, so "Wc" falls to the listing, where "WC" sorts before "wc" because 'W' is the smaller
  // byte.
  const DriveMap above =
      DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/srv/bbs"}}), "/srv/bbs");
  EXPECT_EQ(above.Resolve(fs, "\\Wc\\MAKEWILD.DAT").host_path, "/srv/bbs/WC/MakeWild.Dat")
      << "off the current directory's way, the byte-wise smaller";
}

TEST(DriveMapMemoryTest, TheMapsOwnDosFormsLeadBackToTheirDirectories) {
  MemoryFs fs;
  fs.AddFile("/x/c/wildcat/MAKEWILD.DAT", "m");
  fs.AddDirectory("/x/c/WILDCAT");  // empty, beside the BBS's own directory
  fs.AddDirectory("/x/c/WildCat");
  fs.AddFile("/x/c/bbs/TOOL.EXE", "t");
  fs.AddDirectory("/x/c/BBS");
  DriveMap map = DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/x/c"}}), "/x/c/wildcat");
  ASSERT_EQ(map.CurrentDosDirectory(3), "WILDCAT");
  ASSERT_EQ(map.ToDos("/x/c/bbs"), "C:\\BBS");

  struct Case {
    const char* dos_path;
    const char* host_path;
  };
  // Each call replaces the preference in the shared `map` and leaves it set afterwards, so later
  // lookups depend on the last call made.
  const auto check = [&](const char* preferred, std::initializer_list<Case> cases) {
    map.PreferSpellingOf(preferred);
    for (const Case& c : cases) {
      const DriveMap::Resolved got = map.Resolve(fs, c.dos_path);
      EXPECT_EQ(got.error, 0) << preferred << ": " << c.dos_path;
      EXPECT_EQ(got.host_path, c.host_path) << preferred << ": " << c.dos_path;
    }
  };
  check("",
        {
            {"C:\\WILDCAT\\MAKEWILD.DAT", "/x/c/wildcat/MAKEWILD.DAT"},  // before the exact name
            {"\\WILDCAT", "/x/c/wildcat"},
            {"\\wildCAT", "/x/c/wildcat"},  // before the byte-wise smallest
            {"\\wildcat\\..\\WILDCAT", "/x/c/wildcat"},
            {"C:\\BBS", "/x/c/BBS"},  // off the way: the exact name
            {"C:\\bbs", "/x/c/bbs"},
        });
  // "BBS" exists exactly as written, yet the preferred "bbs" is tried before it and wins.
  check("/x/c/bbs", {
                        {"C:\\BBS\\TOOL.EXE", "/x/c/bbs/TOOL.EXE"},
                        {"C:\\BBS", "/x/c/bbs"},
                        {"C:\\WILDCAT", "/x/c/wildcat"},  // the current directory still
                    });
  // Both "WildCat" and the current "wildcat" fit the name, and the preferred one is first in the
  // list. After ".." the components are empty again, and as neither spelling fits "BBS", the exact
  // name is taken.
  check("/x/c/WildCat", {
                            {"C:\\WILDCAT", "/x/c/WildCat"},  // before the current directory
                            {"C:\\WILDCAT\\..\\BBS", "/x/c/BBS"},
                        });
  check("/elsewhere", {{"C:\\WILDCAT", "/x/c/wildcat"}});  // on no drive: nothing to prefer

  // The current directory's spelling goes with the current directory.
  map.PreferSpellingOf("");
  // No spelling fits "BBS" here, so the exact /x/c/BBS becomes the current directory, not the
  // "bbs" beside it.
  ASSERT_EQ(map.ChangeDirectory(fs, "\\BBS"), 0);
  EXPECT_EQ(map.Resolve(fs, "\\BBS").host_path, "/x/c/BBS");
  // "wildcat" is no longer on the way to the current directory, so the exact name wins where the
  // same path led to /x/c/wildcat before.
  EXPECT_EQ(map.Resolve(fs, "\\WILDCAT").host_path, "/x/c/WILDCAT");
}

}  // namespace
}  // namespace twinscan
