// HostFs: the host's POSIX file calls behind the DOS-style services and the
// report file. Every call returns a non-negative result or -errno; nothing
// throws. HostFsWrapper forwards every call so that a test double (fault
// injection, call counting) overrides only what it needs.
#ifndef TWINSCAN_DOS_HOST_FS_H_
#define TWINSCAN_DOS_HOST_FS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace twinscan {

struct HostDirEntry {
  std::string name;
  bool is_directory = false;
};

class HostFs {
 public:
  virtual ~HostFs() = default;
  // `flags` and `mode` as for open(2).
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
  // The host's current directory, absolute ("" when the host cannot tell).
  virtual std::string CurrentDirectory() = 0;
  // 0 or -errno.
  virtual int MakeDirectory(const std::string& path, int mode) = 0;
  virtual int RemoveDirectory(const std::string& path) = 0;
};

class PosixHostFs final : public HostFs {
 public:
  int Open(const std::string& path, int flags, int mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t count) override;
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override;
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override;
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override;
  int IsDirectory(const std::string& path, bool& is_directory) override;
  std::string CurrentDirectory() override;
  int MakeDirectory(const std::string& path, int mode) override;
  int RemoveDirectory(const std::string& path) override;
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
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  int MakeDirectory(const std::string& path, int mode) override {
    return target_.MakeDirectory(path, mode);
  }
  int RemoveDirectory(const std::string& path) override { return target_.RemoveDirectory(path); }

 private:
  HostFs& target_;
};

}  // namespace twinscan

#endif  // TWINSCAN_DOS_HOST_FS_H_
