// MemoryFs: a HostFs kept wholly in memory, for tests and fuzz targets that
// need a directory tree without touching the disk. Paths are host paths
// rooted at "/"; relative ones are taken against a settable current
// directory. Names are case-sensitive, as on the host; there are no links,
// special files or other processes, and permission bits are kept and told
// but never enforced.
#ifndef TWINSCAN_HOSTFS_MEMORY_FS_H_
#define TWINSCAN_HOSTFS_MEMORY_FS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostfs/host_fs.h"

namespace twinscan {

class MemoryFs final : public HostFs {
 public:
  MemoryFs();
  ~MemoryFs() override;

  // Set-up for a test: each makes the missing directories on the way, and
  // returns false when a file stands where a directory is wanted.
  bool AddDirectory(const std::string& path);
  bool AddFile(const std::string& path, const std::string& contents);
  // REQUIRES: `path` names a directory (false and no change otherwise).
  bool SetCurrentDirectory(const std::string& path);
  // The contents of a file, or nullopt when `path` names no file.
  std::optional<std::string> FileContents(const std::string& path) const;
  // Descriptors open at the moment, so a test can see that nothing leaks.
  std::size_t OpenCount() const { return open_.size(); }
  // The names in a directory (empty when `path` names none), so that a test
  // can see what a run left there.
  std::vector<std::string> Names(const std::string& path) const;
  // The permission bits of an entry (0644 for one that AddFile made; a
  // file that Open created has the bits of its mode); false when `path`
  // names nothing.
  bool SetPermissionsOf(const std::string& path, int permissions);
  // From now on StopRequested() answers true, as after a signal.
  void RequestStop() { stop_requested_ = true; }

  int Open(const std::string& path, int flags, int mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t count) override;
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override;
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override;
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override;
  int IsDirectory(const std::string& path, bool& is_directory) override;
  int CurrentDirectory(std::string& path) override {
    path = cwd_;
    return 0;
  }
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
  bool StopRequested() override { return stop_requested_; }

 private:
  struct Node {
    bool is_directory = false;
    std::map<std::string, std::shared_ptr<Node>> children;
    std::string data;
    int permissions = 0644;
    std::int64_t owner = -1;
    std::int64_t group = -1;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;  // stays alive while open, as on POSIX
    int access = 0;              // O_RDONLY, O_WRONLY or O_RDWR
    bool append = false;
    std::uint64_t position = 0;
    std::string directory_path;  // of a descriptor from OpenDirectory
  };

  // The node at `path`, or -errno (ENOENT, ENOTDIR) in `error`.
  std::shared_ptr<Node> Find(const std::string& path, int& error) const;
  // The directory that would hold `path`, and its last component.
  std::shared_ptr<Node> Parent(const std::string& path, std::string& name, int& error) const;
  OpenFile* Descriptor(int fd);
  // The path of `name` in the directory of `dir_fd`, or "" (EBADF) when
  // `dir_fd` is not one from OpenDirectory.
  std::string PathAt(int dir_fd, const std::string& name);
  static void Describe(const std::shared_ptr<Node>& node, HostEntryStatus& status);

  std::shared_ptr<Node> root_;
  std::string cwd_ = "/";
  std::map<int, OpenFile> open_;
  int next_fd_ = 3;
  bool stop_requested_ = false;
};

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_MEMORY_FS_H_
