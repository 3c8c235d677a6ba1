// DriveMap: which host directory each DOS drive letter stands for, the
// current drive and directory, and DOS paths looked up on the host.
#ifndef TWINSCAN_DOS_DRIVE_MAP_H_
#define TWINSCAN_DOS_DRIVE_MAP_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostfs/host_fs.h"
#include "hostfs/host_path.h"

namespace twinscan {

class DriveMap {
 public:
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Reads TWINSCAN_DRIVE_A .. TWINSCAN_DRIVE_Z through `env` and takes the
  // current drive and directory from `host_cwd` (absolute).
  static DriveMap FromEnvironment(const EnvLookup& env, const std::string& host_cwd,
                                  const HostLayout& host = {});

  // The setting that maps a drive (1 = A): "TWINSCAN_DRIVE_A".
  static std::string SettingName(int drive);
  // What to say of a DOS path on a drive (1 = A) that no setting maps: the
  // drive and the setting that would map it.
  static std::string UnmappedDriveText(int drive);
  // The same for this map's host: on Windows, a letter the host has no
  // drive of is said to be none, not only unmapped.
  std::string UnmappedText(int drive) const;

  // 1 = A.
  int CurrentDrive() const;
  // The drive that the host root stands in for because no setting holds
  // the current directory; 0 when every drive is mapped by a setting.
  int RootStandIn() const { return root_stand_in_; }
  // For a message about a failure on the stand-in drive: that the host
  // root was used, and why. "" when there is no stand-in.
  std::string RootStandInText() const;
  // Host root of a drive (1 = A), or nullopt when the letter is not mapped.
  std::optional<std::string> DriveRoot(int drive) const;
  // The current DOS directory of a drive, without drive letter or leading
  // backslash ("" at the root).
  std::string CurrentDosDirectory(int drive) const;
  // The host directory that the current directory of a drive stands for
  // ("" for an unmapped drive).
  std::string CurrentHostDirectory(int drive) const;
  // The host directory that relative host paths are taken against.
  const std::string& HostWorkingDirectory() const { return host_cwd_; }
  // How the host spells the paths of the map.
  const HostPaths& paths() const { return paths_; }
  // The DOS form ("C:\BBS") of a host directory, or nullopt when it lies on
  // no drive. A relative `host_dir` is taken against the host's current
  // directory; links in it are followed only when no drive holds it as
  // written.
  std::optional<std::string> ToDos(const std::string& host_dir) const;

  // Where the host holds names that differ only in case, a DOS path takes
  // the spelling of the directories on the way to `host_dir` first, then
  // that of its drive's current directory, and only then the name as
  // written. The DOS forms of the map are upper case, and the same text must
  // lead back to the directory it was made from: C:\WILDCAT to the current
  // directory /c/wildcat, not to an empty /c/WILDCAT beside it. One
  // directory at a time, the one whose DOS form was handed out last; ""
  // leaves only the current directories.
  void PreferSpellingOf(const std::string& host_dir);
  const std::string& PreferredSpelling() const { return preferred_host_dir_; }

  // Where a DOS path lands on the host: the spellings above first, then
  // exact names, else the case-insensitive match (the byte-wise smallest of
  // several); ".." never climbs above the drive's root. `host_path` is set
  // even when a component is missing (as far as it could be resolved, then
  // the rest as written), for messages; `error` is 0, or the DOS error
  // number (2 file not found, 3 path not found, 15 invalid drive, or what
  // the host's refusal to stat or list a directory on the way means: 5
  // access denied, 83 a device error, ...).
  struct Resolved {
    std::string host_path;
    int error = 0;
    int host_errno = 0;         // the host's reason when `error` is its refusal
    int drive = 0;              // 1 = A; 0 when the drive is invalid
    bool is_directory = false;  // what was found, when error is 0
  };
  Resolved Resolve(HostFs& fs, const std::string& dos_path) const;

  // Makes a mapped drive the current one; false (and no change) otherwise.
  bool SetCurrentDrive(int drive);
  // Makes the directory named by `dos_path` the current directory of its
  // drive; 0 or the DOS error number (3 path not found, 15 invalid drive,
  // or the host's refusal as in Resolved, its errno then in `host_errno`
  // when given).
  int ChangeDirectory(HostFs& fs, const std::string& dos_path, int* host_errno = nullptr);

 private:
  Resolved ResolveComponents(HostFs& fs, const std::string& dos_path,
                             std::vector<std::string>& components) const;
  // The drive whose root is the longest prefix of `host_path` (absolute,
  // tidied), and the components below that root; 0 when none holds it.
  int DriveHolding(const std::string& host_path, std::vector<std::string>& below) const;
  // The drive and the components below its root that a host directory
  // (absolute, or against the host's current directory) stands for; 0
  // when it lies on no drive.
  int Place(const std::string& host_dir, std::vector<std::string>& below) const;

  HostPaths paths_{HostPathStyle::kPosix};
  std::array<std::optional<std::string>, 26> roots_;
  int current_drive_ = 3;
  int root_stand_in_ = 0;
  // Per drive, the host names of the current directory's components below
  // the root; DOS keeps a current directory for every drive.
  std::array<std::vector<std::string>, 26> current_dirs_;
  std::string host_cwd_ = "/";
  // What PreferSpellingOf was given, and where it lies (drive 0: nowhere).
  std::string preferred_host_dir_;
  int preferred_drive_ = 0;
  std::vector<std::string> preferred_;
};

}  // namespace twinscan

#endif  // TWINSCAN_DOS_DRIVE_MAP_H_
