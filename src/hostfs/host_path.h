// Host path text: made absolute and tidied without asking the file system.
#ifndef TWINSCAN_HOSTFS_HOST_PATH_H_
#define TWINSCAN_HOSTFS_HOST_PATH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace twinscan {

// The components of an absolute host path, "" and "." dropped and ".."
// taking one back (never above "/").
std::vector<std::string> HostPathComponents(const std::string& path);

// `root` (absolute, no trailing slash unless it is "/") with `components`
// below it.
std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components);

// `path` made absolute against `base` (absolute) and tidied: no trailing
// slash, no "." or "..", no doubled slashes.
std::string NormaliseHostPath(const std::string& path, const std::string& base);

// How a host spells its paths. POSIX: one tree from "/", names compared
// byte for byte, PATH split at ':'. Windows: a tree per drive ("C:\") or
// network share ("\\server\share"), "/" taken for "\" on the way in, names
// compared ignoring the case of ASCII letters, PATH split at ';'. The
// functions above are the POSIX ones.
enum class HostPathStyle { kPosix, kWindows };

class HostPaths {
 public:
  // On Windows, the current folder of a drive ("D:\\WORK" for 'D'; "" when
  // it cannot be told), for a path that names a drive but no root.
  using DriveFolder = std::string (*)(char drive_letter);

  explicit constexpr HostPaths(HostPathStyle style, DriveFolder drive_folder = nullptr)
      : style_(style), drive_folder_(drive_folder) {}
  HostPathStyle style() const { return style_; }

  // `path` made absolute against `base` (absolute, tidy: the current
  // folder) and tidied. On Windows a path rooted without a drive ("\BBS")
  // lands on the drive of `base`, and one on a drive without its root
  // ("C:BBS") below the current folder of that drive: `base` when it is on
  // that drive, else what the DriveFolder tells, else the drive's root.
  std::string Normalise(const std::string& path, const std::string& base) const;
  // The root that a tidy absolute path starts from: "/", "C:\" or
  // "\\server\share".
  std::string RootOf(const std::string& path) const;
  // The components of a tidy absolute path below its root.
  std::vector<std::string> Components(const std::string& path) const;
  // `root` (a tidy absolute path) with `components` below it.
  std::string Join(const std::string& root, const std::vector<std::string>& components) const;
  // Whether `root` holds `path` (both tidy and absolute) on a component
  // boundary (/bbs holds /bbs/x, not /bbsx), and the components below it.
  bool Below(const std::string& root, const std::string& path,
             std::vector<std::string>& below) const;
  bool IsSeparator(char c) const {
    return c == '/' || (style_ == HostPathStyle::kWindows && c == '\\');
  }
  // What separates the elements of the search path.
  char ListSeparator() const { return style_ == HostPathStyle::kWindows ? ';' : ':'; }

 private:
  HostPathStyle style_;
  DriveFolder drive_folder_;
};

// How the host spells its paths, and the drives it has of its own.
struct HostLayout {
  HostPathStyle style = HostPathStyle::kPosix;
  // On Windows, the letters of the host's drives (bit 0 for A:): each DOS
  // letter stands for the host drive of the same letter unless
  // TWINSCAN_DRIVE_x maps it elsewhere.
  std::uint32_t drives = 0;
  // On Windows, the current folder of each drive (see HostPaths).
  HostPaths::DriveFolder drive_folder = nullptr;

  HostPaths paths() const { return HostPaths(style, drive_folder); }
};

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOST_PATH_H_
