// TWINSCAN.RPT on the host, through the same file layer as the data files so
// that a test can make any of its calls fail. The report is written to a
// file of its own, created new beside the target (never through a link, a
// FIFO or another name of some other file), and only once it is whole,
// flushed and on the disk does it take the target's name: an earlier report
// stays as it was until then, and after any failure. Lines are gathered in
// a buffer and handed to the host whole.
#ifndef TWINSCAN_REPORT_HOST_REPORT_FILE_H_
#define TWINSCAN_REPORT_HOST_REPORT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dos/host_fs.h"
#include "dos/host_path.h"
#include "report/report_file.h"

namespace twinscan {

class HostReportFile final : public ReportFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // `buffer_size`: how much is gathered before it goes to the host; a test
  // makes it small to see a report reach the host in several writes.
  // `temporary_tag`: makes the name of the file being written this run's
  // own (main passes the process id): ".TWINSCAN.RPT.<tag>" beside the target.
  // `paths`: how the host spells a path, so that a name given as a host
  // path ("/srv/bbs/X.RPT", "C:\BBS\X.RPT") is told from one relative to
  // the current directory.
  explicit HostReportFile(HostFs& fs, std::size_t buffer_size = kBufferSize,
                          std::string temporary_tag = "new",
                          HostPaths paths = HostPaths(HostPathStyle::kPosix))
      : fs_(fs),
        buffer_size_(buffer_size == 0 ? 1 : buffer_size),
        temporary_tag_(std::move(temporary_tag)),
        paths_(paths) {}
  ~HostReportFile() override;
  // Moved, the file being written goes with it: only one may give it up.
  HostReportFile(HostReportFile&& other) noexcept;
  HostReportFile& operator=(HostReportFile&&) = delete;

  // The report on a descriptor that is already open, such as standard
  // output: Create opens nothing, Close closes nothing (and has nothing to
  // rename), and the name given to Create is only what messages call it.
  // With `hold`, no byte reaches the descriptor before Release, so that a
  // terminal showing the live screen gets the report after the screen
  // rather than inside it.
  static HostReportFile OnDescriptor(HostFs& fs, int fd, bool hold);

  std::int16_t Create(const std::string& name) override;
  std::int16_t Write(std::string_view bytes) override;
  std::int16_t Close() override;
  void Discard() override;
  bool IsOpen() const override { return fd_ >= 0; }
  std::string LastFailure() const override { return last_failure_; }

  // Hands what was held to the descriptor; 0 or the error number, with
  // LastFailure saying why.
  std::int16_t Release();

  // The host path of the file being written, "" when none is.
  const std::string& TemporaryPath() const { return temporary_path_; }

 private:
  // Tries names until one is free; 0 or the error number.
  std::int16_t CreateTemporary();
  // Write when the text does not simply fit the buffer, or cannot go.
  std::int16_t WriteAndFlush(std::string_view bytes);
  // Adds the bytes to those gathered, growing the buffer if they need it.
  void Keep(std::string_view bytes);
  std::int16_t Flush();
  // Gives the file up and says so; returns the error number of `host_errno`.
  std::int16_t Fail(const char* what, int host_errno);

  HostFs& fs_;
  std::size_t buffer_size_;
  std::string temporary_tag_;
  HostPaths paths_;
  int given_fd_ = -1;  // the descriptor of OnDescriptor, never closed here
  bool hold_ = false;
  int fd_ = -1;
  // What stood at the target's name when the file was created.
  enum class Earlier { kUnknown, kSome, kNone };
  Earlier earlier_ = Earlier::kUnknown;
  std::string name_;
  std::string host_path_;
  std::string temporary_path_;
  // The bytes gathered are the first used_; the buffer is made on the
  // first write and grows only to hold back a whole report or to take a
  // text longer than itself.
  std::string buffer_;
  std::size_t used_ = 0;
  std::string last_failure_;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_HOST_REPORT_FILE_H_
