// WindowsHostFs: the Win32 file calls behind the DOS-style services and the
// report file, on the contract of HostFs: paths in UTF-8 (a name that is not
// UTF-8 is read in the OEM code page, as Windows reads DOS names), flags and
// modes as for open(2), and each failure as minus its Windows error code
// (WindowsHostError), so that the DOS error number comes from the Windows
// table. Descriptors are small numbers standing for the handles; 0 to 2
// are the standard streams, which it uses but never closes.
#ifndef TWINSCAN_HOSTFS_HOST_FS_WINDOWS_H_
#define TWINSCAN_HOSTFS_HOST_FS_WINDOWS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostfs/host_fs.h"

namespace twinscan {

class WindowsHostFs final : public HostFs {
 public:
  // `stop_requested`: whether a signal (Ctrl-C, ...) has asked the run to
  // end (none when null).
  explicit WindowsHostFs(std::function<bool()> stop_requested = nullptr)
      : stop_requested_(std::move(stop_requested)) {}
  ~WindowsHostFs() override;
  WindowsHostFs(const WindowsHostFs&) = delete;
  WindowsHostFs& operator=(const WindowsHostFs&) = delete;

  int Open(const std::string& path, int flags, int mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t count) override;
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override;
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override;
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override;
  int IsDirectory(const std::string& path, bool& is_directory) override;
  int CurrentDirectory(std::string& path) override;
  int MakeDirectory(const std::string& path, int mode) override;
  int RemoveDirectory(const std::string& path) override;
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override;
  int StatusOf(int fd, HostEntryStatus& status) override;
  int OpenDirectory(const std::string& path) override;
  int OpenAt(int dir_fd, const std::string& name, int flags, int mode) override;
  int RenameAt(int dir_fd, const std::string& from, const std::string& to) override;
  int RemoveAt(int dir_fd, const std::string& name) override;
  int Truncate(int fd, std::int64_t length) override;
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override;
  int SetPermissions(int fd, int permissions) override;
  int Sync(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  bool StopRequested() override { return stop_requested_ && stop_requested_(); }

  // The letters of the host's drives, bit 0 for A:.
  static std::uint32_t Drives();

 private:
  void* HandleOf(int fd) const;
  // The path of `name` in the folder of a descriptor from OpenDirectory,
  // or "" when `dir_fd` is none.
  std::string PathAt(int dir_fd, const std::string& name) const;
  int Keep(void* handle);

  std::vector<void*> handles_;          // by descriptor less kFirstDescriptor; null when free
  std::map<int, std::string> folders_;  // the paths of OpenDirectory's descriptors
  std::function<bool()> stop_requested_;
};

// The wide form of a host path for the Win32 calls: "/" as "\", and past
// the old length limit the long-path form ("\\?\C:\...", "\\?\UNC\...").
std::wstring WideHostPath(const std::string& path);

// UTF-8 text of a wide one, and the reverse (text that is not UTF-8 is
// read in the OEM code page).
std::string NarrowText(const std::wstring& text);
std::wstring WideText(const std::string& text);

// The process's command line split into its arguments as Windows splits
// it, each in UTF-8 (the C runtime's argv is in the ANSI code page, which
// cannot hold every name); empty when it cannot be had.
std::vector<std::string> WindowsCommandLine();

// The current folder of a drive as Windows keeps it for a path such as
// "D:X" (GetFullPathName): the process's own on its current drive, else the
// one the command prompt left for that drive, else the drive's root. ""
// when it cannot be told.
std::string WindowsDriveFolder(char drive_letter);

// An environment variable in UTF-8, or nullopt when it is not set.
std::optional<std::string> WindowsEnvironmentVariable(const std::string& name);

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOST_FS_WINDOWS_H_
