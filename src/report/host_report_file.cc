#include "report/host_report_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/dos_text.h"
#include "hostfs/host_error.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// How much a file on the disk grows before the host is asked to start
// putting it there.
constexpr std::int64_t kWriteBackStep = std::int64_t{8} << 20;

// Names tried for the file being written before the run gives up: each one
// taken is a file another run is writing, or one a killed run left behind.
constexpr int kTemporaryNames = 100;
// The longest name a directory entry takes on the hosts that run this.
constexpr std::size_t kMostNameBytes = 255;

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

// The directory that holds `path`, as a path of its own: "." for a bare
// name, the root for a name in it ("/", "C:\").
std::string DirectoryOf(const std::string& path, const HostPaths& paths) {
  const std::size_t slash = LastSeparator(path, paths);
  if (slash == std::string::npos) return ".";
  std::string dir = path.substr(0, slash);
  // Without its separator a root is no longer one: "" or the drive-relative "C:".
  if (dir.empty() || (dir.size() == 2 && dir[1] == ':')) dir = path.substr(0, slash + 1);
  return dir;
}

// The last component of `path`.
std::string NameOf(const std::string& path, const HostPaths& paths) {
  const std::size_t slash = LastSeparator(path, paths);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Windows takes names case-blind and without their trailing dots and blanks.
std::string ComparableName(std::string name, const HostPaths& paths) {
  if (paths.style() != HostPathStyle::kWindows) return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return AsciiUpper(std::move(name));
}

// The process number in the name of a replacing file of `target` (from
// TemporaryName), and which attempt it was; false for any other name.
bool TemporaryOwner(const std::string& name, const std::string& target, std::int64_t& pid,
                    int& attempt) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size() || name[0] != '.') return false;
  std::string tag = name.substr(dot + 1);
  attempt = 0;
  if (const std::size_t dash = tag.find('-'); dash != std::string::npos) {
    const std::string number = tag.substr(dash + 1);
    if (number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    attempt = std::stoi(number);
    tag.resize(dash);
  }
  if (tag.empty() || tag.size() > 10 || tag.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  pid = std::stoll(tag);
  return name == HostReportFile::TemporaryName(target, tag, attempt);
}

}  // namespace

HostReportFile::~HostReportFile() { Discard(); }

std::string HostReportFile::TemporaryName(const std::string& target_name, const std::string& tag,
                                          int attempt) {
  const std::string suffix = "." + tag + (attempt == 0 ? "" : "-" + std::to_string(attempt));
  std::string base = target_name;
  // A target near the longest name keeps the end that tells whose it is.
  if (1 + base.size() + suffix.size() > kMostNameBytes) {
    base.resize(kMostNameBytes - 1 - std::min(suffix.size(), kMostNameBytes - 1));
  }
  return "." + base + suffix;
}

bool HostReportFile::SameStoredFile(HostFs& fs, const HostPaths& paths, const std::string& a,
                                    const std::string& b) {
  HostEntryStatus at_a;
  HostEntryStatus at_b;
  const bool a_there = fs.EntryStatus(a, /*follow_link=*/true, at_a) == 0;
  const bool b_there = fs.EntryStatus(b, /*follow_link=*/true, at_b) == 0;
  if (a_there && b_there && at_a.id.SameFileAs(at_b.id)) {
    // One terminal, FIFO or device takes both outputs and stores neither.
    return at_a.kind == HostFileKind::kRegular;
  }
  if (a_there && b_there) return false;
  // A file still to be made: the same name in the same directory.
  if (ComparableName(NameOf(a, paths), paths) != ComparableName(NameOf(b, paths), paths)) {
    return false;
  }
  HostEntryStatus dir_a;
  HostEntryStatus dir_b;
  if (fs.EntryStatus(DirectoryOf(a, paths), true, dir_a) == 0 &&
      fs.EntryStatus(DirectoryOf(b, paths), true, dir_b) == 0) {
    return dir_a.id.SameFileAs(dir_b.id);
  }
  return ComparableName(a, paths) == ComparableName(b, paths);
}

HostReportFile::HostReportFile(HostReportFile&& other) noexcept
    : ReportFile(std::move(other)),
      fs_(other.fs_),
      temporary_tag_(std::move(other.temporary_tag_)),
      paths_(other.paths_),
      target_(other.target_),
      given_fd_(other.given_fd_),
      hold_(other.hold_),
      owner_(other.owner_),
      state_(std::exchange(other.state_, State::kNone)),
      fd_(std::exchange(other.fd_, -1)),
      sent_(other.sent_),
      written_back_(other.written_back_),
      owns_fd_(other.owns_fd_),
      earlier_(other.earlier_),
      name_(std::move(other.name_)),
      host_path_(std::move(other.host_path_)),
      temporary_path_(std::exchange(other.temporary_path_, std::string())),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      dir_path_(std::move(other.dir_path_)),
      target_name_(std::move(other.target_name_)),
      temporary_name_(std::exchange(other.temporary_name_, std::string())),
      guarded_(other.guarded_),
      removals_(other.removals_),
      removal_(std::exchange(other.removal_, -1)),
      held_(std::move(other.held_)),
      last_failure_(std::move(other.last_failure_)) {}

