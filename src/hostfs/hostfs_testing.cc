/*
 * Wraps a host file layer so that a test can see and spoil its calls. Nearly every override takes
 * the same path: Begin logs a record, Failure decides whether to answer -errno at once, and
 * otherwise the call goes to `host_` and its result into the record. The length of the log is the
 * number of the current call, which is what an armed fault is matched against. Two maps keyed by
 * descriptor carry state between calls: the path each was opened on, for the log, and the end a
 * cut gave its file, which Read and Seek obey.
 */
#include "hostfs/hostfs_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace twinscan {

const char* HostCallName(HostCall call) {
  switch (call) {
    case HostCall::kOpen: return "Open";
    case HostCall::kClose: return "Close";
    case HostCall::kRead: return "Read";
    case HostCall::kWrite: return "Write";
    case HostCall::kSeek: return "Seek";
    case HostCall::kListDirectory: return "ListDirectory";
    case HostCall::kIsDirectory: return "IsDirectory";
    case HostCall::kCurrentDirectory: return "CurrentDirectory";
    case HostCall::kMakeDirectory: return "MakeDirectory";
    case HostCall::kRemoveDirectory: return "RemoveDirectory";
    case HostCall::kStatusOf: return "StatusOf";
    case HostCall::kEntryStatus: return "EntryStatus";
    case HostCall::kSetPermissions: return "SetPermissions";
    case HostCall::kSync: return "Sync";
    case HostCall::kRename: return "Rename";
    case HostCall::kRemove: return "Remove";
    case HostCall::kOpenDirectory: return "OpenDirectory";
    case HostCall::kTruncate: return "Truncate";
    case HostCall::kSetOwner: return "SetOwner";
  }
  // Reached only by a value that is none of the enumerators; a new one needs its own case above.
  return "?";
}

// There is one armed fault, so a second call replaces the first. Number 0 matches nothing, nor
// does a number already passed, as the log only grows. A kError needs a positive errno: with 0 the
// call would be marked spoiled and still go through.
void FaultyFs::Arm(std::size_t call_number, Fault fault, int error) {
  armed_call_ = call_number;
  armed_fault_ = fault;
  armed_error_ = error;
}

// The reference points into a vector and holds only until the next record is pushed, so a caller
// must be done with it before anything else is logged.
CallRecord& FaultyFs::Begin(HostCall call, std::string path, int fd) {
  CallRecord record;
  record.call = call;
  record.path = std::move(path);
  record.fd = fd;
  log_.push_back(std::move(record));
  return log_.back();
}

bool FaultyFs::Spoil(CallRecord& record, Fault fault) {
  // Begin has already pushed the current record, so the first call sees a size of 1. Asking has
  // side effects on a match; callers therefore test first whether the fault can apply.
  if (log_.size() != armed_call_ || armed_fault_ != fault) return false;
  record.spoiled = true;
  struck_ = true;
  return true;
}

int FaultyFs::Failure(CallRecord& record) {
  if (Spoil(record, Fault::kError)) return armed_error_;
  // The rule answers -errno and the callers expect errno, hence the sign. It is asked only when no
  // armed error struck, and it leaves `struck_` alone. It must not call back into this object, as
  // a new record could move the one it is reading.
  const int by_rule = rule_ ? -rule_(record) : 0;
  if (by_rule != 0) record.spoiled = true;
  return by_rule;
}

// Includes opens that failed and those made through OpenAt, but not OpenDirectory, which has its
// own kind.
std::vector<std::string> FaultyFs::Opened() const {
  std::vector<std::string> paths;
  for (const CallRecord& record : log_) {
    if (record.call == HostCall::kOpen) paths.push_back(record.path);
  }
  return paths;
}

std::string FaultyFs::PathOf(int fd) const {
  const auto it = paths_.find(fd);
  return it == paths_.end() ? "" : it->second;
}

// Goes straight to the host, so it neither appears in the log nor shifts the numbers of later
// calls.
std::int64_t FaultyFs::Position(int fd) { return host_.Seek(fd, 0, SEEK_CUR); }

int FaultyFs::Open(const std::string& path, int flags, int mode) {
  CallRecord& record = Begin(HostCall::kOpen, path);
  // Failing before the host is asked means that a spoiled open creates or truncates nothing.
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  const int fd = host_.Open(path, flags, mode);
  record.result = fd;
  if (fd >= 0) {
    record.fd = fd;
    paths_[fd] = path;
    // Descriptor numbers are reused, so an end left by an earlier file must not cut this one.
    ends_.erase(fd);
  }
  return fd;
}

