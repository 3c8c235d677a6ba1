/*
 * Feeds literal samples of the host's texts to the memory readers and compares the bytes or paths
 * they give. ControlGroupRoom gets a map from path to text in place of the file system, so a row
 * can lay out whole trees of groups. The last test asks the real machine through HostMemoryFree.
 * In the readers' results nullopt means no limit or no answer, while 0 is a known lack of room.
 */
#include "control/host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace twinscan {
namespace {

// MemFree stands before MemAvailable with a smaller value, so taking the wrong line would show.
constexpr char kMeminfo[] =
    "MemTotal:       24568132 kB\n"
    "MemFree:        19000000 kB\n"
    "MemAvailable:   22019588 kB\n"
    "Buffers:          123456 kB\n";

// A value of 0 is an answer, not a missing field. The key has to begin its line, and a number past
// 64 bits (about 1.8e19) gives nullopt rather than a wrapped value.
TEST(HostMemoryTest, MemAvailableInBytes) {
  static const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {kMeminfo, std::uint64_t{22019588} * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemAvailable:\t7 kB", 7 * 1024},                     // the last line, without its line end
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},  // an old kernel's
      {"MemAvailable: lots\n", std::nullopt},
      {"", std::nullopt},
      {"XMemAvailable: 5 kB\n", std::nullopt},
      {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MemAvailableOf(c.text), c.bytes) << c.text;
}

// An absent field gives nullopt, which RoomUnder then counts as nothing used.
TEST(HostMemoryTest, StatusFieldsInBytes) {
  const std::string status =
      "Name:\ttwinscan\nVmPeak:\t  10000 kB\nVmSize:\t   9000 kB\n"
      "VmData:\t   2048 kB\n";
  EXPECT_EQ(StatusBytesOf(status, "VmSize:"), 9000u * 1024);
  EXPECT_EQ(StatusBytesOf(status, "VmData:"), 2048u * 1024);
  EXPECT_EQ(StatusBytesOf(status, "VmRSS:"), std::nullopt);
}

// Use above the limit gives 0, where the unsigned difference would wrap to a huge room. An empty
// use counts as 0, but an empty limit is no cap.
TEST(HostMemoryTest, ControlGroupRoom) {
  static const struct {
    const char* max;
    const char* current;
    std::optional<std::uint64_t> room;
  } cases[] = {
      {"max\n", "123\n", std::nullopt},
      {"1073741824\n", "73741824\n", 1000000000},
      {"100\n", "200\n", 0},  // over its limit already
      {"100\n", "", 100},
      {"", "5\n", std::nullopt},  // no such group file
  };
  for (const auto& c : cases) EXPECT_EQ(CgroupRoomOf(c.max, c.current), c.room) << c.max;
}

// Limit less use is 1048576, and inactive_file adds to it: 901048576 in the first row. Cache
// lowers the use to 0 at most, so the last row gives the whole limit. Matching a key by its
// beginning would give 1048581 in the third.
TEST(HostMemoryTest, ControlGroupRoomCountsCachedFilesAsRoom) {
  // A group the kernel has filled with cached files up to its limit.
  static const struct {
    const char* what;
    const char* stat;
    std::optional<std::uint64_t> room;
  } cases[] = {
      {"most of it inactive file cache",
       "anon 20000000\nfile 1052693248\ninactive_file 900000000\n", 1048576 + 900000000},
      {"no stat", "", 1048576},
      {"the key as another key's beginning", "inactive_file_extra 5\n", 1048576},
      {"more cache than use", "inactive_file 2000000000\n", 1073741824},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CgroupRoomOf("1073741824\n", "1072693248\n", c.stat), c.room) << c.what;
  }
}

