// A whole run on the host's files, with every operator new counted: the
// records are read, stored, sorted and reported without a heap allocation
// per record or per report line, so a run over twice the records allocates
// exactly as often. This binary replaces the global operator new, which is
// why it is a test program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "console/console_testing.h"
#include "control/run.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/host_fs.h"
#include "hostfs/native_host.h"
#include "report/host_report_file.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// A block from malloc, counted; nullptr when there is none.
void* Allocate(std::size_t size) noexcept {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Every form a run uses (the memory pool asks without exceptions), so that
// each block is given back by the delete that belongs to it.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace twinscan {
namespace {

namespace fs = std::filesystem;

struct Counted {
  long allocations = 0;
  int exit_status = -1;
  std::string diagnostic;
  std::size_t report_lines = 0;
};

// Mode 5 over `records` live files in families of four (F0001V0.ZIP to
// F0001V3.ZIP, ...), so that three pairs of every four records are
// reported: the report grows with the records.
Counted RunOver(int records) {
  fixtures::TempDir dir;
  const fs::path bbs = dir.path() / "C" / "WILDCAT";
  fixtures::MakewildPlan setup;
  setup.all_files_dir = "C:\\WILDCAT\\";
  fixtures::WriteBytes(bbs / "MAKEWILD.DAT", fixtures::MakewildBytes(setup));
  fixtures::AllFilesPlan plan;
  for (int n = 0; n < records; ++n) {
    fixtures::FileEntry entry;
    const std::string family = std::to_string(10000 + n / 4).substr(1);
    entry.name = "F" + family + "V" + std::to_string(n % 4) + ".ZIP";
    entry.size = 1000 + n;
    entry.day_number = static_cast<std::uint16_t>(34000 + n % 700);
    entry.area = static_cast<std::uint16_t>(1 + n % 50);
    plan.records.push_back(entry);
  }
  fixtures::WriteBytes(bbs / "ALLFILES.DAT", fixtures::AllFilesBytes(plan));

  NativeHostFs host;
  const std::string drive = (dir.path() / "C").make_preferred().string();
  const std::string bbs_dir = fs::path(bbs).make_preferred().string();
  const auto env = [&drive](const std::string& name) -> std::optional<std::string> {
    if (name == "TWINSCAN_DRIVE_C") return drive;
    return std::nullopt;
  };
  // The host's current directory stays as it is: the run is told the BBS
  // directory, and the report goes there by its full host path.
  class InBbs final : public HostFsWrapper {
   public:
    InBbs(HostFs& fs, std::string cwd) : HostFsWrapper(fs), cwd_(std::move(cwd)) {}
    int CurrentDirectory(std::string& path) override {
      path = cwd_;
      return 0;
    }

   private:
    std::string cwd_;
  } fs(host, bbs_dir);
  DosServices dos(fs, DriveMap::FromEnvironment(env, bbs_dir, NativeHostLayout()), "");
  HostReportFile report(fs, HostReportFile::kBufferSize, "new",
                        HostPaths(NativeHostLayout().style));
  MemoryPool pool(MemoryPool::kDefaultSize);
  FakeConsolePlatform fake;
  fake.keys.Type("5");
  Console console(fake.platform);
  RunPlatform platform{console, dos, report, pool, nullptr};

  Counted counted;
  allocations = 0;
  counting = true;
  const RunOutcome outcome = RunTwinscan(platform);
  counting = false;
  counted.allocations = allocations;
  counted.exit_status = outcome.exit_status;
  counted.diagnostic = outcome.diagnostic;
  const fixtures::Bytes written = fixtures::ReadBytes(bbs / kReportFileName);
  for (std::uint8_t byte : written) counted.report_lines += byte == '\n' ? 1 : 0;
  return counted;
}

TEST(RunAllocationTest, TwiceTheRecordsAndLinesCostNoMoreAllocations) {
  const Counted once = RunOver(2000);
  const Counted twice = RunOver(4000);
  ASSERT_EQ(once.exit_status, exit_status::kComplete) << once.diagnostic;
  ASSERT_EQ(twice.exit_status, exit_status::kComplete) << twice.diagnostic;
  // 7 header lines, then three lines (two records and an empty line) for
  // each of the 3 pairs in every family of four.
  EXPECT_EQ(once.report_lines, 7u + 3 * 1500);
  EXPECT_EQ(twice.report_lines, 7u + 3 * 3000);
  // A host's own file layer may take an allocation more or less from one run
  // to the next (a path that fits a string's own buffer or not, as the
  // temporary directory's name goes); one per record or line would be
  // thousands.
  constexpr long kHostNoise = 8;
  EXPECT_LE(std::labs(twice.allocations - once.allocations), kHostNoise)
      << "2,000 records: " << once.allocations
      << " allocations, 4,000 records: " << twice.allocations;
}

}  // namespace
}  // namespace twinscan