// The path is looked up for the record before the maps forget the descriptor. An injected error
// replaces whatever the host's close returned.
int FaultyFs::Close(int fd) {
  CallRecord& record = Begin(HostCall::kClose, PathOf(fd), fd);
  // As on Linux, a close that reports an error has still let the
  // descriptor go: nobody may close it again.
  const int rc = host_.Close(fd);
  paths_.erase(fd);
  ends_.erase(fd);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = rc);
}

std::int64_t FaultyFs::Read(int fd, void* buffer, std::size_t count) {
  CallRecord& record = Begin(HostCall::kRead, PathOf(fd), fd);
  const std::int64_t at = Position(fd);
  record.offset = at;
  record.count = count;
  // Nothing has been read yet, so the position and the buffer stay as they were.
  if (const int e = Failure(record); e != 0) return record.result = -e;
  if (const auto end = ends_.find(fd); end != ends_.end() && at >= 0) {
    const auto position = static_cast<std::uint64_t>(at);
    // With the end at 150 and the position at 100, a request for 100 bytes is trimmed to 50. The
    // comparison comes first because the subtraction is unsigned and would wrap past the end.
    count = position >= end->second ? 0 : std::min<std::uint64_t>(count, end->second - position);
  }
  std::int64_t n = count == 0 ? 0 : host_.Read(fd, buffer, count);
  // At least two bytes are needed, since half of one is none and would look like the end of the
  // file. The size is tested before Spoil so that a read too small to halve is not marked as
  // struck. Spoil matches a single kind of fault, so at most one of the two calls succeeds.
  if (n >= 2 && at >= 0 && (Spoil(record, Fault::kShort) || Spoil(record, Fault::kEndOfFile))) {
    const std::int64_t kept = n / 2;
    // The host has moved on by all `n` bytes, so the position goes back over those withheld: of 5
    // read, 2 are kept and the seek is -3. The buffer still holds all 5; only the returned count
    // tells the caller how many to use.
    host_.Seek(fd, kept - n, SEEK_CUR);
    if (armed_fault_ == Fault::kEndOfFile) {
      const auto length = static_cast<std::uint64_t>(at + kept);
      // The end belongs to this descriptor alone; the file on the host keeps its length, and
      // opening it again shows all of it. `cut_` outlives the close, for the test to compare with.
      ends_[fd] = length;
      cut_ = Cut{PathOf(fd), length};
    }
    n = kept;
  }
  if (n > 0) bytes_read_ += static_cast<std::uint64_t>(n);
  return record.result = n;
}

std::int64_t FaultyFs::Write(int fd, const void* buffer, std::size_t count) {
  CallRecord& record = Begin(HostCall::kWrite, PathOf(fd), fd);
  record.offset = Position(fd);
  record.count = count;
  if (const int e = Failure(record); e != 0) return record.result = -e;
  // Halved before the host sees it, so no seek back is needed: the position moves only over what
  // was written. The record keeps the count asked for.
  if (count >= 2 && Spoil(record, Fault::kShort)) count /= 2;
  return record.result = host_.Write(fd, buffer, count);
}

std::int64_t FaultyFs::Seek(int fd, std::int64_t offset, int whence) {
  CallRecord& record = Begin(HostCall::kSeek, PathOf(fd), fd);
  record.offset = whence == SEEK_SET ? offset : -1;
  record.whence = whence;
  if (const int e = Failure(record); e != 0) return record.result = -e;
  // The end of a file that was cut short is where it was cut.
  if (const auto end = ends_.find(fd); end != ends_.end() && whence == SEEK_END) {
    // With a cut at 150, an offset of -10 from the end becomes an absolute 140. The record still
    // shows SEEK_END, as the caller asked.
    return record.result =
               host_.Seek(fd, static_cast<std::int64_t>(end->second) + offset, SEEK_SET);
  }
  return record.result = host_.Seek(fd, offset, whence);
}

int FaultyFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) {
  CallRecord& record = Begin(HostCall::kListDirectory, path);
  if (const int e = Failure(record); e != 0) {
    // Cleared so that a caller who overlooks the error does not go on with entries from an earlier
    // listing.
    entries.clear();
    return static_cast<int>(record.result = -e);
  }
  return static_cast<int>(record.result = host_.ListDirectory(path, entries));
}

int FaultyFs::IsDirectory(const std::string& path, bool& is_directory) {
  CallRecord& record = Begin(HostCall::kIsDirectory, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.IsDirectory(path, is_directory));
}

