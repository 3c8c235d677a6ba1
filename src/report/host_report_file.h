// TWINSCAN.RPT on the host, through the same file layer as the data files so
// that a test can make any of its calls fail. Lines are gathered in a buffer
// and handed to the host whole, so a failed write leaves the file holding
// exactly the lines of the writes before it.
#ifndef TWINSCAN_REPORT_HOST_REPORT_FILE_H_
#define TWINSCAN_REPORT_HOST_REPORT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/host_fs.h"
#include "report/report_file.h"

namespace twinscan {

class HostReportFile final : public ReportFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // `buffer_size`: how much is gathered before it goes to the host; a test
  // makes it small to see a report reach the host in several writes.
  explicit HostReportFile(HostFs& fs, std::size_t buffer_size = kBufferSize)
      : fs_(fs), buffer_size_(buffer_size == 0 ? 1 : buffer_size) {}
  ~HostReportFile() override;

  // The report on a descriptor that is already open, such as standard
  // output: Create opens nothing, Close closes nothing, and the name given
  // to Create is only what messages call it. With `hold`, no byte reaches
  // the descriptor before Release, so that a terminal showing the live
  // screen gets the report after the screen rather than inside it.
  static HostReportFile OnDescriptor(HostFs& fs, int fd, bool hold);

  std::int16_t Create(const std::string& name) override;
  std::int16_t Write(std::string_view bytes) override;
  std::int16_t Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  std::string LastFailure() const override { return last_failure_; }

  // Hands what was held to the descriptor; 0 or the error number, with
  // LastFailure saying why.
  std::int16_t Release();

 private:
  std::int16_t Flush();
  std::int16_t Fail(const char* what, int host_errno);

  HostFs& fs_;
  std::size_t buffer_size_;
  int given_fd_ = -1;  // the descriptor of OnDescriptor, never closed here
  bool hold_ = false;
  int fd_ = -1;
  bool failed_ = false;  // after a failed write nothing more is handed to the host
  std::string name_;
  std::string host_path_;
  std::string buffer_;
  std::string last_failure_;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_HOST_REPORT_FILE_H_
