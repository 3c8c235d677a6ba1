#include "hostfs/host_error_windows.h"

#include <windows.h>

#include <string>

#include "hostfs/host_error.h"
#include "hostfs/host_fs_windows.h"

namespace twinscan {

namespace {

struct WindowsToDos {
  DWORD code;
  int dos_error;
};

constexpr WindowsToDos kTable[] = {
    // DOS's own numbers.
    {ERROR_INVALID_FUNCTION, 1},
    {ERROR_FILE_NOT_FOUND, 2},
    {ERROR_PATH_NOT_FOUND, 3},
    {ERROR_TOO_MANY_OPEN_FILES, 4},
    {ERROR_ACCESS_DENIED, 5},
    {ERROR_INVALID_HANDLE, 6},
    {ERROR_NOT_ENOUGH_MEMORY, 8},
    {ERROR_INVALID_ACCESS, 12},
    {ERROR_INVALID_DRIVE, 15},
    {ERROR_CURRENT_DIRECTORY, 16},
    {ERROR_NOT_SAME_DEVICE, 17},
    {ERROR_NO_MORE_FILES, 18},
    {ERROR_WRITE_PROTECT, 19},
    {ERROR_BAD_UNIT, 20},
    {ERROR_NOT_READY, 21},
    {ERROR_BAD_COMMAND, 22},
    {ERROR_CRC, 23},
    {ERROR_BAD_LENGTH, 24},
    {ERROR_SEEK, 25},
    {ERROR_NOT_DOS_DISK, 26},
    {ERROR_SECTOR_NOT_FOUND, 27},
    {ERROR_WRITE_FAULT, 29},
    {ERROR_READ_FAULT, 30},
    {ERROR_GEN_FAILURE, 31},
    {ERROR_SHARING_VIOLATION, 32},
    {ERROR_LOCK_VIOLATION, 33},
    {ERROR_WRONG_DISK, 34},
    {ERROR_HANDLE_DISK_FULL, 39},
    {ERROR_FILE_EXISTS, 80},
    {ERROR_INVALID_PARAMETER, 87},
    // Later codes, as DOS said the same.
    {ERROR_OUTOFMEMORY, 8},            // insufficient memory
    {ERROR_NOT_SUPPORTED, 1},          // invalid function
    {ERROR_CALL_NOT_IMPLEMENTED, 1},   //
    {ERROR_DISK_FULL, 39},             // disk full
    {ERROR_ALREADY_EXISTS, 5},         // making a directory that exists
    {ERROR_DIR_NOT_EMPTY, 5},          // removing a directory that is not empty
    {ERROR_BUSY, 32},                  // sharing violation
    {ERROR_INVALID_NAME, 3},           // a name the host cannot take: path not found
    {ERROR_BAD_PATHNAME, 3},           //
    {ERROR_FILENAME_EXCED_RANGE, 3},   //
    {ERROR_DIRECTORY, 3},              // a file where a directory was wanted on the way
    {ERROR_CANT_RESOLVE_FILENAME, 3},  // a loop of links
    {ERROR_NEGATIVE_SEEK, 87},         // invalid parameter
    {ERROR_NO_MEDIA_IN_DRIVE, 21},     // drive not ready
    {ERROR_UNRECOGNIZED_MEDIA, 26},    // unknown media type
    {ERROR_IO_DEVICE, 83},             // fail after a device error
    {ERROR_DEVICE_NOT_CONNECTED, 83},  //
    {ERROR_SEM_TIMEOUT, 83},           //
    {ERROR_BAD_NETPATH, 3},            // a network path that is not there
    {ERROR_BAD_NET_NAME, 3},           //
    {ERROR_NETNAME_DELETED, 83},       // a share that went away
    {ERROR_UNEXP_NET_ERR, 83},         //
    {ERROR_NETWORK_ACCESS_DENIED, 5},  // access denied
};

DWORD CodeOf(int host_error) { return static_cast<DWORD>(host_error & ~kWindowsErrorFlag); }

}  // namespace

int LastWindowsHostError() {
  const DWORD code = ::GetLastError();
  // A failure without a reason still must not read as success.
  return WindowsHostError(code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : code);
}

int WindowsDosErrorNumber(int host_error) {
  const DWORD code = CodeOf(host_error);
  for (const WindowsToDos& entry : kTable) {
    if (entry.code == code) return entry.dos_error;
  }
  return dos_error::kGeneralFailure;
}

std::string WindowsErrorText(int host_error) {
  const DWORD code = CodeOf(host_error);
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8 = length > 0 && text != nullptr ? NarrowText(std::wstring(text, length)) : "";
  if (text != nullptr) ::LocalFree(text);
  // One line, as the stderr line wants it: no line end, no full stop.
  while (!utf8.empty() &&
         (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.')) {
    utf8.pop_back();
  }
  if (utf8.empty()) utf8 = "Windows error " + std::to_string(code);
  return utf8;
}

bool WindowsErrorMeansExists(int host_error) {
  const DWORD code = CodeOf(host_error);
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool WindowsErrorMeansNotFound(int host_error) {
  switch (CodeOf(host_error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return true;
    default: return false;
  }
}

}  // namespace twinscan
