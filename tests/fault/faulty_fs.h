// FaultyFs: the file layer as a faulty disk would present it. It numbers
// every host call of a run from 1, logs each one with what it returned, and
// can spoil exactly one: fail it with an errno, let a Read or Write move
// only half of its bytes, or make a Read the last one of its file (the file
// ends halfway through what it returned, as if it had been cut there).
#ifndef TWINSCAN_TESTS_FAULT_FAULTY_FS_H_
#define TWINSCAN_TESTS_FAULT_FAULTY_FS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/host_fs.h"

namespace twinscan::fault {

enum class HostCall {
  kOpen,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kListDirectory,
  kIsDirectory,
  kCurrentDirectory,
  kMakeDirectory,
  kRemoveDirectory,
};
const char* HostCallName(HostCall call);

enum class Fault {
  kNone,
  kError,      // the call fails with the armed errno
  kShort,      // a Read or Write moves half its bytes; the rest stay for the next call
  kEndOfFile,  // a Read gives half its bytes and its file ends right after them
};

struct CallRecord {
  HostCall call;
  // The path named, or the path its descriptor was opened on.
  std::string path;
  int fd = -1;
  // Read and Write: the descriptor's position before the call; Seek: the
  // position asked for (SEEK_SET only; -1 otherwise).
  std::int64_t offset = -1;
  std::size_t count = 0;
  // What the call returned (for CurrentDirectory: 0, or -1 for "").
  std::int64_t result = 0;
  bool spoiled = false;
};

// Where a kEndOfFile fault made a file end.
struct Cut {
  std::string path;
  std::uint64_t length;
};

class FaultyFs final : public HostFsWrapper {
 public:
  explicit FaultyFs(HostFs& target) : HostFsWrapper(target), host_(target) {}

  // Spoils call number `call_number` (from 1) with `fault`; `error` is the
  // errno of a kError. A kShort or kEndOfFile armed on a call that moves no
  // bytes leaves it as it is.
  void Arm(std::size_t call_number, Fault fault, int error = 0);

  const std::vector<CallRecord>& log() const { return log_; }
  // Whether the armed call came and was spoiled.
  bool struck() const { return struck_; }
  const std::optional<Cut>& cut() const { return cut_; }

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

 private:
  // Logs the call and tells whether it is the one to spoil with `fault`.
  CallRecord& Begin(HostCall call, std::string path, int fd = -1);
  bool Spoil(CallRecord& record, Fault fault);
  std::string PathOf(int fd) const;
  std::int64_t Position(int fd);

  HostFs& host_;  // the calls the double makes itself are not counted
  std::vector<CallRecord> log_;
  std::size_t armed_call_ = 0;
  Fault armed_fault_ = Fault::kNone;
  int armed_error_ = 0;
  bool struck_ = false;
  std::optional<Cut> cut_;
  std::map<int, std::string> paths_;
  std::map<int, std::uint64_t> ends_;  // descriptors whose file a kEndOfFile cut short
};

}  // namespace twinscan::fault

#endif  // TWINSCAN_TESTS_FAULT_FAULTY_FS_H_