HostReportFile HostReportFile::OnDescriptor(HostFs& fs, int fd, bool hold) {
  HostReportFile file(fs);
  file.given_fd_ = fd;
  file.hold_ = hold;
  return file;
}

std::string HostReportFile::Where() const {
  // A name given as its whole host path is said once.
  return host_path_.empty() || host_path_ == name_ ? name_ : name_ + " (" + host_path_ + ")";
}

std::int16_t HostReportFile::RefuseGuarded(const HostFileId& id) {
  const GuardedFile* file = guarded_ == nullptr ? nullptr : GuardedFileOf(*guarded_, id);
  if (file == nullptr) return 0;
  Discard();
  last_failure_ = "cannot write " + Where() + ": it is " + file->name + " (" + file->host_path +
                  "), which this run reads and no output of it replaces; " + file->name +
                  " is left as it was";
  return error_number::kPermissionDenied;
}

std::int16_t HostReportFile::StopIfAsked() {
  return fs_.StopRequested() ? Fail("write", EINTR) : 0;
}

void HostReportFile::CloseDirectory() {
  if (dir_fd_ >= 0) fs_.Close(dir_fd_);
  dir_fd_ = -1;
}

std::int16_t HostReportFile::Fail(const char* what, int host_errno) {
  return FailWith(std::string("cannot ") + what + " " + Where() + ": " + HostErrorText(host_errno),
                  ReportErrorNumber(host_errno));
}

std::int16_t HostReportFile::FailWith(std::string text, std::int16_t error_number) {
  Discard();
  last_failure_ = std::move(text);
  // What became of the earlier file; a stream keeps what it was sent.
  if (owner_ != Owner::kStream) last_failure_ += Fate();
  return error_number;
}

std::string HostReportFile::Fate() const {
  if (name_.empty()) return "";
  if (state_ == State::kCommitted) {
    return owner_ == Owner::kReplacing ? "; the new " + name_ + " is complete and in place"
                                       : "; " + name_ + " is complete";
  }
  switch (owner_) {
    case Owner::kStream: return "";  // it keeps what it was sent
    case Owner::kInPlace:
      return "; " + name_ + ", written in place as its directory takes no new file, " +
             "is left incomplete";
    case Owner::kReplacing: break;
  }
  switch (earlier_) {
    case Earlier::kUnknown: break;
    case Earlier::kSome: return "; the earlier " + name_ + " is left as it was";
    case Earlier::kNone: return "; no " + name_ + " was written";
  }
  return "; " + name_ + " is left as it was";
}

