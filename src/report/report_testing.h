// MemoryReportFile: a ReportFile in memory for tests. It keeps the report as
// it stands (an earlier one until a Close puts the new one in its place) and
// the bytes written to the file being made, counts the calls, and can be
// told to fail Create, the n-th Write or Close with a host errno, which it
// turns into the run's error number through ReportErrorNumber as the host's
// file would.
#ifndef TWINSCAN_REPORT_REPORT_TESTING_H_
#define TWINSCAN_REPORT_REPORT_TESTING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_file.h"

namespace twinscan {

class MemoryReportFile final : public ReportFile {
 public:
  std::int16_t Create(const std::string& name) override;
  // A failing Write keeps none of its bytes and gives the file up.
  std::int16_t Write(std::string_view bytes) override;
  // The file is closed afterwards even when Close fails, as a host handle
  // is; only a Close that succeeds puts it in place.
  std::int16_t Close() override;
  void Discard() override;
  bool IsOpen() const override { return open_; }
  std::string LastFailure() const override { return last_failure_; }

  // The report that stood before the run.
  void SetEarlierReport(std::string contents);

  // Failures to come; errno 0 means none.
  void FailCreate(int host_errno) { create_errno_ = host_errno; }
  // REQUIRES: n >= 1. Counts the Writes since the last Create, from 1.
  void FailWrite(int n, int host_errno);
  void FailClose(int host_errno) { close_errno_ = host_errno; }

  // The report's bytes as it stands: the earlier one (empty when none)
  // until a Close put the new one in its place.
  const std::string& Contents() const { return contents_; }
  bool HasReport() const { return has_report_; }
  // The bytes written to the file since the last Create, kept after it was
  // given up.
  const std::string& Written() const { return written_; }
  const std::string& Name() const { return name_; }
  int CreateCalls() const { return create_calls_; }
  int WriteCalls() const { return write_calls_; }
  int CloseCalls() const { return close_calls_; }
  int DiscardCalls() const { return discard_calls_; }

 private:
  std::int16_t Fail(int host_errno);

  std::string name_;
  std::string contents_;
  bool has_report_ = false;
  std::string written_;
  bool open_ = false;
  std::string last_failure_;
  int create_errno_ = 0;
  int write_fail_at_ = 0;
  int write_errno_ = 0;
  int close_errno_ = 0;
  int create_calls_ = 0;
  int write_calls_ = 0;  // since the last Create
  int close_calls_ = 0;
  int discard_calls_ = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_REPORT_TESTING_H_
