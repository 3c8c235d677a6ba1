// The file layer, the path layout and the environment of the host this
// program is built for, as main and the tests on the host's own files take
// them.
#ifndef TWINSCAN_HOSTFS_NATIVE_HOST_H_
#define TWINSCAN_HOSTFS_NATIVE_HOST_H_

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hostfs/host_fs.h"
#include "hostfs/host_path.h"

#ifdef _WIN32
#include "hostfs/host_fs_windows.h"
#endif

namespace twinscan {

#ifdef _WIN32
using NativeHostFs = WindowsHostFs;
inline HostLayout NativeHostLayout() {
  return {HostPathStyle::kWindows, WindowsHostFs::Drives(), WindowsDriveFolder};
}
// In UTF-8, whatever the process's code page.
inline std::optional<std::string> NativeEnvironmentVariable(const std::string& name) {
  return WindowsEnvironmentVariable(name);
}
// The program's arguments in UTF-8, whatever the process's code page.
inline std::vector<std::string> NativeArguments(int argc, char** argv) {
  std::vector<std::string> arguments = WindowsCommandLine();
  if (arguments.empty()) arguments.assign(argv, argv + argc);
  return arguments;
}
#else
using NativeHostFs = PosixHostFs;
inline HostLayout NativeHostLayout() { return {}; }
inline std::optional<std::string> NativeEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
inline std::vector<std::string> NativeArguments(int argc, char** argv) {
  return {argv, argv + argc};
}
#endif

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_NATIVE_HOST_H_
