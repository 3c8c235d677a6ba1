#include "report/host_report_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dos/host_error.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// Names tried for the file being written before the run gives up: each one
// taken is a file another run is writing, or one a killed run left behind.
constexpr int kTemporaryNames = 100;

// Nothing stands at the name: ENOENT, or Windows' file or path not found.
bool NoEntry(int host_error) {
  return host_error == ENOENT ||
         (IsWindowsHostError(host_error) && HostErrorMeansNotFound(host_error));
}

}  // namespace

HostReportFile::~HostReportFile() { Discard(); }

HostReportFile::HostReportFile(HostReportFile&& other) noexcept
    : fs_(other.fs_),
      buffer_size_(other.buffer_size_),
      temporary_tag_(std::move(other.temporary_tag_)),
      paths_(other.paths_),
      given_fd_(other.given_fd_),
      hold_(other.hold_),
      fd_(std::exchange(other.fd_, -1)),
      earlier_(other.earlier_),
      name_(std::move(other.name_)),
      host_path_(std::move(other.host_path_)),
      temporary_path_(std::exchange(other.temporary_path_, std::string())),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      last_failure_(std::move(other.last_failure_)) {}

HostReportFile HostReportFile::OnDescriptor(HostFs& fs, int fd, bool hold) {
  HostReportFile file(fs);
  file.given_fd_ = fd;
  file.hold_ = hold;
  return file;
}

std::int16_t HostReportFile::Fail(const char* what, int host_errno) {
  Discard();
  const std::string where = host_path_.empty() ? name_ : name_ + " (" + host_path_ + ")";
  last_failure_ = std::string("cannot ") + what + " " + where + ": " + HostErrorText(host_errno);
  // A report of its own file never replaces the earlier one unfinished.
  if (given_fd_ < 0) {
    switch (earlier_) {
      case Earlier::kUnknown: last_failure_ += "; " + name_ + " is left as it was"; break;
      case Earlier::kSome: last_failure_ += "; the earlier " + name_ + " is left as it was"; break;
      case Earlier::kNone: last_failure_ += "; no " + name_ + " was written"; break;
    }
  }
  return ReportErrorNumber(host_errno);
}

std::int16_t HostReportFile::Create(const std::string& name) {
  Discard();
  name_ = name;
  used_ = 0;
  if (given_fd_ >= 0) {
    host_path_.clear();
    fd_ = given_fd_;
    return 0;
  }
  // A host that cannot tell its directory still resolves a relative name
  // there; "/" + name would put the report at the root instead.
  if (paths_.style() == HostPathStyle::kWindows) {
    const std::string cwd = fs_.CurrentDirectory();
    host_path_ = cwd.empty() ? name : paths_.Normalise(name, cwd);
  } else {
    const std::string cwd = name.starts_with('/') ? "" : fs_.CurrentDirectory();
    host_path_ = cwd.empty() ? name : cwd + (cwd.ends_with('/') ? "" : "/") + name;
  }
  earlier_ = Earlier::kUnknown;

  // What stands at the name now. A directory cannot be replaced, and a
  // report the run may not write is refused, as when it was written in
  // place; anything else (a link, a FIFO, another name of some other file)
  // is replaced at the end, never written through.
  HostFileKind kind = HostFileKind::kOther;
  if (const int looked = fs_.EntryKind(host_path_, kind); looked == 0) {
    earlier_ = Earlier::kSome;
    if (kind == HostFileKind::kDirectory) return Fail("create", EISDIR);
    if (kind == HostFileKind::kRegular) {
      const int probe =
          fs_.Open(host_path_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
      if (probe < 0) return Fail("create", -probe);
      fs_.Close(probe);
    }
  } else if (NoEntry(-looked)) {
    earlier_ = Earlier::kNone;
  } else {
    return Fail("create", -looked);
  }
  return CreateTemporary();
}

std::int16_t HostReportFile::CreateTemporary() {
  std::size_t slash = std::string::npos;
  for (std::size_t i = host_path_.size(); i-- > 0 && slash == std::string::npos;) {
    if (paths_.IsSeparator(host_path_[i])) slash = i;
  }
  const std::string dir = slash == std::string::npos ? "" : host_path_.substr(0, slash + 1);
  const std::string base = "." + host_path_.substr(dir.size()) + "." + temporary_tag_;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string path = dir + base + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    // Created new or not at all: nothing that stands at the name is opened.
    const int fd = fs_.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_path_ = path;
      return 0;
    }
    if (fd != -EEXIST) return Fail("create", -fd);
  }
  return Fail("create", EEXIST);
}

std::int16_t HostReportFile::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    const std::int64_t n = fs_.Write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) return Fail("write", static_cast<int>(-n));
    // No progress and no reason: take it as a full disk.
    if (n == 0) return Fail("write", ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return 0;
}

void HostReportFile::Keep(std::string_view bytes) {
  if (buffer_.size() < used_ + bytes.size()) {
    buffer_.resize(std::max({buffer_size_, 2 * buffer_.size(), used_ + bytes.size()}));
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

std::int16_t HostReportFile::Write(std::string_view bytes) {
  // The common case, a line that fits the buffer, is a copy and no more.
  if (fd_ >= 0 && used_ + bytes.size() < buffer_.size()) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return 0;
  }
  return WriteAndFlush(bytes);
}

std::int16_t HostReportFile::WriteAndFlush(std::string_view bytes) {
  if (fd_ < 0) {
    last_failure_ = "cannot write " + name_ + ": the file is not open";
    return error_number::kBadFileNameOrNumber;
  }
  if (hold_) {
    Keep(bytes);
    return 0;
  }
  // Each text reaches the host whole, in one write with the texts before it.
  if (used_ + bytes.size() > buffer_size_ && used_ != 0) {
    if (const std::int16_t e = Flush(); e != 0) return e;
  }
  Keep(bytes);
  return used_ >= buffer_size_ ? Flush() : 0;
}

std::int16_t HostReportFile::Close() {
  if (fd_ < 0) return 0;
  if (fd_ == given_fd_) {
    const std::int16_t result = hold_ ? 0 : Flush();
    fd_ = -1;
    return result;
  }
  if (const std::int16_t e = Flush(); e != 0) return e;
  // On the disk before it takes the name: a crash then leaves the earlier
  // report or the new one, never a part of it.
  if (const int rc = fs_.Sync(fd_); rc < 0) return Fail("write", -rc);
  const int fd = fd_;
  fd_ = -1;
  if (const int rc = fs_.Close(fd); rc < 0) return Fail("close", -rc);
  if (const int rc = fs_.Rename(temporary_path_, host_path_); rc < 0) return Fail("finish", -rc);
  temporary_path_.clear();
  return 0;
}

void HostReportFile::Discard() {
  // A report that is whole (closed) stays; only one being written goes.
  if (fd_ < 0 && temporary_path_.empty()) return;
  used_ = 0;
  if (fd_ >= 0 && fd_ != given_fd_) fs_.Close(fd_);
  fd_ = -1;
  if (!temporary_path_.empty()) {
    fs_.Remove(temporary_path_);
    temporary_path_.clear();
  }
}

std::int16_t HostReportFile::Release() {
  if (!hold_) return 0;
  hold_ = false;
  if (used_ == 0 || given_fd_ < 0) return 0;
  const int open_fd = fd_;
  fd_ = given_fd_;
  const std::int16_t result = Flush();
  if (result == 0) fd_ = open_fd;
  return result;
}

}  // namespace twinscan
