// The in-memory report file of the tests.
#include "report/report_testing.h"

#include <cerrno>
#include <cstring>

namespace twinscan {

// Shared end of each failure. It clears both flags, so a later Finish or Commit does nothing, and
// keeps written_ and contents_ for the tests to inspect.
std::int16_t MemoryReportFile::Fail(int host_errno) {
  last_failure_ = name_ + " (memory): " + std::strerror(host_errno);
  open_ = false;
  finished_ = false;
  return ReportErrorNumber(host_errno);
}

void MemoryReportFile::SetEarlierReport(std::string contents) {
  // has_report_ is kept apart from the text, so an empty earlier report still counts as one.
  contents_ = std::move(contents);
  has_report_ = true;
}

std::int16_t MemoryReportFile::CreateFile(const std::string& name) {
  ++create_calls_;
  // Set before the failure check, because Fail and Fate put the name in their text.
  name_ = name;
  if (create_errno_ != 0) return Fail(create_errno_);
  written_.clear();
  write_calls_ = 0;
  open_ = true;
  committed_ = false;
  return 0;
}

void MemoryReportFile::FailWrite(int n, int host_errno) {
  write_fail_at_ = n;
  write_errno_ = host_errno;
}

std::int16_t MemoryReportFile::SendBytes(std::string_view bytes) {
  // Counted before the checks, so the failing write is included.
  ++write_calls_;
  if (!open_) return Fail(EBADF);
  if (write_errno_ != 0 && write_calls_ == write_fail_at_) return Fail(write_errno_);
  written_.append(bytes);
  return 0;
}

std::int16_t MemoryReportFile::FinishFile() {
  // Without an open file this succeeds and is not counted.
  if (!open_) return 0;
  ++finish_calls_;
  if (finish_errno_ != 0) return Fail(finish_errno_);
  open_ = false;
  finished_ = true;
  return 0;
}

std::int16_t MemoryReportFile::CommitFile() {
  if (!finished_) return 0;
  ++commit_calls_;
  if (commit_errno_ != 0) return Fail(commit_errno_);
  finished_ = false;
  committed_ = true;
  // Copied, not moved, so Written() still holds the bytes after the commit.
  contents_ = written_;
  has_report_ = true;
  return 0;
}

std::string MemoryReportFile::Fate() const {
  if (create_calls_ == 0) return "";
  // Tested first, since a commit sets has_report_ too.
  if (committed_) return "; the new " + name_ + " is complete and in place";
  return has_report_ ? "; the earlier " + name_ + " is left as it was"
                     : "; no " + name_ + " was written";
}

void MemoryReportFile::DiscardFile() {
  ++discard_calls_;
  open_ = false;
  finished_ = false;
}

}  // namespace twinscan
