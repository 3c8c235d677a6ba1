// Windows system error codes in DOS terms, for the Windows file layer. The
// codes below 90 that a file call gives are DOS's own error numbers, and
// keep them; the later ones are mapped onto the DOS number that meant the
// same thing, so that a status read on Windows means what it meant on DOS.
#ifndef TWINSCAN_HOSTFS_HOST_ERROR_WINDOWS_H_
#define TWINSCAN_HOSTFS_HOST_ERROR_WINDOWS_H_

#include <string>

namespace twinscan {

// The host error of the calling thread's last failed system call
// (GetLastError, marked as a Windows code).
int LastWindowsHostError();

// REQUIRES: IsWindowsHostError(host_error) for each of these.
int WindowsDosErrorNumber(int host_error);
std::string WindowsErrorText(int host_error);
bool WindowsErrorMeansNotFound(int host_error);
bool WindowsErrorMeansExists(int host_error);

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_HOST_ERROR_WINDOWS_H_
