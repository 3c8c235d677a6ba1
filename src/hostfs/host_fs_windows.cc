/*
 * Carries out POSIX-style file calls through Win32 ones. A path goes from UTF-8 to a wide string
 * in WideHostPath, Open turns it into a handle, Keep stores that handle in a slot of `handles_`,
 * and HandleOf finds it again from the descriptor in later calls. OpenDirectory also notes its
 * path in `folders_`, from which PathAt builds full paths for OpenAt, RenameAt and RemoveAt, so
 * those need a folder descriptor that is still open. The free functions at the start and the end
 * convert text and ask about the process.
 */
#include "hostfs/host_fs_windows.h"

#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>
#undef RemoveDirectory  // a name of HostFs's, not the Win32 call

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "hostfs/host_error.h"
#include "hostfs/host_error_windows.h"

namespace twinscan {

namespace {

// Descriptors 0 to 2 are the standard streams, as on POSIX (the report can
// go to standard output); the files opened here take the numbers after.
constexpr int kFirstDescriptor = 3;
// Below this many characters a path needs no long-path form (MAX_PATH less
// room for a file name that CreateDirectory needs).
constexpr std::size_t kShortPathLimit = 248;
// The most one ReadFile or WriteFile is asked for.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// A listing looks for a signal this often.
constexpr int kEntriesBetweenStopChecks = 256;

// Reads the thread's last error, so it must run before another Win32 call, CloseHandle included,
// can replace that error.
int Failed() { return -LastWindowsHostError(); }

// Measures with a first call and converts with a second. The byte count is passed explicitly, so
// no NUL is counted: "abc" gives a size of 3 and a string of 3. An empty result for text that is
// not empty means the conversion was refused, which WideText relies on.
std::wstring Convert(const std::string& text, UINT code_page, DWORD flags) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before it.
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(code_page, flags, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
  return wide;
}

}  // namespace

std::wstring WideText(const std::string& text) {
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of turning into replacement
  // characters. That failure is what selects the OEM reading: a lone byte 0x81, say, is not UTF-8
  // and goes to the second conversion.
  std::wstring wide = Convert(text, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !text.empty()) wide = Convert(text, CP_OEMCP, 0);
  return wide;
}

// Measures, then converts, as Convert does the other way. With flags of 0 an unpaired surrogate is
// replaced and not refused, so one odd file name does not come out empty.
std::string NarrowText(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

// The slashes are turned first, because Windows does not normalize a path after the "\\?\" prefix
// and the tests below look for backslashes alone. A long path that is neither drive-absolute nor
// UNC is returned without a prefix, since the prefix is valid only before a full path.
std::wstring WideHostPath(const std::string& path) {
  std::wstring wide = WideText(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // The length is counted in UTF-16 units after conversion: 247 is returned as it stands, 248 goes
  // on to the prefixes. A path that already has the prefix must not get a second one.
  if (wide.size() < kShortPathLimit || wide.starts_with(L"\\\\?\\")) return wide;
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  // Both leading backslashes are dropped, as the prefix brings its own: "\\server\share\x" becomes
  // "\\?\UNC\server\share\x".
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

std::optional<std::string> WindowsEnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = WideText(name);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // A size of 0 can mean an unset variable or an empty value. The last error, cleared before the
  // call, tells the two apart.
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The size counts the closing NUL, the second call's result does not: for the value "ab" they
  // are 3 and 2, and the resize cuts the NUL off.
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(std::min<DWORD>(got, size));
  return NarrowText(value);
}

std::string WindowsDriveFolder(char drive_letter) {
  // A drive letter and colon with no backslash names the drive's current folder; "D:\" would name
  // its root.
  const wchar_t drive[] = {static_cast<wchar_t>(drive_letter), L':', L'\0'};
  std::wstring folder(MAX_PATH, L'\0');
  // GetFullPathNameW returns the length without the NUL when the text fits, and the room needed
  // with the NUL when it does not. A folder of 259 characters fits at once; one of 260 returns 261
  // and fits on the second try. A further try allows for the folder changing between calls, and
  // the limit keeps the loop finite.
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD size =
        ::GetFullPathNameW(drive, static_cast<DWORD>(folder.size()), folder.data(), nullptr);
    if (size == 0) return "";
    if (size < folder.size()) {
      folder.resize(size);
      return NarrowText(folder);
    }
    folder.resize(size);  // the room it needs, with its NUL
  }
  return "";
}

std::vector<std::string> WindowsCommandLine() {
  int count = 0;
  // The pointers and the strings they lead to share one allocation, so each argument is copied
  // before the single LocalFree below.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) arguments.push_back(NarrowText(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

// Closes what callers left open. The standard streams have no slot in `handles_`, so they are not
// touched.
WindowsHostFs::~WindowsHostFs() {
  for (void* handle : handles_) {
    if (handle != nullptr) ::CloseHandle(handle);
  }
}

// Null is the one answer for a descriptor with no handle, whether negative, closed or past the
// table; callers turn it into ERROR_INVALID_HANDLE.
void* WindowsHostFs::HandleOf(int fd) const {
  if (fd >= 0 && fd < kFirstDescriptor) {
    static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    // Looked up anew on each call, so a stream redirected with SetStdHandle is used from the next
    // read or write on. GetStdHandle gives null when the process has no such stream and
    // INVALID_HANDLE_VALUE on failure; both leave here as null.
    HANDLE handle = ::GetStdHandle(kStandard[fd]);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  if (fd < kFirstDescriptor) return nullptr;
  // Descriptor 3 is slot 0. A closed slot holds null, so a stale number finds nothing until Keep
  // hands it out again.
  const auto index = static_cast<std::size_t>(fd - kFirstDescriptor);
  return index < handles_.size() ? handles_[index] : nullptr;
}

// Translates the open(2) flags into CreateFileW's access, disposition and attributes, then hands
// the handle to Keep for its descriptor.
int WindowsHostFs::Open(const std::string& path, int flags, int mode) {
  DWORD access = 0;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY: access = GENERIC_WRITE; break;
    case O_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = GENERIC_READ; break;
  }
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) {
    // O_EXCL is tested first because it must fail on an existing name, even when O_TRUNC is given
    // too. Without O_CREAT it has no effect here.
    disposition = (flags & O_EXCL) != 0    ? CREATE_NEW
                  : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS
                                           : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    // Windows grants this disposition only with GENERIC_WRITE, so O_TRUNC with O_RDONLY is refused
    // and the file keeps its contents.
    disposition = TRUNCATE_EXISTING;
  }
  // A file made without write permission gets the read-only attribute.
  const DWORD attributes = (flags & O_CREAT) != 0 && (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY
                                                                        : FILE_ATTRIBUTE_NORMAL;
  // Never through a link: the link itself is opened, then refused, as
  // open(2) refuses it with ELOOP.
  const DWORD link_flags = (flags & O_NOFOLLOW) != 0 ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  // Shared every way, as POSIX files are: the BBS keeps writing its own
  // files while the scan reads them.
  HANDLE handle = ::CreateFileW(WideHostPath(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, attributes | link_flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  if (link_flags != 0) {
    // The attributes are asked of the open handle and not of the path, so the answer is about the
    // very file that was opened, even if the name changes meanwhile.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(handle);
      // A fixed code, because the open itself succeeded and left no error to report.
      return -WindowsHostError(ERROR_CANT_RESOLVE_FILENAME);
    }
  }
  return Keep(handle);
}

// Takes over the handle: it is either stored or, when no number is left, closed here, so the
// caller has nothing to clean up. The lowest free slot is used first: with 3, 4 and 5 handed out
// and 4 closed, the next descriptor is 4.
int WindowsHostFs::Keep(void* handle) {
  auto free_slot = std::find(handles_.begin(), handles_.end(), nullptr);
  if (free_slot == handles_.end()) {
    // Keeps the sum below within an int: the last index allowed is INT_MAX - 4, which gives
    // descriptor INT_MAX - 1.
    if (handles_.size() >= static_cast<std::size_t>(INT_MAX - kFirstDescriptor)) {
      ::CloseHandle(handle);
      return -WindowsHostError(ERROR_TOO_MANY_OPEN_FILES);
    }
    // The insertion may move the vector's storage, so the iterator it returns replaces the old
    // one.
    free_slot = handles_.insert(handles_.end(), nullptr);
  }
  *free_slot = handle;
  return kFirstDescriptor + static_cast<int>(free_slot - handles_.begin());
}

int WindowsHostFs::Close(int fd) {
  // The standard streams are not this layer's to close.
  void* handle = fd < kFirstDescriptor ? nullptr : HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  // The slot and the folder path go before the handle is closed. The number is therefore free even
  // if CloseHandle fails, and a plain file that gets it later is not taken for a folder by PathAt.
  handles_[static_cast<std::size_t>(fd - kFirstDescriptor)] = nullptr;
  folders_.erase(fd);
  if (::CloseHandle(handle) == 0) return Failed();
  return 0;
}

std::int64_t WindowsHostFs::Read(int fd, void* buffer, std::size_t count) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  // ReadFile counts in a DWORD, so a larger request is cut before the cast: asked for 3 GiB, one
  // call reads at most 1 GiB. A caller that needs the full count has to call again.
  if (::ReadFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &done,
                 nullptr) == 0) {
    const DWORD error = ::GetLastError();
    // The end of a pipe or of a file is the end of the data, as read(2) says.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return -WindowsHostError(error);
  }
  return done;
}

std::int64_t WindowsHostFs::Write(int fd, const void* buffer, std::size_t count) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  // Cut to the same limit as a read, so the result can be less than `count` without an error.
  if (::WriteFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &done,
                  nullptr) == 0) {
    return Failed();
  }
  return done;
}

