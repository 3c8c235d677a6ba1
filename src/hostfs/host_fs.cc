/*
 * Carries out the host file calls directly on POSIX system calls and hands each failure back as
 * minus errno, so one signed result tells both outcomes. Open, OpenAt, Read, Write, Truncate and
 * Sync repeat a call that a signal interrupted, until it finishes or StopRequested() answers true.
 * EntryStatus and StatusOf both go through Describe, so a file looked up by path and the same file
 * held open give ids that can be compared. OpenAt, RenameAt and RemoveAt work on a descriptor such
 * as OpenDirectory gives, which the caller must Close.
 */
#include "hostfs/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>

namespace twinscan {
namespace {

// A listing looks for a signal this often.
constexpr int kEntriesBetweenStopChecks = 256;

HostFileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return HostFileKind::kRegular;
  if (S_ISDIR(mode)) return HostFileKind::kDirectory;
  if (S_ISLNK(mode)) return HostFileKind::kSymbolicLink;
  if (S_ISFIFO(mode)) return HostFileKind::kPipe;
  if (S_ISCHR(mode)) return HostFileKind::kDevice;
  if (S_ISBLK(mode)) return HostFileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return HostFileKind::kSocket;
  return HostFileKind::kOther;
}

// Sets every field of `status`, so a caller may use one object for several files and nothing of
// the last one stays behind.
void Describe(const struct stat& st, HostEntryStatus& status) {
  status.kind = KindOfMode(st.st_mode);
  status.links = st.st_nlink;
  // Keeps only the read, write and execute bits: a mode of 0104755, a regular file with setuid,
  // gives 0755.
  status.permissions = static_cast<int>(st.st_mode & 0777);
  status.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
  // st_size is signed; a negative one would turn into a huge unsigned size, so it counts as 0.
  status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  status.owner = st.st_uid;
  status.group = st.st_gid;
}

}  // namespace

std::int64_t HostUserId() { return ::geteuid(); }

int ChangeHostDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : -errno; }

bool HostProcessIsGone(std::int64_t pid) {
  // kill takes 0 and negative numbers for process groups, and a number too big for pid_t would be
  // cut down to some other process's.
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  // Signal 0 only checks and delivers nothing. A process of another user fails with EPERM, which
  // still means that it runs.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Each retry after EINTR first asks whether the signal was one that ends the
// run: then the call gives up at once.
int PosixHostFs::Open(const std::string& path, int flags, int mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

int PosixHostFs::Close(int fd) {
  // Linux has released the descriptor even when close is interrupted, so a
  // retry could close someone else's file.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return -errno;
}

std::int64_t PosixHostFs::Read(int fd, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return n;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

std::int64_t PosixHostFs::Write(int fd, const void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::write(fd, buffer, count);
    // A short count goes back as it is: if 60 of 100 bytes were taken the answer is 60, and the
    // other 40 are the caller's to write.
    if (n >= 0) return n;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

std::int64_t PosixHostFs::Seek(int fd, std::int64_t offset, int whence) {
  const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (position < 0) return -errno;
  return position;
}

int PosixHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -errno;
  const int dir_fd = ::dirfd(dir);
  int result = 0;
  // Counts turns of the loop, "." and ".." among them, so the first check falls on turn 256 and a
  // short directory never asks.
  for (int listed = 1;; ++listed) {
    if (listed % kEntriesBetweenStopChecks == 0 && StopRequested()) {
      result = -EINTR;
      break;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    // Cleared first, it makes `result` 0 at the end.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      result = -errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = entry->d_type == DT_DIR;
    // A link counts as what it points to, as an open or a lookup would see it.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      // Flag 0 follows a link. One that leads nowhere fails here and is listed as no directory,
      // without failing the listing.
      is_directory = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, is_directory});
  }
  ::closedir(dir);
  // A listing cut short by an error or a stop hands back no entries rather than some of them.
  if (result != 0) entries.clear();
  return result;
}

// Follows links, and leaves `is_directory` as it was on failure.
int PosixHostFs::IsDirectory(const std::string& path, bool& is_directory) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -errno;
  is_directory = S_ISDIR(st.st_mode);
  return 0;
}

int PosixHostFs::CurrentDirectory(std::string& path) {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      path = std::move(buffer);
      return 0;
    }
    if (errno != ERANGE) {
      const int error = errno;
      path.clear();
      return -error;
    }
    // ERANGE means only that the buffer was too small, so try again with twice the room: 4096
    // bytes, then 8192.
    buffer.resize(buffer.size() * 2);
  }
}

int PosixHostFs::MakeDirectory(const std::string& path, int mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
  return -errno;
}

int PosixHostFs::RemoveDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) == 0) return 0;
  return -errno;
}

int PosixHostFs::EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) {
  struct stat st {};
  const int rc = follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return -errno;
  Describe(st, status);
  return 0;
}

int PosixHostFs::StatusOf(int fd, HostEntryStatus& status) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  Describe(st, status);
  return 0;
}

int PosixHostFs::OpenDirectory(const std::string& path) {
#ifdef O_PATH
  // A directory the run may write into but not list is still a place to
  // name files in.
  constexpr int kLookOnly = O_PATH;
#else
  constexpr int kLookOnly = O_RDONLY;
#endif
  // O_DIRECTORY makes anything but a directory fail with ENOTDIR.
  return Open(path, kLookOnly | O_DIRECTORY | O_CLOEXEC, 0);
}

int PosixHostFs::OpenAt(int dir_fd, const std::string& name, int flags, int mode) {
  for (;;) {
    const int fd = ::openat(dir_fd, name.c_str(), flags, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

int PosixHostFs::RenameAt(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0) return 0;
  return -errno;
}

int PosixHostFs::RemoveAt(int dir_fd, const std::string& name) {
  // Without AT_REMOVEDIR in the flags, unlinkat does not remove a directory.
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0) return 0;
  return -errno;
}

int PosixHostFs::Truncate(int fd, std::int64_t length) {
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

int PosixHostFs::SetOwner(int fd, std::int64_t owner, std::int64_t group) {
  // An owner or group of -1 stays all ones in the unsigned type, which fchown reads as "leave this
  // one alone".
  if (::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return 0;
  return -errno;
}

int PosixHostFs::SetPermissions(int fd, int permissions) {
  // The mask also means that setuid, setgid and sticky bits are never set from here.
  if (::fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0) return 0;
  return -errno;
}

int PosixHostFs::Sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR || StopRequested()) return -errno;
  }
}

void PosixHostFs::StartWriteBack(int fd, std::int64_t offset, std::int64_t length) {
#ifdef __linux__
  // Errors and all are the final fsync's to report.
  (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

int PosixHostFs::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  return -errno;
}

int PosixHostFs::Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return 0;
  return -errno;
}

}  // namespace twinscan
