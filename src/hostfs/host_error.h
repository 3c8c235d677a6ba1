// Host errors in DOS terms: the one table that turns an errno into the DOS
// error number that meant the same thing, so that a status read on this host
// means what it meant on DOS.
#ifndef TWINSCAN_HOSTFS_HOST_ERROR_H_
#define TWINSCAN_HOSTFS_HOST_ERROR_H_

#include <string>

#include "base/ecode.h"

namespace twinscan {

// DOS error numbers the services give themselves, beside those of the table.
namespace dos_error {
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidAccessCode = 12;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kRemoveCurrentDirectory = 16;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kSharingViolation = 32;
inline constexpr int kFailOnDeviceError = 83;
inline constexpr int kGeneralFailure = 31;
}  // namespace dos_error

// A host error is an errno value or, from the Windows file layer, a
// Windows system error code marked with kWindowsErrorFlag, so that both can
// travel the negative returns of HostFs and be told apart here.
inline constexpr int kWindowsErrorFlag = 0x40000000;
inline constexpr int WindowsHostError(unsigned long code) {
  return kWindowsErrorFlag | static_cast<int>(code & 0xFFFFu);
}
inline constexpr bool IsWindowsHostError(int host_error) {
  return (host_error & kWindowsErrorFlag) != 0;
}

// REQUIRES: host_errno > 0.
int DosErrorNumber(int host_errno);

// The system's own words for a host error ("No such file or directory").
std::string HostErrorText(int host_errno);

// Whether a refused lookup says only that the name is not there (ENOENT,
// ENOTDIR, and their Windows counterparts); any other refusal is the host's
// reason for not telling.
bool HostErrorMeansNotFound(int host_errno);

// Whether a refused exclusive create says only that the name is taken
// (EEXIST, and Windows' file or directory exists).
bool HostErrorMeansExists(int host_errno);

// The ECode of a refused call: kRefusedBase (base/ecode.h) + the DOS error
// number.
inline ECode RefusedStatus(int dos_error) { return static_cast<ECode>(kRefusedBase + dos_error); }

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOST_ERROR_H_