std::int16_t HostReportFile::CreateFile(const std::string& name) {
  Discard();
  state_ = State::kNone;  // a file committed before is no longer this one
  name_ = name;
  held_.clear();
  sent_ = 0;
  written_back_ = 0;
  owner_ = Owner::kReplacing;
  earlier_ = Earlier::kUnknown;
  host_path_.clear();
  if (given_fd_ >= 0) {
    // Standard output may itself be a data file (twinscan -o - >> ALLFILES.DAT).
    HostEntryStatus status;
    if (fs_.StatusOf(given_fd_, status) == 0) {
      if (const std::int16_t e = RefuseGuarded(status.id); e != 0) return e;
    }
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
    HostEntryStatus status;
    if (const int rc = fs_.StatusOf(fd, status); rc < 0) return Fail("create", -rc);
    if (const std::int16_t e = RefuseGuarded(status.id); e != 0) return e;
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
  // What the name leads to: a data file of the run is refused by any name,
  // a link to it too; a name the user gave is followed only where it leads
  // to something that is written, not stored: a terminal, a pipe, a device.
  if (entry.kind != HostFileKind::kRegular && entry.kind != HostFileKind::kDirectory) {
    HostEntryStatus led_to;
    if (fs_.EntryStatus(host_path_, /*follow_link=*/true, led_to) == 0) {
      if (const std::int16_t e = RefuseGuarded(led_to.id); e != 0) return e;
      if (target_ == Target::kNamed && IsStream(led_to.kind)) return OpenNamedStream();
      if (target_ == Target::kNamed && led_to.kind == HostFileKind::kBlockDevice) {
        return FailWith(
            "cannot write " + Where() + ": it is a block device, which no report " + "writes over",
            error_number::kPermissionDenied);
      }
    }
  }
  if (const std::int16_t e = RefuseGuarded(entry.id); e != 0) return e;
  // A directory cannot be replaced, and a report the run may not write is
  // refused, as when it was written in place; anything else (a link, a
  // FIFO, another name of some other file) is replaced at the end, never
  // written through.
  if (entry.kind == HostFileKind::kDirectory) {
    const std::int16_t e = Fail("create", EISDIR);
    // Not an earlier report: nothing of it is left or lost.
    last_failure_ = "cannot create " + Where() + ": it is a directory";
    return e;
  }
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
  dir_path_ = DirectoryOf(host_path_, paths_);
  target_name_ = NameOf(host_path_, paths_);
  // The new file is made and named in the directory's own handle, so that
  // its longer name fits wherever the report's own does.
  int created = fs_.OpenDirectory(dir_path_);
  if (created >= 0) {
    dir_fd_ = created;
    RemoveStaleTemporaries();
    created = CreateTemporary();
  }
  if (created == 0) {
    owner_ = Owner::kReplacing;
    owns_fd_ = true;
    state_ = State::kOpen;
    if (removals_ != nullptr) removal_ = removals_->Keep(dir_fd_, temporary_name_, temporary_path_);
    if (earlier_file) {
      // The new report is its earlier one's owner's where the run may give
      // it to them (as root); else it is the run's user's.
      if (earlier.owner >= 0) fs_.SetOwner(fd_, earlier.owner, earlier.group);
      // Read by whom the earlier one was, and no one else; a file that root
      // writes is never left for anyone to write.
      const int permissions = HostUserId() == 0 ? earlier.permissions & ~0002 : earlier.permissions;
      if (const int rc = fs_.SetPermissions(fd_, permissions); rc < 0) {
        return Fail("create", -rc);
      }
    }
    return 0;
  }
  CloseDirectory();
  const int error = -created;
  if (ReportErrorNumber(error) != error_number::kPermissionDenied) return Fail("create", error);
  // The directory takes no new file. A report there that is a plain file
  // the run may write (the probe said so) is written in place, as it
  // always was: a failure then leaves it incomplete, which the line says.
  if (error != EROFS && earlier_file && earlier.links == 1) return OpenInPlace();
  return FailWith(
      "cannot create a new file in " + dir_path_ + " beside " + name_ + ": " + HostErrorText(error),
      ReportErrorNumber(error));
}

std::int16_t HostReportFile::OpenInPlace() {
  // Cut only once it is known not to be a file the run reads: the name may
  // have come to lead there since it was looked at.
  const int fd = fs_.Open(host_path_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return Fail("create", -fd);
  HostEntryStatus opened;
  if (const int rc = fs_.StatusOf(fd, opened); rc < 0) {
    fs_.Close(fd);
    return Fail("create", -rc);
  }
  if (const std::int16_t e = RefuseGuarded(opened.id); e != 0) {
    fs_.Close(fd);
    return e;
  }
  if (const int rc = fs_.Truncate(fd, 0); rc < 0) {
    fs_.Close(fd);
    return Fail("create", -rc);
  }
  owner_ = Owner::kInPlace;
  fd_ = fd;
  owns_fd_ = true;
  state_ = State::kOpen;
  return 0;
}

void HostReportFile::RemoveStaleTemporaries() {
  std::vector<HostDirEntry> entries;
  if (fs_.ListDirectory(dir_path_, entries) != 0) return;
  const std::string prefix = DirectoryPrefix();
  const std::int64_t user = HostUserId();
  for (const HostDirEntry& entry : entries) {
    std::int64_t pid = 0;
    int attempt = 0;
    if (entry.is_directory || !TemporaryOwner(entry.name, target_name_, pid, attempt)) continue;
    if (std::to_string(pid) == temporary_tag_ || !HostProcessIsGone(pid)) continue;
    // Never through a link, never another user's file.
    HostEntryStatus status;
    if (fs_.EntryStatus(prefix + entry.name, /*follow_link=*/false, status) != 0 ||
        status.kind != HostFileKind::kRegular || (user >= 0 && status.owner != user)) {
      continue;
    }
    fs_.RemoveAt(dir_fd_, entry.name);
  }
}

std::string HostReportFile::DirectoryPrefix() const {
  const std::size_t slash = LastSeparator(host_path_, paths_);
  return slash == std::string::npos ? "" : host_path_.substr(0, slash + 1);
}

int HostReportFile::CreateTemporary() {
  const std::string prefix = DirectoryPrefix();
  int last_taken = -EEXIST;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string name = TemporaryName(target_name_, temporary_tag_, attempt);
    // Created new or not at all: nothing that stands at the name is opened.
    const int fd =
        fs_.OpenAt(dir_fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_name_ = name;
      temporary_path_ = prefix + name;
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
  owner_ = Owner::kStream;
  const int fd = fs_.Open(host_path_, O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return Fail("create", -fd);
  // What was opened must still be what was looked at: a name changed in
  // between to lead to a stored file is never written through.
  HostEntryStatus opened;
  const int rc = fs_.StatusOf(fd, opened);
  if (rc < 0 || !IsStream(opened.kind)) {
    fs_.Close(fd);
    if (rc < 0) return Fail("create", -rc);
    return FailWith("cannot write " + Where() + ": it was changed to " +
                        HostFileKindText(opened.kind) + " while it was opened",
                    error_number::kPathFileAccess);
  }
  owner_ = Owner::kStream;
  fd_ = fd;
  owns_fd_ = true;
  state_ = State::kOpen;
  return 0;
}

std::int16_t HostReportFile::SendAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A regular file's write never waits, so it is never cut short by a
    // signal: the run's end is asked for here.
    if (const std::int16_t e = StopIfAsked(); e != 0) return e;
    const std::int64_t n = fs_.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return Fail("write", static_cast<int>(-n));
    // No progress and no reason: take it as a full disk.
    if (n == 0) return Fail("write", ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::int16_t HostReportFile::SendBytes(std::string_view bytes) {
  if (state_ != State::kOpen) {
    last_failure_ = "cannot write " + name_ + ": the file is not open";
    return error_number::kBadFileNameOrNumber;
  }
  if (hold_) {
    held_.append(bytes);
    return 0;
  }
  if (const std::int16_t e = SendAll(fd_, bytes); e != 0) return e;
  // A file on the disk is put there as it grows, a few MiB at a time, so
  // that the sync before its rename waits for the last of them alone.
  sent_ += static_cast<std::int64_t>(bytes.size());
  if (owner_ != Owner::kStream && sent_ - written_back_ >= kWriteBackStep) {
    fs_.StartWriteBack(fd_, written_back_, sent_ - written_back_);
    written_back_ = sent_;
  }
  return 0;
}

std::int16_t HostReportFile::FinishFile() {
  if (state_ != State::kOpen) return 0;
  // On the disk before it takes the name: a crash then leaves the earlier
  // report or the new one, never a part of it. A stream has no disk (a
  // terminal or a pipe refuses the sync).
  if (owner_ != Owner::kStream) {
    if (const std::int16_t e = StopIfAsked(); e != 0) return e;
    if (const int rc = fs_.Sync(fd_); rc < 0) return Fail("write", -rc);
  }
  const int fd = std::exchange(fd_, -1);
  state_ = State::kFinished;
  if (owns_fd_) {
    if (const int rc = fs_.Close(fd); rc < 0) return Fail("close", -rc);
  }
  return 0;
}

std::int16_t HostReportFile::CommitFile() {
  if (state_ != State::kFinished) return 0;
  if (owner_ == Owner::kReplacing) {
    // The last moment to stop: after the rename the new report is in place.
    if (const std::int16_t e = StopIfAsked(); e != 0) return e;
    // The name may have come to lead to a data file since it was created.
    HostEntryStatus now;
    const int looked = fs_.EntryStatus(host_path_, /*follow_link=*/true, now);
    if (looked < 0 && !NoEntry(-looked)) return Fail("finish", -looked);
    if (looked == 0) {
      if (const std::int16_t e = RefuseGuarded(now.id); e != 0) return e;
    }
    if (const int rc = fs_.RenameAt(dir_fd_, temporary_name_, target_name_); rc < 0) {
      return Fail("finish", -rc);
    }
    if (removals_ != nullptr) removals_->Forget(std::exchange(removal_, -1));
    temporary_path_.clear();
    temporary_name_.clear();
    CloseDirectory();
  }
  state_ = State::kCommitted;
  return 0;
}

void HostReportFile::DiscardFile() {
  // A committed report stays; only one being written or finished goes.
  if (state_ != State::kOpen && state_ != State::kFinished) return;
  held_.clear();
  if (fd_ >= 0 && owns_fd_) fs_.Close(fd_);
  fd_ = -1;
  if (!temporary_name_.empty() && dir_fd_ >= 0) fs_.RemoveAt(dir_fd_, temporary_name_);
  if (removals_ != nullptr && removal_ >= 0) removals_->Forget(std::exchange(removal_, -1));
  temporary_path_.clear();
  temporary_name_.clear();
  CloseDirectory();
  state_ = State::kNone;
}

std::int16_t HostReportFile::Release() {
  if (!hold_) return 0;
  hold_ = false;
  if (held_.empty() || given_fd_ < 0) return 0;
  const std::string held = std::move(held_);
  held_.clear();
  return SendAll(given_fd_, held);
}

}  // namespace twinscan
