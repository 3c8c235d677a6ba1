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
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The rest of the line that starts with `field`, or nullopt.
std::optional<std::string_view> FieldOf(std::string_view text, std::string_view field) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(field)) return line.substr(field.size());
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> KibibytesOf(std::string_view text, std::string_view field) {
  const std::optional<std::string_view> rest = FieldOf(text, field);
  if (!rest) return std::nullopt;
  const std::optional<std::uint64_t> kib = LeadingNumber(*rest);
  if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / kKibibyte) return std::nullopt;
  return *kib * kKibibyte;
}

}  // namespace

std::uint64_t WideStoreBudget(std::uint64_t free) {
  return free > kRunReserveBytes ? free - kRunReserveBytes : 0;
}

std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo) {
  return KibibytesOf(meminfo, "MemAvailable:");
}

std::optional<std::uint64_t> StatusBytesOf(std::string_view status, std::string_view field) {
  return KibibytesOf(status, field);
}

std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current) {
  if (max.starts_with("max")) return std::nullopt;
  const std::optional<std::uint64_t> limit = LeadingNumber(max);
  if (!limit) return std::nullopt;
  const std::uint64_t used = LeadingNumber(current).value_or(0);
  return *limit > used ? *limit - used : 0;
}

std::optional<std::string_view> CgroupPathOf(std::string_view cgroup) {
  std::optional<std::string_view> path = FieldOf(cgroup, "0::");
  if (path && path->ends_with('\r')) path->remove_suffix(1);
  if (!path || !path->starts_with('/')) return std::nullopt;
  return path;
}

}  // namespace twinscan
