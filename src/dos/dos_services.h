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
#include "hostfs/host_fs.h"

namespace twinscan {

// The services' numeric arguments by name.
namespace directory_op {
inline constexpr int kCurrentDirectory = 1;  // the drive's current directory into the text
inline constexpr int kChangeDirectory = 2;   // the drive made the default, then the directory
inline constexpr int kMakeDirectory = 3;
inline constexpr int kRemoveDirectory = 4;
inline constexpr std::int16_t kDefaultDrive = 0;  // else 1 = A:, 2 = B:, ...
}  // namespace directory_op

namespace open_file {
inline constexpr int kOpen = 0;            // an existing file, with the mode byte
inline constexpr int kCreate = 1;          // created, or emptied, for reading and writing
inline constexpr int kOpenAlike = 2;       // as kOpen
inline constexpr int kOpenAtLastByte = 3;  // as kOpen, then at the file's last byte
inline constexpr int kPlainAttribute = 0;  // neither read-only, hidden nor system
// The name that makes OpenFile close the handle it is given; the other
// arguments are then not looked at.
inline constexpr char kCloseHandle[] = "";
inline constexpr int kIgnored = 0;
}  // namespace open_file

namespace transfer {
inline constexpr int kRead = 0;
inline constexpr int kWrite = 1;
inline constexpr int kReadAfterHeader = 10;  // the 7-byte header read and skipped first
inline constexpr int kWriteWithHeader = 11;  // the 7-byte header written first
// No positioning: the transfer happens where the file stands.
inline constexpr std::uint64_t kCurrentPosition = 0;
}  // namespace transfer

// FindOnPath's attribute for files that are neither hidden, system nor
// directories.
inline constexpr int kPlainFiles = 0;

class DosServices {
 public:
  // `path_variable` is the value of the host's PATH (its elements split at
  // ':', or at ';' where the drive map has Windows paths), or empty when it
  // is not set.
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
  // TransferBlock's read (kRead), which may leave the bytes where the
  // read-ahead holds them rather than copy them: `bytes` comes back
  // pointing at the `count` bytes read, there or in `buffer`, and stays
  // valid until the next call on the handle.
  ECode ReadBlock(std::uint16_t handle, std::uint64_t position, std::uint8_t* buffer,
                  std::uint16_t& count, const std::uint8_t*& bytes);
  // The records of `length` bytes from `position` (not 0) on that the
  // read-ahead holds whole, for a reader that takes them in turn: how many
  // (0 when the next must be read by ReadBlock), with `bytes` pointing at
  // the first; the handle's position moves past them all. They stay valid
  // until the next call on the handle.
  std::size_t HeldRecords(std::uint16_t handle, std::uint64_t position, std::uint16_t length,
                          const std::uint8_t*& bytes);
  int CountMatching(const std::string& pattern);
  int DosVersion() const;
  // `rc` becomes 0, or the plain DOS error number on failure.
  void CloseHandle(std::uint16_t handle, std::int16_t& rc);

  // The last failed call in host terms: the DOS name, the host path it
  // resolved to and the system's reason. Empty when nothing has failed.
  std::string LastFailure() const;
  // The drive (1 = A) on which the last failed call looked for a path that
  // was not there, or that the host refused to look into; 0 when the last
  // failure was of another kind.
  int LastFailureDrive() const;
  // Why the host would not let the last directory search (CountMatching,
  // or the last directory FindOnPath looked in) into its directory: the
  // host path and the system's reason ("/bbs: Permission denied"). Empty
  // when the host answered, a directory that is not there included.
  std::string LastSearchRefusal() const;

  // Every file opened for reading so far (MAKEWILD.DAT, ALLFILES.DAT): the
  // files an output of the run must never replace.
  const GuardedFiles& ReadFiles() const;
  // The size of an open file when it was opened and now, as the host tells
  // them (a file the BBS cut short during the run is smaller now); false
  // when the handle is not open or the host cannot tell.
  bool SizesOf(std::uint16_t handle, std::uint64_t& at_open, std::uint64_t& now);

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