std::int64_t WindowsHostFs::Seek(int fd, std::int64_t offset, int whence) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  DWORD method = FILE_BEGIN;
  switch (whence) {
    case SEEK_SET: method = FILE_BEGIN; break;
    case SEEK_CUR: method = FILE_CURRENT; break;
    case SEEK_END: method = FILE_END; break;
    default: return -WindowsHostError(ERROR_INVALID_PARAMETER);
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  // The new position is counted from the start of the file. One before the start is refused; one
  // past the end is accepted, and the file does not grow until something is written there.
  if (::SetFilePointerEx(handle, distance, &position, method) == 0) return Failed();
  return position.QuadPart;
}

// Leaves `entries` empty on each failure and when stopped, so a caller never sees part of a
// listing. The order is the file system's own.
int WindowsHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) {
  entries.clear();
  std::wstring pattern = WideHostPath(path);
  // "C:\" gets no second backslash and becomes "C:\*"; "C:\dir" becomes "C:\dir\*".
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  // The basic information level leaves out the short 8.3 names, which are not used here, and the
  // large fetch asks for bigger batches per query.
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root with nothing on it has no "." or ".." to find either.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
    return Failed();
  }
  int result = 0;
  int listed = 0;
  do {
    // Counts what was found, "." and ".." included, so the checks come at entries 256, 512 and so
    // on; a shorter listing is not interrupted.
    if (++listed % kEntriesBetweenStopChecks == 0 && StopRequested()) {
      ::FindClose(search);
      entries.clear();
      // A plain errno value and not a Windows code, since no Win32 call failed.
      return -EINTR;
    }
    const std::wstring name = found.cFileName;
    // In a do-while loop `continue` goes to the condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    entries.push_back({NarrowText(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileW(search, &found) != 0);
  // FindNextFileW returns 0 both at the end and on failure, and just the last error tells which.
  // It has to be read before FindClose.
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = Failed();
  ::FindClose(search);
  if (result != 0) entries.clear();
  return result;
}

