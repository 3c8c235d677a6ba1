#include "report/host_report_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "dos/host_error.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// Names tried for the file being written before the run gives up: each one
// taken is a file another run is writing, or one a killed run left behind.
constexpr int kTemporaryNames = 100;

// The descriptor that a name of one of the process's open files stands for
// (/dev/stdout, /dev/fd/3, /proc/self/fd/3), or -1. Such a name is a link
// to whatever the descriptor is: replacing it would replace the system's
// /dev/stdout, and opening it would start a regular file anew.
int DescriptorNamed(std::string_view name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return -1;
    }
    return std::stoi(std::string(digits));
  }
  return -1;
}

// What a name the user gave may lead to and be written straight into.
bool IsStream(HostFileKind kind) {
  return kind == HostFileKind::kPipe || kind == HostFileKind::kDevice ||
         kind == HostFileKind::kSocket;
}

// Nothing stands at the name: ENOENT, or Windows' file or path not found.
bool NoEntry(int host_error) {
  return host_error == ENOENT ||
         (IsWindowsHostError(host_error) && HostErrorMeansNotFound(host_error));
}

// Where the last separator of `path` stands, or npos.
std::size_t LastSeparator(const std::string& path, const HostPaths& paths) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (paths.IsSeparator(path[i])) return i;
  }
  return std::string::npos;
}

}  // namespace

HostReportFile::~HostReportFile() { Discard(); }

HostReportFile::HostReportFile(HostReportFile&& other) noexcept
    // What the other's room took is counted before its buffer moves.
    : fs_((other.TakeBackRoom(), other.fs_)),
      buffer_size_(other.buffer_size_),
      temporary_tag_(std::move(other.temporary_tag_)),
      paths_(other.paths_),
      target_(other.target_),
      given_fd_(other.given_fd_),
      hold_(other.hold_),
      owner_(other.owner_),
      state_(std::exchange(other.state_, State::kNone)),
      fd_(std::exchange(other.fd_, -1)),
      owns_fd_(other.owns_fd_),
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

std::string HostReportFile::Where() const {
  return host_path_.empty() ? name_ : name_ + " (" + host_path_ + ")";
}

std::int16_t HostReportFile::Fail(const char* what, int host_errno) {
  return FailWith(std::string("cannot ") + what + " " + Where() + ": " + HostErrorText(host_errno),
                  ReportErrorNumber(host_errno));
}

std::int16_t HostReportFile::FailWith(std::string text, std::int16_t error_number) {
  Discard();
  last_failure_ = std::move(text);
  // What became of the earlier file; a stream keeps what it was sent.
  switch (owner_) {
    case Owner::kStream: break;
    case Owner::kInPlace:
      last_failure_ += "; " + name_ + ", written in place as its directory takes no new file, " +
                       "is left incomplete";
      break;
    case Owner::kReplacing:
      switch (earlier_) {
        case Earlier::kUnknown: last_failure_ += "; " + name_ + " is left as it was"; break;
        case Earlier::kSome:
          last_failure_ += "; the earlier " + name_ + " is left as it was";
          break;
        case Earlier::kNone: last_failure_ += "; no " + name_ + " was written"; break;
      }
      break;
  }
  return error_number;
}

