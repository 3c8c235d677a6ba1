// Test doubles and helpers of the host file layer: a scratch directory tree
// on the host, an opener that lets the other end left waiting on a FIFO go,
// a repeating alarm, and FaultyFs, the file layer as a faulty disk would
// present it.
#ifndef TWINSCAN_HOSTFS_HOSTFS_TESTING_H_
#define TWINSCAN_HOSTFS_HOSTFS_TESTING_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32  // FIFOs and signal masks are POSIX's
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostfs/host_fs.h"
#include "hostfs/memory_fs.h"

namespace twinscan {

#ifdef _WIN32
// Host paths are UTF-8 text here, as the file layer takes them.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A scratch directory under the host's temporary folder, removed at the end.
class WindowsTempTree {
 public:
  WindowsTempTree() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("twinscan_win_" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) root_ = Utf8(candidate);
    }
    EXPECT_FALSE(root_.empty());
  }
  ~WindowsTempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(FromUtf8(root_), ignored);
  }
  WindowsTempTree(const WindowsTempTree&) = delete;
  WindowsTempTree& operator=(const WindowsTempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }
  void WriteFile(const std::string& relative, const std::string& contents) const {
    const std::filesystem::path path = FromUtf8(Path(relative));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
  }

 private:
  std::string root_;
};

#endif  // _WIN32

// A scratch directory tree on the host, removed again when the test ends.
class TempTree {
 public:
  TempTree() {
    // A fresh name until one can be made (Windows has no mkdtemp).
    std::random_device random;
    std::filesystem::path made;
    for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("twinscan_dos_" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) made = candidate;
    }
    EXPECT_FALSE(made.empty());
    // The tree as the host names it, so that paths compare equal to what
    // the drive map makes of them.
    root_ = std::filesystem::canonical(made.empty() ? std::filesystem::temp_directory_path() : made)
                .string();
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
  }
  void WriteFile(const std::string& relative, const std::string& contents) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
  }
#ifndef _WIN32
  void MakeFifo(const std::string& relative) const {
    EXPECT_EQ(::mkfifo(Path(relative).c_str(), 0600), 0) << relative;
  }
#endif

 private:
  std::string root_;
};

#ifndef _WIN32
// Opens a FIFO after `delay` unless Done() came first, for writing (a reader
// left waiting on it by a fault is let go) or, with O_RDONLY in
// `open_flags`, for reading (a writer is let go), so that the test fails
// instead of hanging. Its thread takes no signals.
class FifoOpenerLater {
 public:
  FifoOpenerLater(std::string fifo, std::chrono::milliseconds delay,
                  int open_flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this, fifo = std::move(fifo), delay, open_flags] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_signal_.wait_for(lock, delay, [this] { return done_; })) return;
      // The other end between two tries of its open (a signal cut the last
      // one) is not there to be met: try again until it is, or until Done.
      for (;;) {
        lock.unlock();
        const int fd = ::open(fifo.c_str(), open_flags);
        if (fd >= 0) {
          ::close(fd);
          return;
        }
        lock.lock();
        if (done_signal_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; })) {
          return;
        }
      }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~FifoOpenerLater() { Done(); }
  FifoOpenerLater(const FifoOpenerLater&) = delete;
  FifoOpenerLater& operator=(const FifoOpenerLater&) = delete;

  void Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_signal_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_signal_;
  bool done_ = false;
  std::thread thread_;
};

// SIGALRM every 50 ms while it lives, counted by a handler installed
// without SA_RESTART, so that a call waiting in the kernel sees EINTR again
// and again; the handler and the timer are put back when it goes.
class RepeatingAlarm {
 public:
  RepeatingAlarm() {
    count_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { count_ = count_ + 1; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &previous_);
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    timer.it_interval.tv_usec = 50000;
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~RepeatingAlarm() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  RepeatingAlarm(const RepeatingAlarm&) = delete;
  RepeatingAlarm& operator=(const RepeatingAlarm&) = delete;

  // The alarms since the last one was made.
  static int Count() { return count_; }

 private:
  static inline volatile std::sig_atomic_t count_ = 0;
  struct sigaction previous_ {};
};
#endif

// FaultyFs numbers every host call from 1, logs each one with what it
// returned, and can spoil exactly one: fail it with an errno, let a Read or
// Write move only half of its bytes, or make a Read the last one of its file
// (the file ends halfway through what it returned, as if it had been cut
// there). A rule can fail calls by what they are instead.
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
  kStatusOf,
  kEntryStatus,
  kSetPermissions,
  kSync,
  kRename,
  kRemove,
  kOpenDirectory,
  kTruncate,
  kSetOwner,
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
  // The path named, or the path its descriptor was opened on; for a Rename
  // the path it renames.
  std::string path;
  std::string to;  // Rename: the new name
  int fd = -1;
  // Read and Write: the descriptor's position before the call; Seek: the
  // position asked for (SEEK_SET only; -1 otherwise).
  std::int64_t offset = -1;
  int whence = -1;           // Seek
  bool follow_link = false;  // EntryStatus
  int permissions = -1;      // SetPermissions
  std::size_t count = 0;
  // What the call returned.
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