int WindowsHostFs::IsDirectory(const std::string& path, bool& is_directory) {
  // Tells of the name itself, without following a link. On failure `is_directory` keeps the
  // caller's value.
  const DWORD attributes = ::GetFileAttributesW(WideHostPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
  is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

int WindowsHostFs::CurrentDirectory(std::string& path) {
  path.clear();
  // When the buffer is too small, the call returns the room needed, NUL included, so each round is
  // larger than the last. A folder of 300 characters returns 301, the next buffer holds 302, and
  // the second call returns 300.
  for (DWORD size = MAX_PATH;;) {
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) return Failed();
    if (length < size) {
      buffer.resize(length);
      path = NarrowText(buffer);
      return 0;
    }
    size = length + 1;
  }
}

int WindowsHostFs::MakeDirectory(const std::string& path, int mode) {
  (void)mode;  // Windows directories carry no permission bits
  if (::CreateDirectoryW(WideHostPath(path).c_str(), nullptr) == 0) return Failed();
  return 0;
}

int WindowsHostFs::RemoveDirectory(const std::string& path) {
  if (::RemoveDirectoryW(WideHostPath(path).c_str()) == 0) return Failed();
  return 0;
}

namespace {

// What an open handle is, as fstat tells it: its kind, its names, which
// file it is (the volume's serial number and the file's index), its size
// and, as permission bits, its read-only attribute.
int DescribeHandle(HANDLE handle, HostEntryStatus& status) {
  // Defaults for devices and pipes, which have no link count, identity or size to ask for; a disk
  // file overwrites them below.
  status.links = 1;
  status.permissions = 0666;
  status.id = {};
  status.size = 0;
  ::SetLastError(ERROR_SUCCESS);
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info;
      if (::GetFileInformationByHandle(handle, &info) == 0) return Failed();
      status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? HostFileKind::kDirectory
                        : HostFileKind::kRegular;
      status.links = info.nNumberOfLinks;
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) status.permissions = 0444;
      // The high half must be widened to 64 bits before the shift: halves of 1 and 2 make
      // 0x100000002. The size below is joined the same way.
      status.id = {info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
      status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
      return 0;
    }
    // CON, NUL, COM1, ...: what DOS called a device.
    case FILE_TYPE_CHAR: status.kind = HostFileKind::kDevice; return 0;
    case FILE_TYPE_PIPE: status.kind = HostFileKind::kPipe; return 0;
    default:
      // FILE_TYPE_UNKNOWN is returned both for an unknown type and for a failure; the last error,
      // cleared before the switch, decides.
      if (::GetLastError() != ERROR_SUCCESS) return Failed();
      status.kind = HostFileKind::kOther;
      return 0;
  }
}

}  // namespace

