// What the reader tests share: a temporary drive C: and the real DOS
// services over the host file system, through a FaultyFs that a test can
// tell to fail chosen calls.
#ifndef TWINSCAN_BBSDATA_BBSDATA_TESTING_H_
#define TWINSCAN_BBSDATA_BBSDATA_TESTING_H_

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "dos/dos_services.h"
#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/host_fs.h"
#include "hostfs/native_host.h"

namespace twinscan {

// Drive C: is a fresh temporary directory.
class DriveC {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  void Write(const std::string& relative, const fixtures::Bytes& bytes) const {
    fixtures::WriteBytes(root() / relative, bytes);
  }
  // A host path as the drive map spells it (on Windows with "\").
  std::string Host(const std::string& relative) const {
    return (root() / relative).make_preferred().string();
  }

  // DOS services whose current directory is `cwd` (relative to C:\) and
  // whose PATH is `path_variable` (host directories, separated as the
  // host's PATH is: see PathVariable).
  std::unique_ptr<DosServices> Services(const std::string& cwd, const std::string& path_variable) {
    std::filesystem::create_directories(root() / cwd);
    const std::string root_text = root().string();
    const DriveMap::EnvLookup env =
        [root_text](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return root_text;
      return std::nullopt;
    };
    const std::string host_cwd = cwd.empty() ? root_text : (root() / cwd).string();
    return std::make_unique<DosServices>(
        fs, DriveMap::FromEnvironment(env, host_cwd, NativeHostLayout()), path_variable);
  }

  // Host directories as the host's PATH lists them.
  static std::string PathVariable(std::initializer_list<std::string> directories) {
    std::string path;
    for (const std::string& directory : directories) {
      if (!path.empty()) path += HostPaths(NativeHostLayout().style).ListSeparator();
      path += directory;
    }
    return path;
  }

  NativeHostFs host;
  FaultyFs fs{host};

 private:
  fixtures::TempDir dir_;
};

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_BBSDATA_TESTING_H_