  // Fails every call for which `rule` answers -errno (0 lets it through),
  // asked with the call's record as logged so far: for failing calls by
  // what they are rather than by their number. A Close is asked after the
  // descriptor has gone, as a failed close on Linux has still let it go.
  using Rule = std::function<int(const CallRecord& call)>;
  void FailWhen(Rule rule) { rule_ = std::move(rule); }

  // The paths of the Open calls, in order.
  std::vector<std::string> Opened() const;
  // The bytes the Reads that went through have delivered.
  std::uint64_t BytesRead() const { return bytes_read_; }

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
  int CurrentDirectory(std::string& path) override;
  int MakeDirectory(const std::string& path, int mode) override;
  int RemoveDirectory(const std::string& path) override;
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override;
  int StatusOf(int fd, HostEntryStatus& status) override;
  int OpenDirectory(const std::string& path) override;
  // The calls on names in a directory are logged as Open, Rename and
  // Remove of the whole path, which is what they do.
  int OpenAt(int dir_fd, const std::string& name, int flags, int mode) override;
  int RenameAt(int dir_fd, const std::string& from, const std::string& to) override;
  int RemoveAt(int dir_fd, const std::string& name) override;
  int Truncate(int fd, std::int64_t length) override;
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override;
  int SetPermissions(int fd, int permissions) override;
  int Sync(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  // Asked in loops, far too often to number: not a call of the log.
  bool StopRequested() override { return host_.StopRequested(); }

 private:
  // Logs the call.
  CallRecord& Begin(HostCall call, std::string path, int fd = -1);
  // Whether the call is the one armed with `fault`; it is then spoiled.
  bool Spoil(CallRecord& record, Fault fault);
  // The errno of a kError, armed or by the rule, or 0; marks the call spoiled.
  int Failure(CallRecord& record);
  std::string PathOf(int fd) const;
  std::string PathAt(int dir_fd, const std::string& name) const;
  std::int64_t Position(int fd);

  HostFs& host_;  // the calls the double makes itself are not counted
  std::vector<CallRecord> log_;
  std::size_t armed_call_ = 0;
  Fault armed_fault_ = Fault::kNone;
  int armed_error_ = 0;
  bool struck_ = false;
  std::optional<Cut> cut_;
  Rule rule_;
  std::uint64_t bytes_read_ = 0;
  std::map<int, std::string> paths_;
  std::map<int, std::uint64_t> ends_;  // descriptors whose file a kEndOfFile cut short
};

// Keeps the size of every write that reaches the host.
class RecordedWrites final : public HostFsWrapper {
 public:
  explicit RecordedWrites(HostFs& target) : HostFsWrapper(target) {}
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    sizes.push_back(count);
    return HostFsWrapper::Write(fd, buffer, count);
  }
  std::vector<std::size_t> sizes;
};

// A host with Windows paths, worked out on any host: a MemoryFs reached
// through Windows names, "C:\WILDCAT\X" being "/C:/WILDCAT/X" inside (so
// names are case-sensitive, as in a Windows folder set so).
class WindowsPathFs final : public HostFsWrapper {
 public:
  WindowsPathFs() : HostFsWrapper(memory_) {}
  static std::string Inside(const std::string& path) {
    std::string inside = "/" + path;
    std::replace(inside.begin(), inside.end(), '\\', '/');
    return inside;
  }
  void AddFile(const std::string& path, const std::string& contents) {
    ASSERT_TRUE(memory_.AddFile(Inside(path), contents)) << path;
  }
  void AddDirectory(const std::string& path) {
    ASSERT_TRUE(memory_.AddDirectory(Inside(path))) << path;
  }
  // REQUIRES: `path` names a directory, as the host's current directory.
  void SetCurrentDirectory(const std::string& path) {
    ASSERT_TRUE(memory_.SetCurrentDirectory(Inside(path))) << path;
    cwd_ = path;
  }
  std::optional<std::string> FileContents(const std::string& path) const {
    return memory_.FileContents(Inside(path));
  }
  std::size_t OpenCount() const { return memory_.OpenCount(); }

  int Open(const std::string& path, int flags, int mode) override {
    return memory_.Open(Inside(path), flags, mode);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override {
    return memory_.ListDirectory(Inside(path), entries);
  }
  // The calls on names in it go to the directory it opened inside.
  int OpenDirectory(const std::string& path) override {
    return memory_.OpenDirectory(Inside(path));
  }
  int IsDirectory(const std::string& path, bool& is_directory) override {
    return memory_.IsDirectory(Inside(path), is_directory);
  }
  int CurrentDirectory(std::string& path) override {
    path = cwd_;
    return 0;
  }
  int MakeDirectory(const std::string& path, int mode) override {
    return memory_.MakeDirectory(Inside(path), mode);
  }
  int RemoveDirectory(const std::string& path) override {
    return memory_.RemoveDirectory(Inside(path));
  }
  int EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) override {
    return memory_.EntryStatus(Inside(path), follow_link, status);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return memory_.Rename(Inside(from), Inside(to));
  }
  int Remove(const std::string& path) override { return memory_.Remove(Inside(path)); }

 private:
  MemoryFs memory_;
  std::string cwd_ = "C:\\";
};

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOSTFS_TESTING_H_
