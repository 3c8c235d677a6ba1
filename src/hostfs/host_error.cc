#include "hostfs/host_error.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "hostfs/host_error_windows.h"
#endif

namespace twinscan {

namespace {

struct ErrnoToDos {
  int host_errno;
  int dos_error;
};

// DOS had no device-error dialogue here: the host reports a faulty device as
// EIO (or a vanished one as ENXIO/ENODEV/ESTALE), and DOS 3.00 and later
// failed such a call with 83 once the critical-error hook answered "fail".
constexpr ErrnoToDos kTable[] = {
    {ENOENT, 2},                                   // file not found
    {ENOTDIR, 3},                                  // a file where a directory was wanted on the way
    {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},  // too many open files
    {ENFILE, 4},       {EACCES, 5},  // access denied, and the other refusals DOS reported that way
    {EPERM, 5},        {EISDIR, 5},  {EROFS, 5},  {EEXIST, 5},  // making a directory that exists
    {ENOTEMPTY, 5},                   // removing a directory that is not empty
    {EBADF, 6},                       // invalid handle
    {ENOMEM, 8},                      // insufficient memory
    {EXDEV, 17},                      // not the same device
    {ESPIPE, 25},                     // seek error
    {ETXTBSY, 32},                    // sharing violation
    {EBUSY, 32},       {EAGAIN, 33},  // lock violation
    {ENOSPC, 39},                     // disk full
    {EFBIG, 39},
#ifdef EDQUOT
    {EDQUOT, 39},
#endif
    {EIO, 83},  // fail after a device error
    {ENXIO, 83},       {ENODEV, 83},
#ifdef ESTALE
    {ESTALE, 83},
#endif
    {ETIMEDOUT, 83},   {ENOSYS, 1},   // invalid function
    {EOPNOTSUPP, 1},   {EINVAL, 87},  // invalid parameter
    {EOVERFLOW, 87},
};

int ErrnoDosErrorNumber(int host_errno) {
  for (const ErrnoToDos& entry : kTable) {
    if (entry.host_errno == host_errno) return entry.dos_error;
  }
  return dos_error::kGeneralFailure;
}

std::string ErrnoText(int host_errno) { return std::strerror(host_errno); }
bool ErrnoMeansNotFound(int host_errno) { return host_errno == ENOENT || host_errno == ENOTDIR; }
bool ErrnoMeansExists(int host_errno) { return host_errno == EEXIST; }

// What a kind of host error means, each question answered from its own
// tables: an errno, or (on Windows) a marked Windows code.
struct HostErrorKind {
  int (*dos_error_number)(int);
  std::string (*text)(int);
  bool (*means_not_found)(int);
  bool (*means_exists)(int);
};

constexpr HostErrorKind kErrnoKind = {ErrnoDosErrorNumber, ErrnoText, ErrnoMeansNotFound,
                                      ErrnoMeansExists};
#ifdef _WIN32
constexpr HostErrorKind kWindowsKind = {WindowsDosErrorNumber, WindowsErrorText,
                                        WindowsErrorMeansNotFound, WindowsErrorMeansExists};
#endif

// The one place that tells the two kinds apart.
const HostErrorKind& KindOf([[maybe_unused]] int host_error) {
#ifdef _WIN32
  if (IsWindowsHostError(host_error)) return kWindowsKind;
#endif
  return kErrnoKind;
}

}  // namespace

int DosErrorNumber(int host_errno) { return KindOf(host_errno).dos_error_number(host_errno); }

std::string HostErrorText(int host_errno) { return KindOf(host_errno).text(host_errno); }

bool HostErrorMeansNotFound(int host_errno) {
  return KindOf(host_errno).means_not_found(host_errno);
}

bool HostErrorMeansExists(int host_errno) { return KindOf(host_errno).means_exists(host_errno); }

}  // namespace twinscan
