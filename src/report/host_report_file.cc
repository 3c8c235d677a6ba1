#include "report/host_report_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "run/run_errors.h"

namespace twinscan {

HostReportFile::~HostReportFile() {
  if (fd_ >= 0 && fd_ != given_fd_) fs_.Close(fd_);
}

HostReportFile HostReportFile::OnDescriptor(HostFs& fs, int fd, bool hold) {
  HostReportFile file(fs);
  file.given_fd_ = fd;
  file.hold_ = hold;
  return file;
}

std::int16_t HostReportFile::Fail(const char* what, int host_errno) {
  const std::string where = host_path_.empty() ? name_ : name_ + " (" + host_path_ + ")";
  last_failure_ = std::string("cannot ") + what + " " + where + ": " + std::strerror(host_errno);
  return ReportErrorNumber(host_errno);
}

std::int16_t HostReportFile::Create(const std::string& name) {
  if (fd_ >= 0) Close();
  name_ = name;
  if (given_fd_ >= 0) {
    host_path_.clear();
    buffer_.clear();
    failed_ = false;
    fd_ = given_fd_;
    return 0;
  }
  // A host that cannot tell its directory still resolves a relative name
  // there; "/" + name would put the report at the root instead.
  const std::string cwd = name.starts_with('/') ? "" : fs_.CurrentDirectory();
  host_path_ = cwd.empty() ? name : cwd + "/" + name;
  buffer_.clear();
  failed_ = false;
  const int fd = fs_.Open(host_path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("create", -fd);
  fd_ = fd;
  buffer_.reserve(buffer_size_);
  return 0;
}

std::int16_t HostReportFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const std::int64_t n = fs_.Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      failed_ = true;
      buffer_.clear();
      return Fail("write", static_cast<int>(-n));
    }
    if (n == 0) {  // no progress and no reason: take it as a full disk
      failed_ = true;
      buffer_.clear();
      return Fail("write", ENOSPC);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return 0;
}

std::int16_t HostReportFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    last_failure_ = "cannot write " + name_ + ": the file is not open";
    return error_number::kBadFileNameOrNumber;
  }
  if (failed_) return Fail("write", EIO);
  if (hold_) {
    buffer_.append(bytes);
    return 0;
  }
  if (buffer_.size() + bytes.size() > buffer_size_ && !buffer_.empty()) {
    if (const std::int16_t e = Flush(); e != 0) return e;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= buffer_size_) return Flush();
  return 0;
}

std::int16_t HostReportFile::Close() {
  if (fd_ < 0) return 0;
  std::int16_t result = 0;
  if (!failed_ && !hold_) result = Flush();
  const int fd = fd_;
  fd_ = -1;
  if (fd == given_fd_) return result;
  const int rc = fs_.Close(fd);
  if (result == 0 && rc < 0) result = Fail("close", -rc);
  return result;
}

std::int16_t HostReportFile::Release() {
  if (!hold_) return 0;
  hold_ = false;
  if (failed_ || buffer_.empty() || given_fd_ < 0) return 0;
  const int open_fd = fd_;
  fd_ = given_fd_;
  const std::int16_t result = Flush();
  fd_ = open_fd;
  return result;
}

}  // namespace twinscan
