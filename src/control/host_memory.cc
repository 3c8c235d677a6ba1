/*
 * Works out how much memory is left from the text that Linux gives in its meminfo, status and
 * control group files. The parsers take text and touch no file; ControlGroupRoom alone fetches it,
 * through the reader it is given, and combines the results. An empty optional means that no figure
 * or no limit was found, which differs from 0, no room left. The paths returned are views into the
 * caller's text, which must outlive them.
 */
#include "control/host_memory.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace twinscan {
namespace {

constexpr std::uint64_t kKibibyte = 1024;

// The digits at the start of `text` after any blanks, or nullopt.
std::optional<std::uint64_t> LeadingNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so " 2048 kB" gives 2048. A number too
  // large for 64 bits gives nothing rather than a wrong value.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The rest of the line that starts with `field`, or nullopt.
std::optional<std::string_view> FieldOf(std::string_view text, std::string_view field) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Matches only at the start of a line, so "inactive_file" does not find "total_inactive_file".
    if (line.starts_with(field)) return line.substr(field.size());
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> KibibytesOf(std::string_view text, std::string_view field) {
  const std::optional<std::string_view> rest = FieldOf(text, field);
  if (!rest) return std::nullopt;
  const std::optional<std::uint64_t> kib = LeadingNumber(*rest);
  // The division tests for overflow before the product is formed; 2048 kB passes and becomes
  // 2097152 bytes.
  if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / kKibibyte) return std::nullopt;
  return *kib * kKibibyte;
}

}  // namespace

std::uint64_t WideStoreBudget(std::uint64_t free) {
  // The comparison comes first because an unsigned difference below 0 would wrap to a huge budget.
  return free > kRunReserveBytes ? free - kRunReserveBytes : 0;
}

std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo) {
  return KibibytesOf(meminfo, "MemAvailable:");
}

// The field must include its colon, since only blanks may stand between it and the digits.
std::optional<std::uint64_t> StatusBytesOf(std::string_view status, std::string_view field) {
  return KibibytesOf(status, field);
}

namespace {

// What `limit` leaves when `used` bytes are taken, of which `reclaimable`
// the kernel gives back on demand.
std::uint64_t RoomLeft(std::uint64_t limit, std::uint64_t used, std::uint64_t reclaimable) {
  // With limit 1000, used 700 and reclaimable 200, 500 are held and 500 are left. The min keeps
  // the difference from wrapping when reclaimable exceeds used.
  const std::uint64_t held = used - std::min(used, reclaimable);
  return limit > held ? limit - held : 0;
}

// A memory.stat line's value ("inactive_file 123"), 0 when there is none.
std::uint64_t StatValueOf(std::string_view stat, std::string_view key) {
  const std::optional<std::string_view> rest = FieldOf(stat, key);
  // FieldOf matches a mere prefix, so the blank keeps a longer key with the same beginning from
  // being taken for this one.
  if (!rest || !rest->starts_with(' ')) return 0;
  return LeadingNumber(*rest).value_or(0);
}

// A group's path with a leading slash, without a line end's CR.
std::optional<std::string_view> GroupPath(std::optional<std::string_view> path) {
  if (path && path->ends_with('\r')) path->remove_suffix(1);
  if (!path || !path->starts_with('/')) return std::nullopt;
  return path;
}

}  // namespace

// When current holds no number, nothing counts as used and the whole limit is left.
std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current,
                                          std::string_view stat) {
  if (max.starts_with("max")) return std::nullopt;
  const std::optional<std::uint64_t> limit = LeadingNumber(max);
  if (!limit) return std::nullopt;
  return RoomLeft(*limit, LeadingNumber(current).value_or(0), StatValueOf(stat, "inactive_file"));
}

std::optional<std::uint64_t> CgroupV1RoomOf(std::string_view limit, std::string_view usage,
                                            std::string_view stat) {
  constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;
  std::optional<std::uint64_t> least = LeadingNumber(limit);
  const std::uint64_t above = StatValueOf(stat, "hierarchical_memory_limit");
  // A limit set on a group further up binds this one too, so the smaller counts. 0 stands for a
  // missing line here and must not become the limit.
  if (above != 0 && (!least || above < *least)) least = above;
  // Version 1 groups state "no limit" as a huge number instead of a word, so values from 2^62 up
  // count as none.
  if (!least || *least >= kNoLimit) return std::nullopt;
  return RoomLeft(*least, LeadingNumber(usage).value_or(0),
                  StatValueOf(stat, "total_inactive_file"));
}

std::optional<std::string_view> CgroupPathOf(std::string_view cgroup) {
  return GroupPath(FieldOf(cgroup, "0::"));
}

// For "4:cpu,memory:/job" the list between the first two colons is "cpu,memory"; "cpu" is passed
// over, "memory" matches and "/job" is returned. Later colons belong to the path, and names are
// compared whole.
std::optional<std::string_view> CgroupV1MemoryPathOf(std::string_view cgroup) {
  for (std::size_t start = 0; start < cgroup.size();) {
    std::size_t end = cgroup.find('\n', start);
    if (end == std::string_view::npos) end = cgroup.size();
    const std::string_view line = cgroup.substr(start, end - start);
    start = end + 1;
    // "hierarchy-ID:controller,controller:path"
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    for (;;) {
      const std::size_t comma = controllers.find(',');
      if (controllers.substr(0, comma) == "memory") return GroupPath(line.substr(second + 1));
      if (comma == std::string_view::npos) break;
      controllers.remove_prefix(comma + 1);
    }
  }
  return std::nullopt;
}

// A process is bound by its own group and by those above it, so the tightest room found counts.
// Where both hierarchies list a path, both are walked.
std::optional<std::uint64_t> ControlGroupRoom(const HostTextReader& read) {
  std::optional<std::uint64_t> least;
  const auto take = [&least](std::optional<std::uint64_t> room) {
    if (room && (!least || *room < *least)) least = room;
  };
  // Each group from `path` up to the root of the hierarchy at `mount`.
  const auto walk = [&read, &take](const std::string& mount, std::string_view path, bool unified) {
    std::string group(path);
    for (;;) {
      // The root adds nothing to the mount, which avoids a doubled slash in the file names.
      const std::string dir = mount + (group == "/" ? std::string() : group);
      if (unified) {
        take(CgroupRoomOf(read(dir + "/memory.max"), read(dir + "/memory.current"),
                          read(dir + "/memory.stat")));
      } else {
        take(CgroupV1RoomOf(read(dir + "/memory.limit_in_bytes"),
                            read(dir + "/memory.usage_in_bytes"), read(dir + "/memory.stat")));
      }
      if (group == "/" || group.empty()) break;
      // Goes from "/a/b" to "/a" and then to "/": the max keeps the leading slash, so the walk
      // reaches the root and ends there.
      group.erase(std::max<std::size_t>(group.rfind('/'), 1));
    }
  };
  const std::string cgroup = read("/proc/self/cgroup");
  if (const std::optional<std::string_view> path = CgroupPathOf(cgroup)) {
    walk("/sys/fs/cgroup", *path, true);
  }
  if (const std::optional<std::string_view> path = CgroupV1MemoryPathOf(cgroup)) {
    walk("/sys/fs/cgroup/memory", *path, false);
  }
  return least;
}

}  // namespace twinscan
