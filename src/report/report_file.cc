// The one place where a host errno becomes one of the run's error numbers, so
// that every file failure of the run reaches the error trap the same way.
#include "report/report_file.h"

#include <cerrno>

#include "hostfs/host_error.h"
#include "run/run_errors.h"

namespace twinscan {

namespace {

void ThrowOnFailure(std::int16_t error_number, const ReportFile& file) {
  if (error_number != 0) throw RunError(error_number, file.LastFailure());
}

}  // namespace

void CreateOrThrow(ReportFile& file, const std::string& name) {
  ThrowOnFailure(file.Create(name), file);
}

void PutLine(ReportFile& file, std::string line) {
  line += kLineEnd;
  ThrowOnFailure(file.Write(line), file);
}

void PutWholeLine(ReportFile& file, std::string_view line) {
  ThrowOnFailure(file.Write(line), file);
}

void FinishOrThrow(ReportFile& file) { ThrowOnFailure(file.Finish(), file); }

void CommitOrThrow(ReportFile& file) { ThrowOnFailure(file.Commit(), file); }

std::int16_t ReportErrorNumber(int host_errno) {
#ifdef _WIN32
  if (IsWindowsHostError(host_errno)) return WindowsReportErrorNumber(host_errno);
#endif
  switch (host_errno) {
    // The medium has no room left, whichever limit was hit.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return error_number::kDiskFull;
    // Refusals of access, a read-only file system among them: the screen's
    // advice to check the directory fits all three.
    case EACCES:
    case EPERM:
    case EROFS: return error_number::kPermissionDenied;
    case ENOENT:
    case ENOTDIR: return error_number::kPathNotFound;
    case EIO: return error_number::kDeviceIo;
    case EMFILE:
    case ENFILE: return error_number::kTooManyFiles;
    // A file call answers EINVAL for a name the host cannot take.
    case ENAMETOOLONG:
    case EINVAL: return error_number::kBadFileName;
    // A handle that is not (or no longer) open is a bad file number.
    case EBADF: return error_number::kBadFileNameOrNumber;
    case ENXIO:
    case ENODEV: return error_number::kDeviceUnavailable;
#ifdef ENOMEDIUM
    // No medium in the drive: what DOS called a drive that is not ready.
    case ENOMEDIUM: return error_number::kDiskNotReady;
#endif
#ifdef EMEDIUMTYPE
    // A medium the drive cannot read: a disk-media error.
    case EMEDIUMTYPE: return error_number::kDiskMedia;
#endif
    // A directory where the file should be, a busy file, a loop of links,
    // and whatever else the host names: the path or file cannot be used. A
    // failure without a reason (errno 0) lands here too, so that it can
    // never read as success.
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
    default: return error_number::kPathFileAccess;
  }
}

}  // namespace twinscan
