// The built program as a process: its peak memory over a whole scan of a
// full store with the default pool and over 1,000,000 records with --large,
// a scan of 10,000,000 records with --large in 2 GiB, and the processor time
// that a 5-second error pause costs. Each is measured with wait4's resource
// usage, next to the same figure of a baseline run of the same binary.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/host_memory.h"
#include "fixtures/wildcat_fixture.h"

namespace twinscan::bench {
namespace {

namespace fs = std::filesystem;

struct ProcessUsage {
  int exit_status = -1;
  double max_rss_mib = 0;
  double cpu_ms = 0;  // user and system
  double wall_ms = 0;
};

// Runs the program in `cwd` with only `env`, `input` on stdin, its output
// thrown away. exit_status stays -1 when it could not be started.
// With `address_space`, the child may map no more than that many bytes.
ProcessUsage RunProgram(const std::vector<std::string>& args, const fs::path& cwd,
                        const std::vector<std::string>& env, const std::string& input,
                        std::uint64_t address_space = 0) {
  ProcessUsage usage;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return usage;
  std::vector<std::string> argv_text = {TWINSCAN_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return usage;
  if (pid == 0) {
    ::dup2(pipe_fds[0], 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (address_space != 0) {
      const rlimit limit{address_space, address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(pipe_fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) return usage;
  usage.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  usage.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  usage.max_rss_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  usage.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  return usage;
}

// Drive C: with a BBS in C:\WILDCAT holding `records` live files.
class BbsTree {
 public:
  explicit BbsTree(int records) : drive_(dir_.path() / "C"), bbs_(drive_ / "WILDCAT") {
    fs::create_directories(bbs_);
    if (records < 0) return;  // no MAKEWILD.DAT: the run ends on its error screen
    fixtures::MakewildPlan setup;
    setup.bbs_name = "THE BENCH BBS";
    setup.all_files_dir = "C:\\WILDCAT\\";
    setup.max_file_area = 50;
    fixtures::WriteBytes(bbs_ / "MAKEWILD.DAT", fixtures::MakewildBytes(setup));
    std::mt19937 random(1994);
    fixtures::AllFilesPlan plan;
    for (int n = 0; n < records; ++n) {
      fixtures::FileEntry entry;
      std::string base;
      for (int k = 0; k < 4; ++k) base.push_back(static_cast<char>('A' + random() % 26));
      entry.name = base + std::to_string(random() % 1000) + ".ZIP";
      entry.size = static_cast<std::int32_t>(random() % 2000000);
      entry.day_number = static_cast<std::uint16_t>(32000 + random() % 3000);
      entry.area = static_cast<std::uint16_t>(1 + random() % 50);
      plan.records.push_back(entry);
    }
    fixtures::WriteBytes(bbs_ / "ALLFILES.DAT", fixtures::AllFilesBytes(plan));
  }
  const fs::path& bbs() const { return bbs_; }
  std::vector<std::string> Env() const {
    return {"TWINSCAN_DRIVE_C=" + drive_.string(), "PATH=/nonexistent"};
  }

 private:
  fixtures::TempDir dir_;
  fs::path drive_;
  fs::path bbs_;
};

// A whole scan of `tree` with `args` and `keys` on its standard input,
// against the program that only prints its version, each run once an
// iteration: their peak memory and its ratio in the counters. False, with
// the benchmark skipped, when either run failed or no report was written.
template <typename Tree>
bool PeakAgainstVersion(benchmark::State& state, const Tree& tree,
                        const std::vector<std::string>& args, const std::string& keys) {
  ProcessUsage scan;
  ProcessUsage version;
  for (auto _ : state) {
    scan = RunProgram(args, tree.bbs(), tree.Env(), keys);
    version = RunProgram({"--version"}, tree.bbs(), tree.Env(), "");
    state.SetIterationTime(scan.wall_ms / 1e3);
  }
  if (scan.exit_status != 0 || version.exit_status != 0 ||
      !fs::exists(tree.bbs() / "TWINSCAN.RPT")) {
    state.SkipWithError("the scan did not complete");
    return false;
  }
  state.counters["program_mib"] = scan.max_rss_mib;
  state.counters["baseline_mib"] = version.max_rss_mib;
  state.counters["ratio"] = scan.max_rss_mib / version.max_rss_mib;
  return true;
}

// A whole scan of 11,000 records with the default pool, against the
// program that only prints its version.
void BM_PeakMemory(benchmark::State& state) {
  BbsTree tree(11000);
  if (!PeakAgainstVersion(state, tree, {}, "5 ")) return;
  state.counters["target_mib"] = 8;
}
BENCHMARK(BM_PeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Drive C: with a BBS in C:\WILDCAT of `records` live files (version 4,
// RecordLength 200, 200 bytes a record), ALLFILES.DAT written a batch at a
// time, so that ten million records (2 GB) never stand in memory at once.
class LargeBbsTree {
 public:
  explicit LargeBbsTree(std::int64_t records)
      : drive_(dir_.path() / "C"), bbs_(drive_ / "WILDCAT") {
    fs::create_directories(bbs_);
    // A child process writes the files: a program started later inherits,
    // until its exec, the peak memory of the process it is forked from,
    // which must stay small.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork the writer of the BBS tree");
    if (pid == 0) {
      try {
        Write(records);
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("cannot write the BBS tree in " + bbs_.string());
    }
  }
  const fs::path& bbs() const { return bbs_; }
  std::vector<std::string> Env() const {
    return {"TWINSCAN_DRIVE_C=" + drive_.string(), "PATH=/nonexistent"};
  }

 private:
  void Write(std::int64_t records) const {
    fixtures::MakewildPlan setup;
    setup.bbs_name = "THE BENCH BBS";
    setup.all_files_dir = "C:\\WILDCAT\\";
    setup.max_file_area = 50;
    fixtures::WriteBytes(bbs_ / "MAKEWILD.DAT", fixtures::MakewildBytes(setup));
    std::ofstream out(bbs_ / "ALLFILES.DAT", std::ios::binary);
    std::mt19937 random(1996);
    std::vector<std::uint16_t> days;
    for (int year = 1988; year <= 1996; ++year) {
      for (int month = 1; month <= 12; ++month) {
        days.push_back(fixtures::DayNumberOf(year, month, 1));
      }
    }
    constexpr std::int64_t kBatch = 100000;
    for (std::int64_t done = 0; done < records; done += kBatch) {
      fixtures::AllFilesPlan plan;
      for (std::int64_t n = done; n < std::min(records, done + kBatch); ++n) {
        fixtures::FileEntry entry;
        std::string base;
        for (int k = 0; k < 4; ++k) base.push_back(static_cast<char>('A' + random() % 26));
        entry.name = base + std::to_string(random() % 1000) + ".ZIP";
        entry.size = static_cast<std::int32_t>(random() % 2000000);
        entry.day_number = days[random() % days.size()];
        entry.area = static_cast<std::uint16_t>(1 + random() % 50);
        plan.records.push_back(entry);
      }
      const fixtures::Bytes bytes = fixtures::AllFilesBytes(plan);
      // Each batch comes with a header slot of its own; the file has one.
      const std::size_t skip = done == 0 ? 0 : plan.record_length;
      out.write(reinterpret_cast<const char*>(bytes.data() + skip),
                static_cast<std::streamsize>(bytes.size() - skip));
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + (bbs_ / "ALLFILES.DAT").string());
  }

  fixtures::TempDir dir_;
  fs::path drive_;
  fs::path bbs_;
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A whole scan of 1,000,000 records with --large, against the program that
// only prints its version: at most 48 bytes a record and 16 MiB.
void BM_PeakMemoryLarge(benchmark::State& state) {
  constexpr std::int64_t kRecords = 1000000;
  LargeBbsTree tree(kRecords);
  if (!PeakAgainstVersion(state, tree, {"--large", "-n", "5", "-b"}, "")) return;
  state.counters["target_mib"] = (48.0 * kRecords) / static_cast<double>(kMiB) + 16;
  state.counters["bytes_per_record"] =
      (state.counters["program_mib"] - state.counters["baseline_mib"]) * static_cast<double>(kMiB) /
      kRecords;
}
BENCHMARK(BM_PeakMemoryLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000,000 records (2 GB of ALLFILES.DAT) with --large, the program held
// to 2 GiB of address space, which it reads as the memory it has. Skipped
// on a machine with less than that free, or without room for the file.
void BM_LargeTenMillion(benchmark::State& state) {
  constexpr std::int64_t kRecords = 10000000;
  const std::uint64_t disk = fs::space(fs::temp_directory_path()).available;
  if (HostMemoryFree() < 2 * kGiB + 256 * kMiB || disk < 3 * kGiB) {
    state.SkipWithError("less than 2 GiB of memory, or 3 GiB of disk, free: not measured");
    return;
  }
  LargeBbsTree tree(kRecords);
  ProcessUsage scan;
  ProcessUsage version;
  for (auto _ : state) {
    scan = RunProgram({"--large", "-n", "5", "-b"}, tree.bbs(), tree.Env(), "", 2 * kGiB);
    version = RunProgram({"--version"}, tree.bbs(), tree.Env(), "");
    state.SetIterationTime(scan.wall_ms / 1e3);
  }
  if (scan.exit_status != 0 || !fs::exists(tree.bbs() / "TWINSCAN.RPT")) {
    state.SkipWithError("the scan of 10,000,000 records did not complete in 2 GiB");
    return;
  }
  state.counters["program_mib"] = scan.max_rss_mib;
  state.counters["baseline_mib"] = version.max_rss_mib;
  state.counters["ratio"] = scan.max_rss_mib / version.max_rss_mib;
  state.counters["target_mib"] = static_cast<double>(2 * kGiB) / static_cast<double>(kMiB);
  state.counters["cpu_s"] = scan.cpu_ms / 1e3;
}
BENCHMARK(BM_LargeTenMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// MAKEWILD.DAT missing: the error screen waits 5 seconds, and with "5"
// alone on stdin no key is left to cut it short. The processor time is set
// against the wall time the pause takes.
void BM_PauseCpu(benchmark::State& state) {
  BbsTree tree(-1);
  ProcessUsage run;
  for (auto _ : state) {
    run = RunProgram({}, tree.bbs(), tree.Env(), "5");
    state.SetIterationTime(run.wall_ms / 1e3);
  }
  if (run.exit_status != 1 || run.wall_ms < 5000) {
    state.SkipWithError("the run did not end on a 5-second error pause");
    return;
  }
  state.counters["program_cpu_ms"] = run.cpu_ms;
  state.counters["baseline_wall_ms"] = run.wall_ms;
  state.counters["ratio"] = run.cpu_ms / run.wall_ms;
  state.counters["target_cpu_ms"] = 50;
}
BENCHMARK(BM_PauseCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace twinscan::bench

BENCHMARK_MAIN();
