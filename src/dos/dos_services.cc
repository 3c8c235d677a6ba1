#include "dos/dos_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "base/dos_text.h"
#include "hostfs/host_error.h"

namespace twinscan {

namespace {

// DOS hands out the numbers after its five standard handles.
constexpr std::uint16_t kFirstHandle = 5;
// Large enough that walking ALLFILES.DAT costs a handful of reads, small
// enough to be no burden beside the record store.
constexpr std::size_t kReadAheadSize = std::size_t{256} * 1024;
constexpr std::size_t kHeaderSize = 7;
constexpr std::uint8_t kHeaderMark = 0xFD;
// Attribute bits of a directory search.
constexpr int kHiddenBit = 0x02;
constexpr int kDirectoryBit = 0x10;
// Every entry but a volume label.
constexpr int kCountMask = 0xF7;

// The result and a NUL over the first bytes of the caller's text. A text too
// short for them grows rather than being written past its end.
void WriteOver(std::string& text, const std::string& value) {
  if (text.size() < value.size() + 1) text.resize(value.size() + 1, ' ');
  text.replace(0, value.size() + 1, value + '\0');
}

// One part (name or extension) DOS-style: "*" matches whatever is left of
// the part, "?" one character or the end of the part (DOS padded its names
// with blanks, which "?" also matched), anything else itself, ignoring case.
bool PartMatches(const std::string& pattern, const std::string& name) {
  std::size_t n = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (n < name.size()) ++n;
      continue;
    }
    if (n >= name.size() || AsciiUpper(name[n]) != AsciiUpper(p)) return false;
    ++n;
  }
  return n == name.size();
}

void SplitAtLastDot(const std::string& text, std::string& base, std::string& extension) {
  const std::size_t dot = text.rfind('.');
  base = dot == std::string::npos ? text : text.substr(0, dot);
  extension = dot == std::string::npos ? "" : text.substr(dot + 1);
}

// As DOS matched a search pattern against a directory entry: name and
// extension apart, so "*" alone finds only names without an extension and
// "*.*" finds everything.
bool DosNameMatches(const std::string& pattern, const std::string& name) {
  std::string pattern_base, pattern_extension, name_base, name_extension;
  SplitAtLastDot(pattern, pattern_base, pattern_extension);
  SplitAtLastDot(name, name_base, name_extension);
  return PartMatches(pattern_base, name_base) && PartMatches(pattern_extension, name_extension);
}

