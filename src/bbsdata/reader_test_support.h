// What the reader tests share: a temporary drive C:, the real DOS services
// over the host file system (optionally through a fault-injecting wrapper).
#ifndef TWINSCAN_BBSDATA_READER_TEST_SUPPORT_H_
#define TWINSCAN_BBSDATA_READER_TEST_SUPPORT_H_

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/allfiles.h"
#include "dos/dos_services.h"
#include "dos/drive_map.h"
#include "dos/host_fs.h"
#include "fixtures/wildcat_fixture.h"

namespace twinscan::testing_support {

// Lets a test fail chosen host calls; everything else goes to the real host.
class FaultyFs : public HostFsWrapper {
 public:
  explicit FaultyFs(HostFs& target) : HostFsWrapper(target) {}

  std::function<int(const std::string& path)> open_error;  // -errno to fail, 0 to pass
  std::function<int()> read_error;
  std::function<int(int whence)> seek_error;
  int close_error = 0;
  std::vector<std::string> opened;
  std::uint64_t bytes_read = 0;

  int Open(const std::string& path, int flags, int mode) override {
    opened.push_back(path);
    if (open_error) {
      if (const int e = open_error(path); e != 0) return e;
    }
    return HostFsWrapper::Open(path, flags, mode);
  }
  std::int64_t Read(int fd, void* buffer, std::size_t count) override {
    if (read_error) {
      if (const int e = read_error(); e != 0) return e;
    }
    const std::int64_t n = HostFsWrapper::Read(fd, buffer, count);
    if (n > 0) bytes_read += static_cast<std::uint64_t>(n);
    return n;
  }
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override {
    if (seek_error) {
      if (const int e = seek_error(whence); e != 0) return e;
    }
    return HostFsWrapper::Seek(fd, offset, whence);
  }
  int Close(int fd) override {
    const int rc = HostFsWrapper::Close(fd);
    return close_error != 0 ? close_error : rc;
  }
};

// Drive C: is a fresh temporary directory.
class DriveC {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  void Write(const std::string& relative, const fixtures::Bytes& bytes) const {
    fixtures::WriteBytes(root() / relative, bytes);
  }
  std::string Host(const std::string& relative) const { return (root() / relative).string(); }

  // DOS services whose current directory is `cwd` (relative to C:\) and
  // whose PATH is `path_variable` (host directories, ":"-separated).
  std::unique_ptr<DosServices> Services(const std::string& cwd, const std::string& path_variable) {
    std::filesystem::create_directories(root() / cwd);
    const std::string root_text = root().string();
    const DriveMap::EnvLookup env =
        [root_text](const std::string& name) -> std::optional<std::string> {
      if (name == "TWINSCAN_DRIVE_C") return root_text;
      return std::nullopt;
    };
    const std::string host_cwd = cwd.empty() ? root_text : (root() / cwd).string();
    return std::make_unique<DosServices>(fs, DriveMap::FromEnvironment(env, host_cwd),
                                         path_variable);
  }

  PosixHostFs posix;
  FaultyFs fs{posix};

 private:
  fixtures::TempDir dir_;
};

}  // namespace twinscan::testing_support

#endif  // TWINSCAN_BBSDATA_READER_TEST_SUPPORT_H_