int WindowsHostFs::StatusOf(int fd, HostEntryStatus& status) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  return DescribeHandle(handle, status);
}

int WindowsHostFs::OpenDirectory(const std::string& path) {
  // Opened for nothing but its attributes, and kept by its path: Windows
  // has no calls on a name relative to a folder's handle.
  HANDLE handle = ::CreateFileW(WideHostPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  BY_HANDLE_FILE_INFORMATION info;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder but opens plain files too, so the kind
  // is checked before a descriptor is given out.
  if (::GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return -WindowsHostError(ERROR_DIRECTORY);
  }
  const int fd = Keep(handle);
  // Stored as the caller gave it. A relative path is resolved again in each later call, against
  // the current directory of that moment.
  if (fd >= 0) folders_[fd] = path;
  return fd;
}

// The result for a known folder holds at least a separator, so "" can stand for a bad descriptor.
// "C:\out" and "a.txt" give "C:\out\a.txt"; a folder that ends in either slash gets no second one.
std::string WindowsHostFs::PathAt(int dir_fd, const std::string& name) const {
  const auto it = folders_.find(dir_fd);
  if (it == folders_.end()) return "";
  const std::string& folder = it->second;
  const bool ends = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return folder + (ends ? "" : "\\") + name;
}

int WindowsHostFs::OpenAt(int dir_fd, const std::string& name, int flags, int mode) {
  const std::string path = PathAt(dir_fd, name);
  return path.empty() ? -WindowsHostError(ERROR_INVALID_HANDLE) : Open(path, flags, mode);
}

int WindowsHostFs::RenameAt(int dir_fd, const std::string& from, const std::string& to) {
  const std::string from_path = PathAt(dir_fd, from);
  if (from_path.empty()) return -WindowsHostError(ERROR_INVALID_HANDLE);
  // Both names use the same descriptor, so the check on the first path covers this one.
  return Rename(from_path, PathAt(dir_fd, to));
}

int WindowsHostFs::RemoveAt(int dir_fd, const std::string& name) {
  const std::string path = PathAt(dir_fd, name);
  return path.empty() ? -WindowsHostError(ERROR_INVALID_HANDLE) : Remove(path);
}

int WindowsHostFs::Truncate(int fd, std::int64_t length) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  // Sets the length directly, without moving the file position as SetEndOfFile would require. A
  // length past the end makes the file longer.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) == 0) {
    return Failed();
  }
  return 0;
}

