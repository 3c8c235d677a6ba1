// Host path text: made absolute and tidied without asking the file system.
#ifndef TWINSCAN_DOS_HOST_PATH_H_
#define TWINSCAN_DOS_HOST_PATH_H_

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

}  // namespace twinscan

#endif  // TWINSCAN_DOS_HOST_PATH_H_