std::int16_t HostReportFile::Create(const std::string& name) {
  Discard();
  name_ = name;
  used_ = 0;
  owner_ = Owner::kReplacing;
  earlier_ = Earlier::kUnknown;
  host_path_.clear();
  if (given_fd_ >= 0) {
    owner_ = Owner::kStream;
    fd_ = given_fd_;
    owns_fd_ = false;
    state_ = State::kOpen;
    return 0;
  }
  // A host that cannot tell its directory still resolves a relative name
  // there; "/" + name would put the report at the root instead.
  std::string cwd;
  if (paths_.style() == HostPathStyle::kWindows) {
    fs_.CurrentDirectory(cwd);
    host_path_ = cwd.empty() ? name : paths_.Normalise(name, cwd);
  } else {
    if (!name.starts_with('/')) fs_.CurrentDirectory(cwd);
    host_path_ = cwd.empty() ? name : cwd + (cwd.ends_with('/') ? "" : "/") + name;
  }

  const bool named_descriptor =
      target_ == Target::kNamed && paths_.style() == HostPathStyle::kPosix;
  if (const int fd = named_descriptor ? DescriptorNamed(name) : -1; fd >= 0) {
    HostFileKind kind = HostFileKind::kOther;
    if (const int rc = fs_.KindOf(fd, kind); rc < 0) return Fail("create", -rc);
    owner_ = Owner::kStream;
    fd_ = fd;
    owns_fd_ = false;
    state_ = State::kOpen;
    return 0;
  }

  // What stands at the name now, a link as itself.
  HostEntryStatus entry;
  if (const int looked = fs_.EntryStatus(host_path_, /*follow_link=*/false, entry); looked < 0) {
    if (!NoEntry(-looked)) return Fail("create", -looked);
    earlier_ = Earlier::kNone;
    return CreateReplacing(entry);
  }
  earlier_ = Earlier::kSome;
  // A name the user gave is followed only where it leads to something
  // that is written, not stored: a terminal, a pipe, a device.
  if (target_ == Target::kNamed && entry.kind != HostFileKind::kRegular &&
      entry.kind != HostFileKind::kDirectory) {
    HostEntryStatus led_to;
    if (fs_.EntryStatus(host_path_, /*follow_link=*/true, led_to) == 0) {
      if (IsStream(led_to.kind)) return OpenNamedStream();
      if (led_to.kind == HostFileKind::kBlockDevice) {
        return FailWith(
            "cannot write " + Where() + ": it is a block device, which no report " + "writes over",
            error_number::kPermissionDenied);
      }
    }
  }
  // A directory cannot be replaced, and a report the run may not write is
  // refused, as when it was written in place; anything else (a link, a
  // FIFO, another name of some other file) is replaced at the end, never
  // written through.
  if (entry.kind == HostFileKind::kDirectory) return Fail("create", EISDIR);
  if (entry.kind == HostFileKind::kRegular) {
    const int probe =
        fs_.Open(host_path_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (probe < 0) return Fail("create", -probe);
    fs_.Close(probe);
  }
  return CreateReplacing(entry);
}

std::int16_t HostReportFile::CreateReplacing(const HostEntryStatus& earlier) {
  const bool earlier_file = earlier_ == Earlier::kSome && earlier.kind == HostFileKind::kRegular;
  const int created = CreateTemporary();
  if (created == 0) {
    owner_ = Owner::kReplacing;
    owns_fd_ = true;
    state_ = State::kOpen;
    // The new report is read by whom the earlier one was, and no one else.
    if (earlier_file) {
      if (const int rc = fs_.SetPermissions(fd_, earlier.permissions); rc < 0) {
        return Fail("create", -rc);
      }
    }
    return 0;
  }
  const int error = -created;
  if (ReportErrorNumber(error) != error_number::kPermissionDenied) return Fail("create", error);
  // The directory takes no new file. A report there that is a plain file
  // the run may write (the probe said so) is written in place, as it
  // always was: a failure then leaves it incomplete, which the line says.
  if (error != EROFS && earlier_file && earlier.links == 1) {
    const int fd = fs_.Open(host_path_,
                            O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return Fail("create", -fd);
    owner_ = Owner::kInPlace;
    fd_ = fd;
    owns_fd_ = true;
    state_ = State::kOpen;
    return 0;
  }
  const std::size_t slash = LastSeparator(host_path_, paths_);
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? host_path_.substr(0, 1)
                                                     : host_path_.substr(0, slash);
  return FailWith(
      "cannot create a new file in " + dir + " beside " + name_ + ": " + HostErrorText(error),
      ReportErrorNumber(error));
}

int HostReportFile::CreateTemporary() {
  const std::size_t slash = LastSeparator(host_path_, paths_);
  const std::string dir = slash == std::string::npos ? "" : host_path_.substr(0, slash + 1);
  const std::string base = "." + host_path_.substr(dir.size()) + "." + temporary_tag_;
  int last_taken = -EEXIST;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string path = dir + base + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    // Created new or not at all: nothing that stands at the name is opened.
    const int fd = fs_.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_path_ = path;
      return 0;
    }
    // Taken (another run's file, or one a killed run left): the next name.
    if (!HostErrorMeansExists(-fd)) return fd;
    last_taken = fd;
  }
  return last_taken;
}

