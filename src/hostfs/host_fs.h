// HostFs: the host's POSIX file calls behind the DOS-style services and the
// report file. Every call returns a non-negative result or minus a host
// error (an errno, or a marked Windows code: see host_error.h); nothing
// throws. HostFsWrapper forwards every call so that a test double (fault
// injection, call counting) overrides only what it needs.
//
// A signal that asks the run to end reaches the file layer too: once
// StopRequested() answers true, a call that would wait again (a retry after
// EINTR) or go on for long (a listing) gives -EINTR instead, and the
// services' long loops end.
#ifndef TWINSCAN_HOSTFS_HOST_FS_H_
#define TWINSCAN_HOSTFS_HOST_FS_H_

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Flags Windows' C runtime lacks. The Windows file layer opens no handle
// that a child could inherit, and a pipe or a device opened by its name
// does not wait there, so three of them mean nothing on Windows; O_NOFOLLOW
// takes a bit of its own, which that layer honours.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x00100000
#endif

namespace twinscan {

struct HostDirEntry {
  std::string name;
  bool is_directory = false;
};

// What a directory entry or an open file is. kDevice is a character device
// (a terminal, /dev/null); a block device (a disk) has a kind of its own.
enum class HostFileKind {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kPipe,
  kDevice,
  kBlockDevice,
  kSocket,
  kOther,
};
// A few words for messages: "a regular file", "a FIFO", "a device", ...
const char* HostFileKindText(HostFileKind kind);

// Which file an entry or an open file is: on POSIX its device and inode,
// on Windows its volume's serial number and its file index. Every name of
// one file (a link to it, a hard link, another spelling, a bind mount)
// tells the same.
struct HostFileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;  // false: the host could not tell

  bool SameFileAs(const HostFileId& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

// What EntryStatus and StatusOf tell of a file.
struct HostEntryStatus {
  HostFileKind kind = HostFileKind::kOther;
  // The names the file has (st_nlink): more than one, and writing it would
  // change what another name shows.
  std::uint64_t links = 1;
  // Its permission bits (st_mode & 0777); a host without them answers 0666.
  int permissions = 0666;
  HostFileId id;
  std::uint64_t size = 0;
  // Its owner and group; -1 on a host without them.
  std::int64_t owner = -1;
  std::int64_t group = -1;
};

// A file that the run reads and that no output of the run may replace: which
// file it is, as the run opened it, and how messages name it.
struct GuardedFile {
  HostFileId id;
  std::string name;       // as the run named it: C:\WILDCAT\ALLFILES.DAT
  std::string host_path;  // where that landed on the host
};
using GuardedFiles = std::vector<GuardedFile>;
// The one of `files` that `id` is, or nullptr.
const GuardedFile* GuardedFileOf(const GuardedFiles& files, const HostFileId& id);

// Makes `path` the process's current directory (chdir); 0 or -errno.
int ChangeHostDirectory(const std::string& path);

// The user the process runs as (geteuid), or -1 on a host without user ids.
std::int64_t HostUserId();
// Whether no process of this number runs (kill(pid, 0) answers ESRCH, or
// Windows has no such process). False when it runs or cannot be told.
bool HostProcessIsGone(std::int64_t pid);

class HostFs {
 public:
  virtual ~HostFs() = default;
  // `flags` and `mode` as for open(2). The program passes the access mode
  // with O_CREAT, O_TRUNC, O_EXCL (the report's new file: created or not at
  // all), O_NOFOLLOW (never through a link), O_NONBLOCK (a FIFO must not
  // wait), O_NOCTTY and O_CLOEXEC.
  virtual int Open(const std::string& path, int flags, int mode) = 0;
  virtual int Close(int fd) = 0;
  virtual std::int64_t Read(int fd, void* buffer, std::size_t count) = 0;
  virtual std::int64_t Write(int fd, const void* buffer, std::size_t count) = 0;
  // `whence` as for lseek(2); returns the new position.
  virtual std::int64_t Seek(int fd, std::int64_t offset, int whence) = 0;
  // The entries of a directory, "." and ".." left out; 0 or -errno.
  virtual int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) = 0;
  // 0 and the kind of the entry, or -errno.
  virtual int IsDirectory(const std::string& path, bool& is_directory) = 0;
  // 0 and the host's current directory, absolute, in `path`; or -errno
  // when the host cannot tell it (gone, unreadable, too long), and "".
  virtual int CurrentDirectory(std::string& path) = 0;
  // 0 or -errno.
  virtual int MakeDirectory(const std::string& path, int mode) = 0;
  virtual int RemoveDirectory(const std::string& path) = 0;
  // 0 and what the entry `path` names, or -errno. Without `follow_link` a
  // link is told as itself (lstat); with it, as what it leads to (stat).
  virtual int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) = 0;
  // 0 and what the open file `fd` is (fstat), or -errno.
  virtual int StatusOf(int fd, HostEntryStatus& status) = 0;
  // A descriptor of the directory `path` for the calls below that take
  // names in it (openat and its kin), or -errno; Close gives it back. It
  // needs no right to read the directory.
  virtual int OpenDirectory(const std::string& path) = 0;
  // Open, Rename and Remove of names in the directory `dir_fd`: a name
  // that fits the host's limits works whatever the length of the
  // directory's own path.
  virtual int OpenAt(int dir_fd, const std::string& name, int flags, int mode) = 0;
  virtual int RenameAt(int dir_fd, const std::string& from, const std::string& to) = 0;
  virtual int RemoveAt(int dir_fd, const std::string& name) = 0;
  // Cuts the open file `fd` to `length` bytes (ftruncate); 0 or -errno.
  virtual int Truncate(int fd, std::int64_t length) = 0;
  // Gives the open file `fd` the owner and group (fchown; -1 keeps one);
  // 0 or -errno. A host without them answers 0.
  virtual int SetOwner(int fd, std::int64_t owner, std::int64_t group) = 0;
  // Gives the open file `fd` the permission bits `permissions` (as in
  // HostEntryStatus; fchmod); 0 or -errno. A host without such bits
  // answers 0.
  virtual int SetPermissions(int fd, int permissions) = 0;
  // Puts what the host holds of the file `fd` on its disk (fsync); 0 or -errno.
  virtual int Sync(int fd) = 0;
  // Asks the host to start putting `length` bytes of the file `fd` from
  // `offset` on its disk without waiting for them, so that a Sync after
  // more writes has less left to wait for. Only a hint: it reports
  // nothing, and a host without it does nothing.
  virtual void StartWriteBack(int /*fd*/, std::int64_t /*offset*/, std::int64_t /*length*/) {}
  // Gives the entry `from` the name `to` in one step (rename): an entry that
  // `to` named (a file, a link, ...; not a directory) is replaced, a link
  // never followed. Both lie on one file system. 0 or -errno.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Removes the entry `path` names (unlink; a link itself, never what it
  // points to; not a directory). 0 or -errno.
  virtual int Remove(const std::string& path) = 0;
  // True once a signal has asked the run to end (see above).
  virtual bool StopRequested() = 0;
};

