// MemoryReportFile: a ReportFile in memory for tests. It keeps the report as
// it stands (an earlier one until a Commit puts the new one in its place)
// and the bytes written to the file being made, counts the calls, and can
// be told to fail Create, the n-th Write, Finish or Commit with a host
// errno, which it turns into the run's error number through
// ReportErrorNumber as the host's file would.
#ifndef TWINSCAN_REPORT_REPORT_TESTING_H_
#define TWINSCAN_REPORT_REPORT_TESTING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_file.h"

namespace twinscan {

class MemoryReportFile final : public ReportFile {
 public:
  // Keeps no buffer: every Write is sent as it comes.
  MemoryReportFile() : ReportFile(0) {}

  bool IsOpen() const override { return open_; }
  bool IsCommitted() const override { return committed_; }
  std::string LastFailure() const override { return last_failure_; }
  std::string Fate() const override;

  // The report that stood before the run.
  void SetEarlierReport(std::string contents);

  // Failures to come; errno 0 means none.
  void FailCreate(int host_errno) { create_errno_ = host_errno; }
  // REQUIRES: n >= 1. Counts the Writes since the last Create, from 1.
  void FailWrite(int n, int host_errno);
  void FailFinish(int host_errno) { finish_errno_ = host_errno; }
  void FailCommit(int host_errno) { commit_errno_ = host_errno; }

  // The report's bytes as it stands: the earlier one (empty when none)
  // until a Commit put the new one in its place.
  const std::string& Contents() const { return contents_; }
  bool HasReport() const { return has_report_; }
  // The bytes written to the file since the last Create, kept after it was
  // given up.
  const std::string& Written() const { return written_; }
  const std::string& Name() const { return name_; }
  int CreateCalls() const { return create_calls_; }
  int WriteCalls() const { return write_calls_; }
  int FinishCalls() const { return finish_calls_; }
  int CommitCalls() const { return commit_calls_; }
  int DiscardCalls() const { return discard_calls_; }

 private:
  std::int16_t CreateFile(const std::string& name) override;
  // A failing Write keeps none of its bytes and gives the file up.
  std::int16_t SendBytes(std::string_view bytes) override;
  // The file takes no more Writes afterwards even when Finish fails, as a
  // host handle is closed; only a Commit that succeeds puts it in place.
  std::int16_t FinishFile() override;
  std::int16_t CommitFile() override;
  void DiscardFile() override;
  std::int16_t Fail(int host_errno);

  std::string name_;
  std::string contents_;
  bool has_report_ = false;
  std::string written_;
  bool open_ = false;
  bool finished_ = false;  // finished, not yet committed
  bool committed_ = false;
  std::string last_failure_;
  int create_errno_ = 0;
  int write_fail_at_ = 0;
  int write_errno_ = 0;
  int finish_errno_ = 0;
  int commit_errno_ = 0;
  int create_calls_ = 0;
  int write_calls_ = 0;  // since the last Create
  int finish_calls_ = 0;
  int commit_calls_ = 0;
  int discard_calls_ = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_REPORT_TESTING_H_
