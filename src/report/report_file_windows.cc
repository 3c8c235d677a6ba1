// The Windows half of the table from a host error to the run's error
// number: the Windows codes of the same failures as the errno cases.
#include <windows.h>

#include "hostfs/host_error.h"
#include "report/report_file.h"
#include "run/run_errors.h"

namespace twinscan {

std::int16_t WindowsReportErrorNumber(int host_error) {
  switch (static_cast<DWORD>(host_error & ~kWindowsErrorFlag)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return error_number::kDiskFull;
    // Refusals of access, a write-protected disk among them.
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED: return error_number::kPermissionDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return error_number::kPathNotFound;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT: return error_number::kDeviceIo;
    case ERROR_TOO_MANY_OPEN_FILES: return error_number::kTooManyFiles;
    // A name the host cannot take.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER: return error_number::kBadFileName;
    case ERROR_INVALID_HANDLE: return error_number::kBadFileNameOrNumber;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED: return error_number::kDeviceUnavailable;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE: return error_number::kDiskNotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return error_number::kDiskMedia;
    // A file in use, and whatever else: the path or file cannot be used.
    default: return error_number::kPathFileAccess;
  }
}

}  // namespace twinscan