std::int16_t HostReportFile::OpenNamedStream() {
  // A FIFO's open waits for its reader; a signal that ends the run ends
  // the wait too, through the file layer.
  const int fd = fs_.Open(host_path_, O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return Fail("create", -fd);
  // What was opened must still be what was looked at: a name changed in
  // between to lead to a stored file is never written through.
  HostFileKind kind = HostFileKind::kOther;
  const int rc = fs_.KindOf(fd, kind);
  if (rc < 0 || !IsStream(kind)) {
    fs_.Close(fd);
    if (rc < 0) return Fail("create", -rc);
    return FailWith("cannot write " + Where() + ": it was changed to " + HostFileKindText(kind) +
                        " while it was opened",
                    error_number::kPathFileAccess);
  }
  owner_ = Owner::kStream;
  fd_ = fd;
  owns_fd_ = true;
  state_ = State::kOpen;
  return 0;
}

std::int16_t HostReportFile::Flush(int fd) {
  std::size_t done = 0;
  while (done < used_) {
    const std::int64_t n = fs_.Write(fd, buffer_.data() + done, used_ - done);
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

void HostReportFile::TakeBackRoom() {
  if (room() == nullptr) return;
  used_ = static_cast<std::size_t>(room() - buffer_.data());
  SetRoom(nullptr, 0);
}

void HostReportFile::OpenRoom() {
  // The common case, a line that fits the buffer, is then a copy and no
  // more, in Write. The buffer grows for a long text or for held bytes;
  // unheld, it still goes to the host at its own size.
  const std::size_t room = hold_ ? buffer_.size() : std::min(buffer_.size(), buffer_size_);
  if (state_ == State::kOpen && used_ < room) {
    SetRoom(buffer_.data() + used_, room - used_);
  }
}

std::int16_t HostReportFile::WriteBytes(std::string_view bytes) {
  TakeBackRoom();
  const std::int16_t e = WriteAndFlush(bytes);
  OpenRoom();
  return e;
}

std::int16_t HostReportFile::WriteAndFlush(std::string_view bytes) {
  if (state_ != State::kOpen) {
    last_failure_ = "cannot write " + name_ + ": the file is not open";
    return error_number::kBadFileNameOrNumber;
  }
  if (hold_) {
    Keep(bytes);
    return 0;
  }
  // Each text reaches the host whole, in one write with the texts before it.
  if (used_ + bytes.size() > buffer_size_ && used_ != 0) {
    if (const std::int16_t e = Flush(fd_); e != 0) return e;
  }
  Keep(bytes);
  return used_ >= buffer_size_ ? Flush(fd_) : 0;
}

std::int16_t HostReportFile::Finish() {
  TakeBackRoom();
  if (state_ != State::kOpen) return 0;
  if (!hold_) {
    if (const std::int16_t e = Flush(fd_); e != 0) return e;
  }
  // On the disk before it takes the name: a crash then leaves the earlier
  // report or the new one, never a part of it. A stream has no disk (a
  // terminal or a pipe refuses the sync).
  if (owner_ != Owner::kStream) {
    if (const int rc = fs_.Sync(fd_); rc < 0) return Fail("write", -rc);
  }
  const int fd = std::exchange(fd_, -1);
  state_ = State::kFinished;
  if (owns_fd_) {
    if (const int rc = fs_.Close(fd); rc < 0) return Fail("close", -rc);
  }
  return 0;
}

std::int16_t HostReportFile::Commit() {
  TakeBackRoom();
  if (state_ == State::kOpen) {
    if (const std::int16_t e = Finish(); e != 0) return e;
  }
  if (state_ != State::kFinished) return 0;
  if (owner_ == Owner::kReplacing) {
    if (const int rc = fs_.Rename(temporary_path_, host_path_); rc < 0) return Fail("finish", -rc);
    temporary_path_.clear();
  }
  state_ = State::kCommitted;
  return 0;
}

void HostReportFile::Discard() {
  TakeBackRoom();
  // A committed report stays; only one being written or finished goes.
  if (state_ != State::kOpen && state_ != State::kFinished) return;
  used_ = 0;
  if (fd_ >= 0 && owns_fd_) fs_.Close(fd_);
  fd_ = -1;
  if (!temporary_path_.empty()) {
    fs_.Remove(temporary_path_);
    temporary_path_.clear();
  }
  state_ = State::kNone;
}

std::int16_t HostReportFile::Release() {
  TakeBackRoom();
  if (!hold_) return 0;
  hold_ = false;
  if (used_ == 0 || given_fd_ < 0) return 0;
  return Flush(given_fd_);
}

}  // namespace twinscan
