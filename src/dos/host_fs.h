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
#ifndef TWINSCAN_DOS_HOST_FS_H_
#define TWINSCAN_DOS_HOST_FS_H_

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

// What EntryStatus tells of an entry.
struct HostEntryStatus {
  HostFileKind kind = HostFileKind::kOther;
  // The names the file has (st_nlink): more than one, and writing it would
  // change what another name shows.
  std::uint64_t links = 1;
  // Its permission bits (st_mode & 0777); a host without them answers 0666.
  int permissions = 0666;
};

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
  // 0 and what the open file `fd` is (fstat), or -errno.
  virtual int KindOf(int fd, HostFileKind& kind) = 0;
  // 0 and what the entry `path` names, or -errno. Without `follow_link` a
  // link is told as itself (lstat); with it, as what it leads to (stat).
  virtual int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) = 0;
  // Gives the open file `fd` the permission bits `permissions` (as in
  // HostEntryStatus; fchmod); 0 or -errno. A host without such bits
  // answers 0.
  virtual int SetPermissions(int fd, int permissions) = 0;
  // Puts what the host holds of the file `fd` on its disk (fsync); 0 or -errno.
  virtual int Sync(int fd) = 0;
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
  int KindOf(int fd, HostFileKind& kind) override;
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override;
  int SetPermissions(int fd, int permissions) override;
  int Sync(int fd) override;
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
  int KindOf(int fd, HostFileKind& kind) override { return target_.KindOf(fd, kind); }
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override {
    return target_.EntryStatus(path, follow_link, status);
  }
  int SetPermissions(int fd, int permissions) override {
    return target_.SetPermissions(fd, permissions);
  }
  int Sync(int fd) override { return target_.Sync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  bool StopRequested() override { return target_.StopRequested(); }

 private:
  HostFs& target_;
};

}  // namespace twinscan

#endif  // TWINSCAN_DOS_HOST_FS_H_
