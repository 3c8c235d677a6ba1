#include "control/host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace twinscan {
namespace {

constexpr char kMeminfo[] =
    "MemTotal:       24568132 kB\n"
    "MemFree:        19000000 kB\n"
    "MemAvailable:   22019588 kB\n"
    "Buffers:          123456 kB\n";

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

TEST(HostMemoryTest, StatusFieldsInBytes) {
  const std::string status =
      "Name:\ttwinscan\nVmPeak:\t  10000 kB\nVmSize:\t   9000 kB\n"
      "VmData:\t   2048 kB\n";
  EXPECT_EQ(StatusBytesOf(status, "VmSize:"), 9000u * 1024);
  EXPECT_EQ(StatusBytesOf(status, "VmData:"), 2048u * 1024);
  EXPECT_EQ(StatusBytesOf(status, "VmRSS:"), std::nullopt);
}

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

TEST(HostMemoryTest, ControlGroupPath) {
  EXPECT_EQ(CgroupPathOf("0::/user.slice/session-3.scope\n"), "/user.slice/session-3.scope");
  EXPECT_EQ(CgroupPathOf("0::/\n"), "/");
  EXPECT_EQ(CgroupPathOf("12:memory:/docker/abc\n0::/docker/abc\n"), "/docker/abc");
  EXPECT_EQ(CgroupPathOf("12:memory:/docker/abc\n"), std::nullopt);  // the old hierarchy only
  EXPECT_EQ(CgroupPathOf(""), std::nullopt);
}

TEST(HostMemoryTest, TheWideStoreLeavesTheRunItsReserve) {
  EXPECT_EQ(WideStoreBudget(0), 0u);
  EXPECT_EQ(WideStoreBudget(kRunReserveBytes), 0u);
  EXPECT_EQ(WideStoreBudget(kRunReserveBytes + 1), 1u);
  EXPECT_EQ(WideStoreBudget(std::uint64_t{2} << 30), (std::uint64_t{2} << 30) - (16u << 20));
}

TEST(HostMemoryTest, ThisHostTellsSomeFreeMemory) {
  // Whatever the machine, a process that runs has some memory free.
  EXPECT_GT(HostMemoryFree(), 0u);
}

}  // namespace
}  // namespace twinscan