int WindowsHostFs::SetOwner(int fd, std::int64_t /*owner*/, std::int64_t /*group*/) {
  // Windows files carry no POSIX owner; a new file is its maker's.
  return HandleOf(fd) == nullptr ? -WindowsHostError(ERROR_INVALID_HANDLE) : 0;
}

// Asks for the attributes by name first, which describes a link and not its target, then opens a
// handle for the rest. A link that is not to be followed needs no handle and gets just its kind,
// links and permissions.
int WindowsHostFs::EntryStatus(const std::string& path, bool follow_link, HostEntryStatus& status) {
  const std::wstring wide = WideHostPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) == 0) return Failed();
  status.links = 1;
  status.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A symbolic link or a junction, as lstat tells a link from its target.
  if (link && !follow_link) {
    status.kind = HostFileKind::kSymbolicLink;
    return 0;
  }
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A file's names and identity, or what a link leads to, are told by a
  // handle of it, opened for nothing but its attributes.
  HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The attributes read above belong to the link, so they cannot stand in for a target that will
    // not open. For other entries they can, with one link and an empty identity.
    if (link) return Failed();
    status.kind = directory ? HostFileKind::kDirectory : HostFileKind::kRegular;
    status.id = {};
    status.size = (std::uint64_t{data.nFileSizeHigh} << 32) | std::uint64_t{data.nFileSizeLow};
    return 0;
  }
  // Overwrites the links and permissions set above, so a followed link reports its target's.
  const int rc = DescribeHandle(handle, status);
  ::CloseHandle(handle);
  return rc;
}

int WindowsHostFs::SetPermissions(int fd, int permissions) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  // Windows has one of the bits: a file that no one may write is read-only.
  FILE_BASIC_INFO info{};
  // The structure is written back whole, so it is read first to keep the file's times and other
  // attributes.
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0) {
    return Failed();
  }
  // 0444 & 0222 is 0, which makes the file read-only; 0644 & 0222 is 0200, which leaves it
  // writable.
  const DWORD read_only = (permissions & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  if ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) == read_only) return 0;
  info.FileAttributes = (info.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | read_only;
  // An attribute value of 0 means "leave unchanged" to Windows, so clearing the last attribute has
  // to be written as FILE_ATTRIBUTE_NORMAL.
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) == 0) {
    return Failed();
  }
  return 0;
}

int WindowsHostFs::Sync(int fd) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return -WindowsHostError(ERROR_INVALID_HANDLE);
  // Windows flushes only a handle opened for writing; one from O_RDONLY is refused.
  if (::FlushFileBuffers(handle) == 0) return Failed();
  return 0;
}

// MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails and does not turn into a
// copy.
int WindowsHostFs::Rename(const std::string& from, const std::string& to) {
  // Replacing what `to` names (a link itself, not its target), and on the
  // disk before it returns, as the report's last step wants.
  if (::MoveFileExW(WideHostPath(from).c_str(), WideHostPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return Failed();
  }
  return 0;
}

int WindowsHostFs::Remove(const std::string& path) {
  // Takes a symbolic link itself and not its target, and refuses a folder, which is for
  // RemoveDirectory.
  if (::DeleteFileW(WideHostPath(path).c_str()) == 0) return Failed();
  return 0;
}

std::uint32_t WindowsHostFs::Drives() { return ::GetLogicalDrives(); }

// Windows knows its users by security identifiers and not by numbers, so this is a constant that
// can match no real id.
std::int64_t HostUserId() { return -1; }

// The current directory belongs to the whole process, so this changes what relative paths mean in
// the other calls too.
int ChangeHostDirectory(const std::string& path) {
  return ::SetCurrentDirectoryW(WideHostPath(path).c_str()) != 0 ? 0 : Failed();
}

// Answers true only on evidence that the process has ended; a doubtful case counts as still
// running.
bool HostProcessIsGone(std::int64_t pid) {
  // Checked before the cast, which would turn 0x100000004 into process 4. An id of 0 must not get
  // as far as OpenProcess, whose error for it is the one read below as "gone".
  if (pid <= 0 || pid > 0xFFFFFFFF) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // This is the error for an id that no process has. Others, such as access denied, mean there is
  // a process that may not be opened.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so opening it proves
  // nothing and the exit code is asked.
  const bool ended = ::GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

}  // namespace twinscan
