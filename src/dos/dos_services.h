// DOS-style file and directory services on a POSIX host. Each call reports
// its ECode (0, or 256 + a DOS error number, or a small code of its own) and
// never stops the run; names are DOS paths, looked up through the drive map.
#ifndef TWINSCAN_DOS_DOS_SERVICES_H_
#define TWINSCAN_DOS_DOS_SERVICES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/ecode.h"
#include "dos/drive_map.h"
#include "dos/host_fs.h"

namespace twinscan {

class DosServices {
 public:
  // `path_variable` is the value of the host's PATH (":"-separated), or
  // empty when it is not set.
  DosServices(HostFs& fs, DriveMap drives, std::string path_variable);
  ~DosServices();
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  // Names passed in end at their first NUL byte, if any. A text that a
  // service fills is the caller's fixed-length text: the result and a NUL
  // go over its first bytes, the rest stays as it was.
  ECode DirectoryOp(int code, std::int16_t& drive, std::string& path);
  ECode FindOnPath(const std::string& name, int attribute, std::string& result);
  ECode OpenFile(int code, const std::string& name, int mode, int attribute, std::uint16_t& handle);
  ECode FileSize(std::uint16_t handle, std::uint64_t& size);
  // `buffer` holds at least `count` bytes; `count` comes back as the number
  // transferred. Position 0 means the file's current position.
  ECode TransferBlock(std::uint16_t handle, int code, std::uint64_t position, std::uint8_t* buffer,
                      std::uint16_t& count);
  int CountMatching(const std::string& pattern);
  int DosVersion() const;
  // `rc` becomes 0, or the plain DOS error number on failure.
  void CloseHandle(std::uint16_t handle, std::int16_t& rc);

  // The last failed call in host terms: the DOS name, the host path it
  // resolved to and the system's reason. Empty when nothing has failed.
  std::string LastFailure() const;

  const DriveMap& drives() const;
  // Where a DOS path lands on the host (as far as it can be resolved), for
  // messages.
  std::string HostPathOf(const std::string& dos_path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twinscan

#endif  // TWINSCAN_DOS_DOS_SERVICES_H_
