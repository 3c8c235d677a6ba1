// The free memory of a POSIX host: the kernel's estimate of available
// memory (Linux), the control groups' room, the process's limits.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "control/host_memory.h"

namespace twinscan {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Least(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> candidate) {
  if (candidate && (!least || *candidate < *least)) least = candidate;
}

// The room under a resource limit, given what the process already uses of it.
std::optional<std::uint64_t> RoomUnder(int resource, std::optional<std::uint64_t> used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::uint64_t cap = limit.rlim_cur;
  const std::uint64_t taken = used.value_or(0);
  return cap > taken ? cap - taken : 0;
}

}  // namespace

std::uint64_t HostMemoryFree() {
  std::optional<std::uint64_t> least = MemAvailableOf(FileText("/proc/meminfo"));
  if (!least) {
    // Without the kernel's estimate, the pages free now, or where the host
    // cannot tell those, all of its memory.
#ifdef _SC_AVPHYS_PAGES
    const long pages = sysconf(_SC_AVPHYS_PAGES);
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
#endif
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
      least = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
  }
  // The group the process runs in, and each group above it, may cap it.
  Least(least, ControlGroupRoom(FileText));
  const std::string status = FileText("/proc/self/status");
  Least(least, RoomUnder(RLIMIT_AS, StatusBytesOf(status, "VmSize:")));
  Least(least, RoomUnder(RLIMIT_DATA, StatusBytesOf(status, "VmData:")));
  return least.value_or(0);
}

}  // namespace twinscan
