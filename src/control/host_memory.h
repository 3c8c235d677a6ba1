// How much memory the host has free for a run with --large: the least of
// what the system has available, what the process's control group still
// allows, and the room left under its address-space and data limits.
#ifndef TWINSCAN_CONTROL_HOST_MEMORY_H_
#define TWINSCAN_CONTROL_HOST_MEMORY_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace twinscan {

// What the rest of a run takes beside the wide store's records: the
// program, the read-ahead of the data file, the report's buffers.
inline constexpr std::uint64_t kRunReserveBytes = std::uint64_t{16} << 20;

// The bytes the wide store may take out of `free`.
std::uint64_t WideStoreBudget(std::uint64_t free);

// The free memory as this host tells it; 0 when it cannot be told.
std::uint64_t HostMemoryFree();

// The readers of the host's texts, each nullopt when the text does not say.
// /proc/meminfo: "MemAvailable:  123456 kB", in bytes.
std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo);
// /proc/self/status: the value of a field in kB ("VmSize:"), in bytes.
std::optional<std::uint64_t> StatusBytesOf(std::string_view status, std::string_view field);
// A control group's memory.max and memory.current: the room between them
// ("max" is no limit).
std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current);
// /proc/self/cgroup: the process's group in the unified hierarchy
// ("0::/user.slice/session-1.scope").
std::optional<std::string_view> CgroupPathOf(std::string_view cgroup);

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_HOST_MEMORY_H_