int FaultyFs::CurrentDirectory(std::string& path) {
  CallRecord& record = Begin(HostCall::kCurrentDirectory, "");
  if (const int e = Failure(record); e != 0) {
    path.clear();
    return static_cast<int>(record.result = -e);
  }
  const int rc = host_.CurrentDirectory(path);
  // The path is known only after the host has answered, so a rule asked about this call sees an
  // empty one.
  record.path = path;
  return static_cast<int>(record.result = rc);
}

int FaultyFs::MakeDirectory(const std::string& path, int mode) {
  CallRecord& record = Begin(HostCall::kMakeDirectory, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.MakeDirectory(path, mode));
}

int FaultyFs::RemoveDirectory(const std::string& path) {
  CallRecord& record = Begin(HostCall::kRemoveDirectory, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.RemoveDirectory(path));
}

int FaultyFs::StatusOf(int fd, HostEntryStatus& status) {
  CallRecord& record = Begin(HostCall::kStatusOf, PathOf(fd), fd);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.StatusOf(fd, status));
}

int FaultyFs::OpenDirectory(const std::string& path) {
  CallRecord& record = Begin(HostCall::kOpenDirectory, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  const int fd = host_.OpenDirectory(path);
  record.result = fd;
  if (fd >= 0) {
    record.fd = fd;
    // Remembered like that of a file, so that later calls on names in this directory can be logged
    // by their whole path.
    paths_[fd] = path;
  }
  return fd;
}

std::string FaultyFs::PathAt(int dir_fd, const std::string& name) const {
  const std::string dir = PathOf(dir_fd);
  // A directory of "/" gives "/x" and "/bbs" gives "/bbs/x". For a descriptor not in the map the
  // name stands alone.
  return dir.empty() || dir.ends_with('/') ? dir + name : dir + "/" + name;
}

int FaultyFs::OpenAt(int dir_fd, const std::string& name, int flags, int mode) {
  const std::string path = PathAt(dir_fd, name);
  CallRecord& record = Begin(HostCall::kOpen, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  // The host gets the descriptor and the bare name; the joined path serves only the log and
  // `paths_`.
  const int fd = host_.OpenAt(dir_fd, name, flags, mode);
  record.result = fd;
  if (fd >= 0) {
    record.fd = fd;
    paths_[fd] = path;
    ends_.erase(fd);
  }
  return fd;
}

int FaultyFs::RenameAt(int dir_fd, const std::string& from, const std::string& to) {
  CallRecord& record = Begin(HostCall::kRename, PathAt(dir_fd, from));
  // Set before Failure, so that a rule can judge the call by its new name too.
  record.to = PathAt(dir_fd, to);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.RenameAt(dir_fd, from, to));
}

int FaultyFs::RemoveAt(int dir_fd, const std::string& name) {
  CallRecord& record = Begin(HostCall::kRemove, PathAt(dir_fd, name));
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.RemoveAt(dir_fd, name));
}

int FaultyFs::Truncate(int fd, std::int64_t length) {
  CallRecord& record = Begin(HostCall::kTruncate, PathOf(fd), fd);
  record.offset = length;
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.Truncate(fd, length));
}

int FaultyFs::SetOwner(int fd, std::int64_t owner, std::int64_t group) {
  // The record has no place for owner and group, so a rule can tell these calls apart only by
  // path, descriptor or order.
  CallRecord& record = Begin(HostCall::kSetOwner, PathOf(fd), fd);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.SetOwner(fd, owner, group));
}

int FaultyFs::EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) {
  CallRecord& record = Begin(HostCall::kEntryStatus, path);
  // Logged before Failure, so a rule can fail the status of a link and let through that of its
  // target, or the reverse.
  record.follow_link = follow_link;
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.EntryStatus(path, follow_link, status));
}

int FaultyFs::SetPermissions(int fd, int permissions) {
  CallRecord& record = Begin(HostCall::kSetPermissions, PathOf(fd), fd);
  record.permissions = permissions;
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.SetPermissions(fd, permissions));
}

int FaultyFs::Sync(int fd) {
  CallRecord& record = Begin(HostCall::kSync, PathOf(fd), fd);
  // An injected failure returns without any sync having reached the host.
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.Sync(fd));
}

int FaultyFs::Rename(const std::string& from, const std::string& to) {
  CallRecord& record = Begin(HostCall::kRename, from);
  record.to = to;
  // When this fails, the host has not been asked, so both names are as they were before the call.
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.Rename(from, to));
}

int FaultyFs::Remove(const std::string& path) {
  CallRecord& record = Begin(HostCall::kRemove, path);
  if (const int e = Failure(record); e != 0) return static_cast<int>(record.result = -e);
  return static_cast<int>(record.result = host_.Remove(path));
}

}  // namespace twinscan