// 9223372036854771712 is 2^63 - 4096, above the 2^62 that counts as no limit. Of the cached bytes
// just total_inactive_file comes off the use, not cache: 500000000 - 300000000 leaves 200000000.
// In the third row the cap comes from hierarchical_memory_limit, leaving 168435456.
TEST(HostMemoryTest, OlderHierarchyRoom) {
  static const struct {
    const char* what;
    const char* limit;
    const char* usage;
    const char* stat;
    std::optional<std::uint64_t> room;
  } cases[] = {
      {"no limit", "9223372036854771712\n", "307916800\n",
       "total_inactive_file 221024256\nhierarchical_memory_limit 9223372036854771712\n",
       std::nullopt},
      {"a limit, partly cached", "536870912\n", "500000000\n",
       "cache 400000000\ntotal_inactive_file 300000000\n", 536870912 - 200000000},
      {"a tighter group above", "9223372036854771712\n", "100000000\n",
       "hierarchical_memory_limit 268435456\n", 268435456 - 100000000},
      {"over its limit", "100\n", "200\n", "", 0},
      {"no group files", "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CgroupV1RoomOf(c.limit, c.usage, c.stat), c.room) << c.what;
  }
}

// The line starting "0::" is taken even when another stands before it.
TEST(HostMemoryTest, ControlGroupPath) {
  EXPECT_EQ(CgroupPathOf("0::/user.slice/session-3.scope\n"), "/user.slice/session-3.scope");
  EXPECT_EQ(CgroupPathOf("0::/\n"), "/");
  EXPECT_EQ(CgroupPathOf("12:memory:/docker/abc\n0::/docker/abc\n"), "/docker/abc");
  EXPECT_EQ(CgroupPathOf("12:memory:/docker/abc\n"), std::nullopt);  // the old hierarchy only
  EXPECT_EQ(CgroupPathOf(""), std::nullopt);
}

// The controller must match as a whole name in the comma-separated list, so memoryx is not memory.
// A carriage return is dropped, or it would end up in the file paths built from the result.
TEST(HostMemoryTest, OlderHierarchyMemoryPath) {
  EXPECT_EQ(CgroupV1MemoryPathOf("4:memory:/process_api/77e5\n0::/\n"), "/process_api/77e5");
  EXPECT_EQ(CgroupV1MemoryPathOf("3:cpu,memory,pids:/batch\r\n"), "/batch");
  EXPECT_EQ(CgroupV1MemoryPathOf("2:cpuacct:/a\n1:name=systemd:/b\n"), std::nullopt);
  EXPECT_EQ(CgroupV1MemoryPathOf("5:memoryx:/c\n"), std::nullopt);
  EXPECT_EQ(CgroupV1MemoryPathOf("0::/user.slice\n"), std::nullopt);  // the unified one only
  EXPECT_EQ(CgroupV1MemoryPathOf(""), std::nullopt);
}

// With /a/b unlimited, /a decides: 300 - 100 = 200 MiB. In the older hierarchy's limited group 40
// of the 96 MiB used are cache, so 256 - 56 = 200 MiB. The container rows have no files under
// /docker/abc, and the walk must still go on to the root.
TEST(HostMemoryTest, ControlGroupRoomOfAHost) {
  using Files = std::map<std::string, std::string>;
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string kV2 = "/sys/fs/cgroup";
  const std::string kV1 = "/sys/fs/cgroup/memory";
  static const std::string kNoLimitV1 = "9223372036854771712\n";
  const struct {
    const char* what;
    Files files;
    std::optional<std::uint64_t> room;
  } cases[] = {
      {"no control group", {}, std::nullopt},
      {"the unified hierarchy, no limit",
       {{"/proc/self/cgroup", "0::/user.slice/session-1.scope\n"},
        {kV2 + "/user.slice/session-1.scope/memory.max", "max\n"},
        {kV2 + "/user.slice/session-1.scope/memory.current", "5000\n"}},
       std::nullopt},
      {"the unified hierarchy, the group full of cached files",
       {{"/proc/self/cgroup", "0::/app\n"},
        {kV2 + "/app/memory.max", "1073741824\n"},
        {kV2 + "/app/memory.current", "1072693248\n"},
        {kV2 + "/app/memory.stat", "anon 20000000\ninactive_file 900000000\n"}},
       1048576 + 900000000},
      {"the unified hierarchy, a tighter group above",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {kV2 + "/a/b/memory.max", "max\n"},
        {kV2 + "/a/memory.max", std::to_string(300 * kMiB)},
        {kV2 + "/a/memory.current", std::to_string(100 * kMiB)}},
       200 * kMiB},
      {"a container showing its own group at the root",
       {{"/proc/self/cgroup", "0::/docker/abc\n"},
        {kV2 + "/memory.max", std::to_string(512 * kMiB)},
        {kV2 + "/memory.current", std::to_string(12 * kMiB)}},
       500 * kMiB},
      {"the older hierarchy, a limited group",
       {{"/proc/self/cgroup", "4:memory:/batch/job\n0::/\n"},
        {kV1 + "/memory.limit_in_bytes", kNoLimitV1},
        {kV1 + "/batch/job/memory.limit_in_bytes", std::to_string(256 * kMiB)},
        {kV1 + "/batch/job/memory.usage_in_bytes", std::to_string(96 * kMiB)},
        {kV1 + "/batch/job/memory.stat", "total_inactive_file " + std::to_string(40 * kMiB)}},
       200 * kMiB},
      {"an older hierarchy's container, its group at the root",
       {{"/proc/self/cgroup", "9:memory:/docker/abc\n"},
        {kV1 + "/memory.limit_in_bytes", std::to_string(100 * kMiB)},
        {kV1 + "/memory.usage_in_bytes", std::to_string(1 * kMiB)}},
       99 * kMiB},
      {"an older hierarchy without a limit",
       {{"/proc/self/cgroup", "4:memory:/process_api/77e5\n0::/\n"},
        {kV1 + "/process_api/77e5/memory.limit_in_bytes", kNoLimitV1},
        {kV1 + "/memory.limit_in_bytes", kNoLimitV1}},
       std::nullopt},
      {"both hierarchies, the least of them",
       {{"/proc/self/cgroup", "4:memory:/x\n0::/x\n"},
        {kV1 + "/x/memory.limit_in_bytes", std::to_string(64 * kMiB)},
        {kV2 + "/x/memory.max", std::to_string(128 * kMiB)}},
       64 * kMiB},
  };
  for (const auto& c : cases) {
    // A path the row leaves out reads as "", as HostTextReader requires. The last row relies on
    // this: without usage files its groups count as using nothing.
    const HostTextReader read = [&c](const std::string& path) {
      const auto found = c.files.find(path);
      return found == c.files.end() ? std::string() : found->second;
    };
    EXPECT_EQ(ControlGroupRoom(read), c.room) << c.what;
  }
}

// The budget is the free memory less the reserve, held at 0 where the unsigned difference would
// wrap.
TEST(HostMemoryTest, TheWideStoreLeavesTheRunItsReserve) {
  EXPECT_EQ(WideStoreBudget(0), 0u);
  EXPECT_EQ(WideStoreBudget(kRunReserveBytes), 0u);
  EXPECT_EQ(WideStoreBudget(kRunReserveBytes + 1), 1u);
  EXPECT_EQ(WideStoreBudget(std::uint64_t{2} << 30), (std::uint64_t{2} << 30) - (16u << 20));
}

// Since 0 also stands for memory that cannot be told, a pass means some source gave a number.
TEST(HostMemoryTest, ThisHostTellsSomeFreeMemory) {
  // Whatever the machine, a process that runs has some memory free.
  EXPECT_GT(HostMemoryFree(), 0u);
}

}  // namespace
}  // namespace twinscan
