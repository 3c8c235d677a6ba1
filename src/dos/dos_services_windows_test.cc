// The DOS services on the Windows file layer, with real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "dos/dos_services.h"
#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "hostfs/host_fs_windows.h"
#include "hostfs/hostfs_testing.h"

namespace twinscan {
namespace {

namespace fs = std::filesystem;

// The DOS services on the host's own tree: drive C: a folder, as for a
// DOSBox mount, the setup file along a Windows PATH, the database looked
// up whatever the case of its name.
TEST(WindowsDosServicesTest, ScansATreeThroughTheWindowsFileLayer) {
  WindowsTempTree tree;
  tree.WriteFile("C\\WILDCAT\\allfiles.dat", "ALLFILES");
  tree.WriteFile("C\\BBS\\MAKEWILD.DAT", "MAKEWILD");
  fs::create_directories(FromUtf8(tree.Path("C\\WORK")));
  WindowsHostFs host;
  const DriveMap::EnvLookup env = Env({{"TWINSCAN_DRIVE_C", tree.Path("C")}});
  DosServices dos(
      host,
      DriveMap::FromEnvironment(env, tree.Path("C\\WORK"),
                                HostLayout{HostPathStyle::kWindows, WindowsHostFs::Drives()}),
      "Q:\\nowhere;" + tree.Path("C\\bbs"));
  std::string text(64, ' ');
  ASSERT_EQ(dos.FindOnPath("MAKEWILD.DAT", 0, text), 0) << dos.LastFailure();
  EXPECT_EQ(text.substr(0, text.find('\0')), "C:\\BBS");

  std::uint16_t handle = 0;
  ASSERT_EQ(dos.OpenFile(0, "C:\\WILDCAT\\ALLFILES.DAT", 64, 0, handle), 0) << dos.LastFailure();
  std::uint8_t bytes[8] = {};
  std::uint16_t count = 8;
  ASSERT_EQ(dos.TransferBlock(handle, 0, 0, bytes, count), 0) << dos.LastFailure();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), "ALLFILES");
  std::int16_t rc = -1;
  dos.CloseHandle(handle, rc);
  EXPECT_EQ(rc, 0);

  EXPECT_EQ(dos.OpenFile(0, "C:\\WILDCAT\\MISSING.DAT", 64, 0, handle), 258);
  EXPECT_NE(dos.LastFailure().find(tree.Path("C\\WILDCAT\\MISSING.DAT")), std::string::npos)
      << dos.LastFailure();
  EXPECT_EQ(dos.OpenFile(0, "C:\\NOWHERE\\X.DAT", 64, 0, handle), 259);
}

}  // namespace
}  // namespace twinscan
