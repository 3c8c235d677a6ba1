// How much memory the host has free for a run with --large: the least of
// what the system has available, what the process's control group still
// allows, and the room left under its address-space and data limits.
#ifndef TWINSCAN_CONTROL_HOST_MEMORY_H_
#define TWINSCAN_CONTROL_HOST_MEMORY_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
// ("max" is no limit). With its memory.stat, the group's inactive file
// pages count as room: the kernel fills a group with cached files up to
// its limit and drops them when memory is asked for.
std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current,
                                          std::string_view stat = {});
// The same for a group of the older hierarchy's memory controller:
// memory.limit_in_bytes, memory.usage_in_bytes and memory.stat (whose
// hierarchical_memory_limit is the least of the groups above it, and
// total_inactive_file its cached files). A limit of 2^62 or more is none.
std::optional<std::uint64_t> CgroupV1RoomOf(std::string_view limit, std::string_view usage,
                                            std::string_view stat);
// /proc/self/cgroup: the process's group in the unified hierarchy
// ("0::/user.slice/session-1.scope").
std::optional<std::string_view> CgroupPathOf(std::string_view cgroup);
// /proc/self/cgroup: the process's group in the older hierarchy's memory
// controller ("4:memory:/docker/abc", "7:cpu,memory:/batch").
std::optional<std::string_view> CgroupV1MemoryPathOf(std::string_view cgroup);

// A file's whole text, "" when it cannot be read.
using HostTextReader = std::function<std::string(const std::string& path)>;
// The least room the process's control groups leave it, read through
// `read` from /proc/self/cgroup and the groups under /sys/fs/cgroup (the
// unified hierarchy) and /sys/fs/cgroup/memory (the older one): each group
// from the process's own up to the hierarchy's root, since any of them may
// cap it, and a container that shows its own group at the root has none of
// the ones its path names. nullopt when no group caps it.
std::optional<std::uint64_t> ControlGroupRoom(const HostTextReader& read);

}  // namespace twinscan

#endif  // TWINSCAN_CONTROL_HOST_MEMORY_H_
