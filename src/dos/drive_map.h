// DriveMap: which host directory each DOS drive letter stands for, the
// current drive and directory, and DOS paths looked up on the host.
#ifndef TWINSCAN_DOS_DRIVE_MAP_H_
#define TWINSCAN_DOS_DRIVE_MAP_H_

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "dos/host_fs.h"

namespace twinscan {

class DriveMap {
 public:
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Reads TWINSCAN_DRIVE_A .. TWINSCAN_DRIVE_Z through `env` and takes the
  // current drive and directory from `host_cwd` (absolute).
  static DriveMap FromEnvironment(const EnvLookup& env, const std::string& host_cwd);

  // 1 = A.
  int CurrentDrive() const;
  // Host root of a drive (1 = A), or nullopt when the letter is not mapped.
  std::optional<std::string> DriveRoot(int drive) const;
  // The current DOS directory of a drive, without drive letter or leading
  // backslash ("" at the root).
  std::string CurrentDosDirectory(int drive) const;
  // The DOS form ("C:\BBS") of a host directory, or nullopt when it lies on
  // no drive.
  std::optional<std::string> ToDos(const std::string& host_dir) const;

  // Where a DOS path lands on the host: exact names first, else the
  // case-insensitive match (the byte-wise smallest of several); ".." never
  // climbs above the drive's root. `host_path` is set even when a component
  // is missing (as far as it could be resolved, then the rest as written),
  // for messages; `error` is 0, or the DOS error number (2 file not found,
  // 3 path not found, 15 invalid drive).
  struct Resolved {
    std::string host_path;
    int error = 0;
  };
  Resolved Resolve(HostFs& fs, const std::string& dos_path) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
  int current_drive_ = 3;
  std::string current_dir_;  // DOS form of the current directory on current_drive_
};

}  // namespace twinscan

#endif  // TWINSCAN_DOS_DRIVE_MAP_H_