class PosixHostFs final : public HostFs {
 public:
  // `stop_requested`: whether a signal has asked the run to end (none when
  // null).
  explicit PosixHostFs(std::function<bool()> stop_requested = nullptr)
      : stop_requested_(std::move(stop_requested)) {}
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
  void StartWriteBack(int fd, std::int64_t offset, std::int64_t length) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  bool StopRequested() override { return stop_requested_ && stop_requested_(); }

 private:
  std::function<bool()> stop_requested_;
};

class HostFsWrapper : public HostFs {
 public:
  explicit HostFsWrapper(HostFs& target) : target_(target) {}
  int Open(const std::string& path, int flags, int mode) override {
    return target_.Open(path, flags, mode);
  }
  int Close(int fd) override { return target_.Close(fd); }
  std::int64_t Read(int fd, void* buffer, std::size_t count) override {
    return target_.Read(fd, buffer, count);
  }
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    return target_.Write(fd, buffer, count);
  }
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override {
    return target_.Seek(fd, offset, whence);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override {
    return target_.ListDirectory(path, entries);
  }
  int IsDirectory(const std::string& path, bool& is_directory) override {
    return target_.IsDirectory(path, is_directory);
  }
  int CurrentDirectory(std::string& path) override { return target_.CurrentDirectory(path); }
  int MakeDirectory(const std::string& path, int mode) override {
    return target_.MakeDirectory(path, mode);
  }
  int RemoveDirectory(const std::string& path) override { return target_.RemoveDirectory(path); }
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override {
    return target_.EntryStatus(path, follow_link, status);
  }
  int StatusOf(int fd, HostEntryStatus& status) override { return target_.StatusOf(fd, status); }
  int OpenDirectory(const std::string& path) override { return target_.OpenDirectory(path); }
  int OpenAt(int dir_fd, const std::string& name, int flags, int mode) override {
    return target_.OpenAt(dir_fd, name, flags, mode);
  }
  int RenameAt(int dir_fd, const std::string& from, const std::string& to) override {
    return target_.RenameAt(dir_fd, from, to);
  }
  int RemoveAt(int dir_fd, const std::string& name) override {
    return target_.RemoveAt(dir_fd, name);
  }
  int Truncate(int fd, std::int64_t length) override { return target_.Truncate(fd, length); }
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override {
    return target_.SetOwner(fd, owner, group);
  }
  int SetPermissions(int fd, int permissions) override {
    return target_.SetPermissions(fd, permissions);
  }
  int Sync(int fd) override { return target_.Sync(fd); }
  void StartWriteBack(int fd, std::int64_t offset, std::int64_t length) override {
    target_.StartWriteBack(fd, offset, length);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  bool StopRequested() override { return target_.StopRequested(); }

 private:
  HostFs& target_;
};

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOST_FS_H_
