// The free memory of a Windows host: the physical memory available, and
// the room left in the process's address space.
#include <windows.h>

#include <algorithm>

#include "control/host_memory.h"

namespace twinscan {

std::uint64_t HostMemoryFree() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0) return 0;
  return std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

}  // namespace twinscan