std::size_t LastDosSeparator(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace

struct DosServices::Impl {
  struct Handle {
    int fd = -1;
    int access = 0;  // 0 read, 1 write, 2 both
    std::string dos_name;
    std::string host_path;
    std::uint64_t size_at_open = 0;
    // Where the next transfer without a position happens.
    std::uint64_t position = 0;
    // Where the host's own file offset stands, when known.
    bool host_offset_known = true;
    std::uint64_t host_offset = 0;
    // Bytes of the file from `ahead_start`, read in one go and handed out to
    // later reads; only what a plain read at that place would give. The
    // buffer is made on the first refill and kept. It is never cleared: only
    // its first ahead_size bytes count and a read fills them, so pages it
    // never needs cost neither time nor memory. It is a snapshot of up to
    // 256 KiB as the file stood when it was filled: what the BBS writes into
    // that stretch during the scan (a record changed by an upload) is not
    // seen until the next fill. Our own writes through the handle drop it.
    std::unique_ptr<std::uint8_t[]> ahead;
    std::size_t ahead_capacity = 0;
    std::size_t ahead_size = 0;
    std::uint64_t ahead_start = 0;

    void Forget() {
      ahead_size = 0;
      host_offset_known = false;
    }
  };

  Impl(HostFs& host_fs, DriveMap drive_map, std::string path)
      : fs(host_fs), drives(std::move(drive_map)), path_variable(std::move(path)) {}

  ECode Fail(int dos_error, const std::string& what, const std::string& reason) {
    last_failure = what + ": " + reason;
    last_failure_drive = 0;
    return RefusedStatus(dos_error);
  }
  ECode FailHost(int host_errno, const std::string& what) {
    return Fail(DosErrorNumber(host_errno), what, HostErrorText(host_errno));
  }
  // The drive a DOS path names (1 = A), or the current one.
  int DriveOf(const std::string& dos_path) const {
    const int named = DriveNumberOf(dos_path);
    return named >= 0 ? named : drives.CurrentDrive();
  }
  ECode FailResolve(const DriveMap::Resolved& resolved, const std::string& action,
                    const std::string& dos_name) {
    if (resolved.error == dos_error::kInvalidDrive) {
      // The setting that would map the drive is what the operator needs.
      return Fail(resolved.error, action + " " + dos_name, drives.UnmappedText(DriveOf(dos_name)));
    }
    const std::string reason = resolved.host_errno != 0 ? HostErrorText(resolved.host_errno)
                               : resolved.error == dos_error::kPathNotFound ? "path not found"
                                                                            : "file not found";
    const ECode status =
        Fail(resolved.error, action + " " + dos_name + " (" + resolved.host_path + ")", reason);
    last_failure_drive = resolved.drive;
    return status;
  }
  static std::string Described(const Handle& handle, const char* action) {
    return std::string(action) + " " + handle.dos_name + " (" + handle.host_path + ")";
  }

  // TransferBlock's whole way, for every transfer and every failure.
  [[gnu::noinline]] ECode Transfer(std::uint16_t handle, int code, std::uint64_t position,
                                   std::uint8_t* buffer, std::uint16_t& count);

  // The record loop's read, of bytes the read-ahead holds, in a few steps:
  // the checks of the whole way that such a read passes. Where the bytes
  // lie, with the handle's position moved past them, or null when the read
  // must take the whole way.
  const std::uint8_t* TakeAhead(std::uint16_t handle, std::uint64_t position, std::uint16_t count);

  // The record loop asks for the same handle for every record: the last
  // one found is kept at hand. A map's elements stay where they are until
  // erased, and Erase forgets it.
  Handle* Find(std::uint16_t number) {
    if (found != nullptr && found_number == number) return found;
    const auto it = handles.find(number);
    if (it == handles.end()) return nullptr;
    found_number = number;
    found = &it->second;
    return found;
  }
  void Erase(std::uint16_t number) {
    found = nullptr;
    handles.erase(number);
  }
  ECode BadHandle(std::uint16_t number) {
    return Fail(dos_error::kInvalidHandle, "handle " + std::to_string(number), "not an open file");
  }

  std::uint16_t FreeHandle() const {
    std::uint16_t number = kFirstHandle;
    for (const auto& [used, handle] : handles) {
      if (used != number) break;
      ++number;
    }
    return number;
  }

  // Puts the host's offset at `position`; 0 or -errno.
  int SeekHost(Handle& handle, std::uint64_t position) {
    if (handle.host_offset_known && handle.host_offset == position) return 0;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return -EINVAL;
    }
    const std::int64_t at = fs.Seek(handle.fd, static_cast<std::int64_t>(position), SEEK_SET);
    if (at < 0) {
      handle.host_offset_known = false;
      return static_cast<int>(at);
    }
    handle.host_offset = position;
    handle.host_offset_known = true;
    return 0;
  }

  // Reads from the host at its offset until `count` bytes or the end of the
  // file; the number read, or -errno. The read-ahead asks for more than its
  // caller needs: a failure once `needed` bytes are in lies past them, so
  // the read ends there with what it has, and a later read that reaches
  // that place meets the failure itself.
  std::int64_t ReadHost(Handle& handle, std::uint8_t* buffer, std::size_t count,
                        std::size_t needed) {
    std::size_t done = 0;
    while (done < count) {
      const std::int64_t n = fs.Read(handle.fd, buffer + done, count - done);
      if (n < 0) {
        handle.host_offset_known = false;
        if (done > 0 && done >= needed) break;
        return n;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      handle.host_offset += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  // What a plain read of `count` bytes at `position` would give, served from
  // the read-ahead where it holds them; the number read or -errno.
  std::int64_t ReadAt(Handle& handle, std::uint64_t position, std::uint8_t* buffer,
                      std::size_t count) {
    if (count == 0) return 0;
    const std::uint64_t ahead_end = handle.ahead_start + handle.ahead_size;
    if (position >= handle.ahead_start && position + count <= ahead_end) {
      std::memcpy(buffer, handle.ahead.get() + (position - handle.ahead_start), count);
      return static_cast<std::int64_t>(count);
    }
    // A short read-ahead proves nothing about the bytes after it (the file
    // may have grown), so a read past its end asks the host again.
    handle.ahead_size = 0;
    // Each refill is a few milliseconds of a long walk at most: a signal
    // that asks the run to end fails the transfer here, however large the
    // file and however few of its records are kept.
    if (fs.StopRequested()) return -EINTR;
    if (const int rc = SeekHost(handle, position); rc != 0) return rc;
    const std::size_t want = std::max(kReadAheadSize, count);
    if (handle.ahead_capacity < want) {
      handle.ahead = std::make_unique_for_overwrite<std::uint8_t[]>(want);
      handle.ahead_capacity = want;
    }
    const std::int64_t got = ReadHost(handle, handle.ahead.get(), want, count);
    if (got < 0) return got;
    handle.ahead_size = static_cast<std::size_t>(got);
    handle.ahead_start = position;
    const std::size_t n = std::min(count, handle.ahead_size);
    std::memcpy(buffer, handle.ahead.get(), n);
    return static_cast<std::int64_t>(n);
  }

  // Writes at `position` until all is written or the host takes no more
  // (a full disk gave DOS a short count, not an error); the number written
  // or -errno. A failure after some bytes have gone (ENOSPC once the disk
  // fills) ends the transfer with those bytes, as write(2) itself would.
  std::int64_t WriteAt(Handle& handle, std::uint64_t position, const std::uint8_t* buffer,
                       std::size_t count) {
    handle.ahead_size = 0;
    if (const int rc = SeekHost(handle, position); rc != 0) return rc;
    std::size_t done = 0;
    while (done < count) {
      const std::int64_t n = fs.Write(handle.fd, buffer + done, count - done);
      if (n < 0) {
        handle.host_offset_known = false;
        if (done > 0) break;
        return n;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      handle.host_offset += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  // Entries of the directory a DOS path names whose names match its last
  // part and that the attribute mask lets in: as in a DOS search, a hidden
  // entry needs the hidden bit and a directory the directory bit (a hidden
  // directory both); plain files always count. The host has no system
  // files or volume labels. The count, or minus a DOS error number.
  int CountEntries(const std::string& dos_path, int attribute, std::string& host_dir) {
    const std::string path = BeforeNul(dos_path);
    const std::size_t cut = LastDosSeparator(path);
    const std::string pattern = path.substr(cut);
    const DriveMap::Resolved dir = drives.Resolve(fs, path.substr(0, cut));
    host_dir = dir.host_path;
    search_refusal.clear();
    if (dir.error != 0) {
      if (dir.host_errno != 0)
        search_refusal = dir.host_path + ": " + HostErrorText(dir.host_errno);
      return -(dir.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : dir.error);
    }
    if (!dir.is_directory) return -dos_error::kPathNotFound;
    if (pattern.empty()) return -dos_error::kNoMoreFiles;
    std::vector<HostDirEntry> entries;
    if (const int rc = fs.ListDirectory(dir.host_path, entries); rc != 0) {
      // A directory that is gone is an answer; any other failure is the
      // host's refusal, and its reason is worth telling.
      if (!HostErrorMeansNotFound(-rc)) search_refusal = dir.host_path + ": " + HostErrorText(-rc);
      return -DosErrorNumber(-rc);
    }
    int count = 0;
    for (const HostDirEntry& entry : entries) {
      // The host has no hidden bit; a leading dot is its way of saying so.
      const bool hidden = !entry.name.empty() && entry.name[0] == '.';
      if (hidden && (attribute & kHiddenBit) == 0) continue;
      if (entry.is_directory && (attribute & kDirectoryBit) == 0) continue;
      if (DosNameMatches(pattern, entry.name)) ++count;
    }
    return count;
  }

  HostFs& fs;
  DriveMap drives;
  std::string path_variable;
  std::map<std::uint16_t, Handle> handles;
  Handle* found = nullptr;  // the handle of found_number, when not null
  std::uint16_t found_number = 0;
  std::string last_failure;
  GuardedFiles read_files;
  int last_failure_drive = 0;
  // Why the host refused the directory of the last count.
  std::string search_refusal;
};

DosServices::DosServices(HostFs& fs, DriveMap drives, std::string path_variable)
    : impl_(std::make_unique<Impl>(fs, std::move(drives), std::move(path_variable))) {}

DosServices::~DosServices() {
  for (const auto& [number, handle] : impl_->handles) impl_->fs.Close(handle.fd);
}

const DriveMap& DosServices::drives() const { return impl_->drives; }

const GuardedFiles& DosServices::ReadFiles() const { return impl_->read_files; }

bool DosServices::SizesOf(std::uint16_t handle, std::uint64_t& at_open, std::uint64_t& now) {
  const Impl::Handle* open = impl_->Find(handle);
  if (open == nullptr) return false;
  HostEntryStatus status;
  if (impl_->fs.StatusOf(open->fd, status) != 0) return false;
  at_open = open->size_at_open;
  now = status.size;
  return true;
}

std::string DosServices::LastFailure() const { return impl_->last_failure; }

int DosServices::LastFailureDrive() const { return impl_->last_failure_drive; }

std::string DosServices::LastSearchRefusal() const { return impl_->search_refusal; }

std::string DosServices::HostPathOf(const std::string& dos_path) {
  return impl_->drives.Resolve(impl_->fs, dos_path).host_path;
}

int DosServices::DosVersion() const { return 500; }

ECode DosServices::DirectoryOp(int code, std::int16_t& drive, std::string& path) {
  Impl& services = *impl_;
  ECode status = 0;
  const int wanted = static_cast<std::uint8_t>(drive);
  switch (code) {
    case directory_op::kCurrentDirectory: {
      const int which =
          wanted == directory_op::kDefaultDrive ? services.drives.CurrentDrive() : wanted;
      if (!services.drives.DriveRoot(which)) {
        status = services.Fail(dos_error::kInvalidDrive, "current directory",
                               services.drives.UnmappedText(which));
        break;
      }
      WriteOver(path, services.drives.CurrentDosDirectory(which));
      services.drives.PreferSpellingOf(services.drives.CurrentHostDirectory(which));
      break;
    }
    case directory_op::kChangeDirectory: {
      // As DOS did, an unknown drive letter leaves the default as it was.
      if (wanted != directory_op::kDefaultDrive) services.drives.SetCurrentDrive(wanted);
      const std::string target = BeforeNul(path);
      if (target.empty()) break;
      // Only the program's own idea of the current directory moves: the
      // host process stays where it was started.
      int host_errno = 0;
      if (const int error = services.drives.ChangeDirectory(services.fs, target, &host_errno);
          error != 0) {
        status = services.Fail(error, "change directory to " + target,
                               host_errno != 0 ? HostErrorText(host_errno)
                               : error == dos_error::kInvalidDrive
                                   ? services.drives.UnmappedText(services.DriveOf(target))
                                   : "path not found");
      }
      break;
    }
    case directory_op::kMakeDirectory:
    case directory_op::kRemoveDirectory: {
      const bool making = code == directory_op::kMakeDirectory;
      const std::string target = BeforeNul(path);
      if (target.empty()) break;
      const DriveMap::Resolved where = services.drives.Resolve(services.fs, target);
      const char* action = making ? "make directory" : "remove directory";
      const bool usable =
          making ? where.error == dos_error::kFileNotFound || where.error == 0 : where.error == 0;
      if (!usable) {
        // A missing directory on the way, or the one to remove, is "path
        // not found" to DOS.
        DriveMap::Resolved refused = where;
        if (refused.error == dos_error::kFileNotFound) refused.error = dos_error::kPathNotFound;
        status = services.FailResolve(refused, action, target);
        break;
      }
      if (making && where.error == 0) {
        status = services.FailHost(
            EEXIST, std::string(action) + " " + target + " (" + where.host_path + ")");
        break;
      }
      if (!making && !where.is_directory) {
        status = services.Fail(dos_error::kPathNotFound,
                               std::string(action) + " " + target + " (" + where.host_path + ")",
                               "not a directory");
        break;
      }
      if (!making && where.host_path == services.drives.CurrentHostDirectory(where.drive)) {
        status = services.Fail(dos_error::kRemoveCurrentDirectory,
                               std::string(action) + " " + target + " (" + where.host_path + ")",
                               "it is the current directory");
        break;
      }
      const int rc = making ? services.fs.MakeDirectory(where.host_path, 0777)
                            : services.fs.RemoveDirectory(where.host_path);
      if (rc != 0) {
        status = services.FailHost(
            -rc, std::string(action) + " " + target + " (" + where.host_path + ")");
      }
      break;
    }
    default:
      status = services.Fail(dos_error::kInvalidFunction,
                             "directory operation " + std::to_string(code), "no such operation");
      break;
  }
  // DOS wrote the drive number into the low byte only.
  drive = static_cast<std::int16_t>((static_cast<std::uint16_t>(drive) & 0xFF00u) |
                                    static_cast<std::uint16_t>(services.drives.CurrentDrive()));
  return status;
}

ECode DosServices::FindOnPath(const std::string& name, int attribute, std::string& result) {
  Impl& services = *impl_;
  const std::string wanted = BeforeNul(name);
  if (wanted.empty()) {
    return services.Fail(dos_error::kFileNotFound, "search for an empty name", "file not found");
  }
  std::string host_dir;
  if (services.CountEntries(wanted, attribute, host_dir) > 0) {
    WriteOver(result, "");
    services.drives.PreferSpellingOf(
        services.drives.CurrentHostDirectory(services.drives.CurrentDrive()));
    return 0;
  }
  // The DOS form of each element is upper case: while the element is
  // searched, and afterwards when it holds the name, that form stands for
  // the element, not for a directory beside it whose name differs only in
  // case.
  const std::string preferred_before = services.drives.PreferredSpelling();
  // Only the variable named PATH is read, and an empty element is passed
  // over rather than ending the search: a file that is on the search path
  // is found wherever on it it lies.
  const std::string& path = services.path_variable;
  const HostPaths& paths = services.drives.paths();
  for (std::size_t start = 0; start <= path.size();) {
    // A PATH may be long and its directories large: a signal that asks the
    // run to end stops the search between two of them.
    if (services.fs.StopRequested()) {
      services.drives.PreferSpellingOf(preferred_before);
      return services.Fail(dos_error::kFileNotFound, wanted,
                           "the search of the PATH was interrupted");
    }
    std::size_t end = path.find(paths.ListSeparator(), start);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty()) continue;
    std::optional<std::string> dos = services.drives.ToDos(element);
    if (!dos) continue;  // on no drive: DOS could not have named it
    // The element as written: a trailing separator stays one.
    if (paths.IsSeparator(element.back()) && dos->back() != '\\') *dos += '\\';
    const std::string candidate = *dos + (dos->back() == '\\' ? "" : "\\") + wanted;
    services.drives.PreferSpellingOf(element);
    if (services.CountEntries(candidate, attribute, host_dir) > 0) {
      WriteOver(result, *dos);
      return 0;
    }
  }
  services.drives.PreferSpellingOf(preferred_before);
  const ECode status =
      services.Fail(dos_error::kFileNotFound, wanted,
                    "not in the current directory (" +
                        services.drives.CurrentHostDirectory(services.drives.CurrentDrive()) +
                        ") or on the PATH");
  // The search began in the current directory, on the current drive.
  services.last_failure_drive = services.drives.CurrentDrive();
  return status;
}

ECode DosServices::OpenFile(int code, const std::string& name, int mode, int attribute,
                            std::uint16_t& handle) {
  Impl& services = *impl_;
  const std::string dos_name = BeforeNul(name);
  if (dos_name.empty()) {
    Impl::Handle* open = services.Find(handle);
    if (open == nullptr) return services.BadHandle(handle);
    const Impl::Handle closing = std::move(*open);
    services.Erase(handle);
    if (const int rc = services.fs.Close(closing.fd); rc != 0) {
      return services.FailHost(-rc, Impl::Described(closing, "close"));
    }
    return 0;
  }
  if (code < open_file::kOpen || code > open_file::kOpenAtLastByte) {
    services.last_failure = "open " + dos_name + ": no such open operation " + std::to_string(code);
    return 1;
  }

  int access = 2;
  int flags = O_RDWR | O_CREAT | O_TRUNC;
  int host_mode = (attribute & 1) != 0 ? 0444 : 0666;
  if (code != open_file::kCreate) {
    access = mode & 7;
    const int sharing = mode & 0x70;
    // Sharing is not enforced on this host: nothing else here locks files.
    if (access > 2 || sharing > 0x40) {
      return services.Fail(dos_error::kInvalidAccessCode, "open " + dos_name,
                           "invalid mode byte " + std::to_string(mode));
    }
    flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    host_mode = 0;
  }
  const DriveMap::Resolved where = services.drives.Resolve(services.fs, dos_name);
  const bool creating_new = code == open_file::kCreate && where.error == dos_error::kFileNotFound;
  if (where.error != 0 && !creating_new) return services.FailResolve(where, "open", dos_name);
  if (where.error == 0 && where.is_directory) {
    return services.FailHost(EISDIR, "open " + dos_name + " (" + where.host_path + ")");
  }
  // Without O_NONBLOCK a FIFO would wait for a writer (and a serial line
  // for its carrier) before the check below could refuse it; a regular file
  // does not mind the flag.
  const std::string described = "open " + dos_name + " (" + where.host_path + ")";
  const int fd =
      services.fs.Open(where.host_path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, host_mode);
  if (fd < 0) return services.FailHost(-fd, described);
  // Only a regular file is a data file: a FIFO could keep a read waiting for
  // ever and a device (/dev/urandom) never end. DOS refused a device name
  // the same way.
  HostEntryStatus status;
  if (const int rc = services.fs.StatusOf(fd, status);
      rc != 0 || status.kind != HostFileKind::kRegular) {
    services.fs.Close(fd);
    if (rc != 0) return services.FailHost(-rc, described);
    return services.Fail(dos_error::kAccessDenied, described,
                         std::string("not a regular file but ") + HostFileKindText(status.kind));
  }
  const std::uint16_t number = services.FreeHandle();
  if (number < kFirstHandle) {  // every 16-bit number taken
    services.fs.Close(fd);
    return services.FailHost(EMFILE, described);
  }
  Impl::Handle& opened = services.handles[number];
  opened.fd = fd;
  opened.access = access;
  opened.dos_name = dos_name;
  opened.host_path = where.host_path;
  opened.size_at_open = status.size;
  handle = number;
  // What the run reads is what its outputs must never replace.
  if (access != 1) services.read_files.push_back({status.id, dos_name, where.host_path});
  if (code == open_file::kOpenAtLastByte) {
    const std::int64_t size = services.fs.Seek(fd, 0, SEEK_END);
    opened.host_offset_known = false;
    if (size < 0)
      return services.FailHost(static_cast<int>(-size), Impl::Described(opened, "seek"));
    opened.position = size > 0 ? static_cast<std::uint64_t>(size) - 1 : 0;
  }
  return 0;
}

ECode DosServices::FileSize(std::uint16_t handle, std::uint64_t& size) {
  Impl& services = *impl_;
  Impl::Handle* open = services.Find(handle);
  if (open == nullptr) return services.BadHandle(handle);
  open->Forget();
  const std::int64_t end = services.fs.Seek(open->fd, 0, SEEK_END);
  if (end < 0) return services.FailHost(static_cast<int>(-end), Impl::Described(*open, "seek"));
  size = static_cast<std::uint64_t>(end);
  const std::int64_t start = services.fs.Seek(open->fd, 0, SEEK_SET);
  if (start < 0) return services.FailHost(static_cast<int>(-start), Impl::Described(*open, "seek"));
  open->host_offset = 0;
  open->host_offset_known = true;
  open->position = 0;
  return 0;
}

const std::uint8_t* DosServices::Impl::TakeAhead(std::uint16_t handle, std::uint64_t position,
                                                 std::uint16_t count) {
  if (count == 0 ||
      position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return nullptr;
  }
  Handle* open = Find(handle);
  if (open == nullptr || open->access == 1) return nullptr;
  const std::uint64_t at = position != 0 ? position : open->position;
  if (at < open->ahead_start || at + count > open->ahead_start + open->ahead_size) return nullptr;
  open->position = at + count;
  return open->ahead.get() + (at - open->ahead_start);
}

ECode DosServices::TransferBlock(std::uint16_t handle, int code, std::uint64_t position,
                                 std::uint8_t* buffer, std::uint16_t& count) {
  if (code == transfer::kRead) {
    if (const std::uint8_t* held = impl_->TakeAhead(handle, position, count)) {
      std::memcpy(buffer, held, count);
      return 0;
    }
  }
  return impl_->Transfer(handle, code, position, buffer, count);
}

ECode DosServices::ReadBlock(std::uint16_t handle, std::uint64_t position, std::uint8_t* buffer,
                             std::uint16_t& count, const std::uint8_t*& bytes) {
  if (const std::uint8_t* held = impl_->TakeAhead(handle, position, count)) {
    bytes = held;
    return 0;
  }
  bytes = buffer;
  return impl_->Transfer(handle, transfer::kRead, position, buffer, count);
}

std::size_t DosServices::HeldRecords(std::uint16_t handle, std::uint64_t position,
                                     std::uint16_t length, const std::uint8_t*& bytes) {
  if (length == 0 || position == 0 ||
      position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  Impl::Handle* open = impl_->Find(handle);
  if (open == nullptr || open->access == 1) return 0;
  const std::uint64_t ahead_end = open->ahead_start + open->ahead_size;
  if (position < open->ahead_start || position >= ahead_end) return 0;
  const std::uint64_t held = (ahead_end - position) / length;
  open->position = position + held * length;
  bytes = open->ahead.get() + (position - open->ahead_start);
  return static_cast<std::size_t>(held);
}

ECode DosServices::Impl::Transfer(std::uint16_t handle, int code, std::uint64_t position,
                                  std::uint8_t* buffer, std::uint16_t& count) {
  Impl& services = *this;
  if (code != transfer::kRead && code != transfer::kWrite && code != transfer::kReadAfterHeader &&
      code != transfer::kWriteWithHeader) {
    services.last_failure = "transfer: no such operation " + std::to_string(code);
    return 3;
  }
  Impl::Handle* open = services.Find(handle);
  if (open == nullptr) return services.BadHandle(handle);
  const bool reading = code == transfer::kRead || code == transfer::kReadAfterHeader;
  if ((reading && open->access == 1) || (!reading && open->access == 0)) {
    return services.Fail(dos_error::kAccessDenied,
                         Impl::Described(*open, reading ? "read" : "write"),
                         "the file is not open for that");
  }
  if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return services.FailHost(EINVAL, Impl::Described(*open, "seek"));
  }
  std::uint64_t at = position != 0 ? position : open->position;
  std::int64_t done = 0;
  if (reading) {
    if (code == transfer::kReadAfterHeader) {
      std::uint8_t header[kHeaderSize];
      const std::int64_t got = services.ReadAt(*open, at, header, kHeaderSize);
      if (got < 0) return services.FailHost(static_cast<int>(-got), Impl::Described(*open, "read"));
      at += static_cast<std::uint64_t>(got);
    }
    done = services.ReadAt(*open, at, buffer, count);
    if (done < 0) return services.FailHost(static_cast<int>(-done), Impl::Described(*open, "read"));
  } else {
    if (code == transfer::kWriteWithHeader) {
      // The header names the buffer as segment and offset. On a flat host
      // these words mean nothing: the segment is 0 and the offset the low
      // 16 bits of the buffer's address, kept only so the layout is DOS's.
      const auto offset = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer));
      const std::uint8_t header[kHeaderSize] = {kHeaderMark,
                                                0,
                                                0,
                                                static_cast<std::uint8_t>(offset & 0xFFu),
                                                static_cast<std::uint8_t>(offset >> 8),
                                                static_cast<std::uint8_t>(count & 0xFFu),
                                                static_cast<std::uint8_t>(count >> 8)};
      const std::int64_t put = services.WriteAt(*open, at, header, kHeaderSize);
      if (put < 0)
        return services.FailHost(static_cast<int>(-put), Impl::Described(*open, "write"));
      at += static_cast<std::uint64_t>(put);
      if (put < static_cast<std::int64_t>(kHeaderSize)) {
        open->position = at;
        count = 0;
        return 0;
      }
    }
    done = services.WriteAt(*open, at, buffer, count);
    if (done < 0)
      return services.FailHost(static_cast<int>(-done), Impl::Described(*open, "write"));
  }
  open->position = at + static_cast<std::uint64_t>(done);
  count = static_cast<std::uint16_t>(done);
  return 0;
}

int DosServices::CountMatching(const std::string& pattern) {
  std::string host_dir;
  const int count = impl_->CountEntries(pattern, kCountMask, host_dir);
  return count > 0 ? count : 0;
}

void DosServices::CloseHandle(std::uint16_t handle, std::int16_t& rc) {
  Impl& services = *impl_;
  rc = 0;
  Impl::Handle* open = services.Find(handle);
  if (open == nullptr) {
    services.BadHandle(handle);
    rc = dos_error::kInvalidHandle;
    return;
  }
  const Impl::Handle closing = std::move(*open);
  services.Erase(handle);
  if (const int result = services.fs.Close(closing.fd); result != 0) {
    rc = static_cast<std::int16_t>(services.FailHost(-result, Impl::Described(closing, "close")) -
                                   kRefusedBase);
  }
}

}  // namespace twinscan
