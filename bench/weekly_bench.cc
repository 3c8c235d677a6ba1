// The weekly run's two readers at 1,000,000 records, each against the
// plainest loop over the same records in the same iteration:
//
// - BM_IgnoreLeftOut: LeftOut with an ignore file of 50 rules (35 name
//   rules, 8 of them beginning with a wildcard, 10 area rules, 5 pairs)
//   over the records of a large BBS, against the same loop with no rules.
//   Both loops read each record's first byte, so that both walk the same
//   memory; the bare loop costs about a nanosecond a record, so the ratio
//   is large while the cost stays small (`ns_per_record`).
// - BM_SeenFile: a seen file of the same records opened, validated and
//   merged against all of them (every one found), against one pass that
//   reads the same file in blocks of the same size and compares each
//   line's record with the run's. The counter `growth` is the time a line
//   at 1,000,000 lines against that at 125,000: 1 where reading the file
//   is linear in its size.
//
// The file is in memory (MemoryFs), so that both sides measure the work on
// the bytes, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_support.h"
#include "dos/memory_fs.h"
#include "report/ignore_rules.h"
#include "report/seen_file.h"

namespace twinscan::bench {
namespace {

constexpr int kRecords = 1000000;
constexpr std::size_t kRecordBytes = 33;

// The records one after the other, 33 bytes each, as the run's store holds
// them.
std::string RecordTexts(int count) {
  std::string texts;
  texts.reserve(static_cast<std::size_t>(count) * kRecordBytes);
  for (const fixtures::FileEntry& entry : ProgramFamilyFiles(count, 200)) {
    const std::size_t dot = entry.name.find('.');
    std::string base = entry.name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : entry.name.substr(dot + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    std::string area = std::to_string(entry.area);
    area.insert(0, 5 - area.size(), ' ');
    texts.append(base).append(".").append(extension).append("04/15/93").append("  12,345");
    texts.append(area);
  }
  return texts;
}

std::string_view RecordAt(const std::string& texts, std::size_t n) {
  return std::string_view(texts).substr(n * kRecordBytes, kRecordBytes);
}

constexpr char kFiftyRules[] =
    "# what a sysop of a large BBS leaves out\n"
    "name README.*\nname FILE_ID.DIZ\nname DESCRIPT.ION\nname 00INDEX.TXT\nname WHATSNEW.*\n"
    "name LIST*.TXT\nname FILES.BBS\nname VENDOR.DOC\nname ORDER*.FRM\nname REGISTER.*\n"
    "name INSTALL.EXE\nname SETUP.EXE\nname GO.BAT\nname CATALOG.*\nname NEWFILES.*\n"
    "name TEST?.ZIP\nname UPLOAD.*\nname BBSAD*.*\nname SYSOP*.*\nname MAIL*.PKT\n"
    "name QWK?.REP\nname DOOR?.CFG\nname KILL*.ME\nname JUNK*.*\nname XFER*.LOG\n"
    "name PKZ110.EXE\nname ARJ241.EXE\n"
    "name *.BAK\nname *.TMP\nname *.$$$\nname *.OLD\nname *.LOG\nname ?.ZIP\nname *~\nname *.CHK\n"
    "area 90-99\narea 150\narea 160-165\narea 7\narea 199-200\narea 42\narea 120,122,124\n"
    "area 180\narea 111-112\narea 66\n"
    "pair README.TXT README.DOC\npair TELIX322.ZIP TELIX322.EXE\npair QMODEM.ZIP QMODEM.ARJ\n"
    "pair A.ZIP B.ZIP\npair PKZ204G.EXE PKZ204G.ZIP\n";

void BM_IgnoreLeftOut(benchmark::State& state) {
  const std::string texts = RecordTexts(kRecords);
  IgnoreRules rules;
  IgnoreRules none;
  IgnoreFileError error;
  if (!ParseIgnoreRules(kFiftyRules, rules, error) || rules.RuleCount() != 50 ||
      !ParseIgnoreRules("", none, error)) {
    state.SkipWithError("the rules do not parse");
    return;
  }
  const auto walk = [&](IgnoreRules& with) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t out = 0;
    std::uint64_t bytes = 0;
    for (std::size_t n = 0; n < kRecords; ++n) {
      const std::string_view record = RecordAt(texts, n);
      bytes += static_cast<unsigned char>(record[0]);
      if (with.LeftOut(record)) ++out;
    }
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(out);
    return SecondsSince(start);
  };
  Comparison comparison;
  for (auto _ : state) {
    const double seconds = walk(rules);
    comparison.Program(seconds);
    comparison.Baseline(walk(none));
    state.SetIterationTime(seconds);
  }
  comparison.Report(state, 15.0);
  state.counters["ns_per_record"] = state.counters["program_ms"] * 1e6 / kRecords;
  state.counters["left_out"] =
      static_cast<double>(rules.LeftOutCount()) / static_cast<double>(state.iterations());
}

// The records in the file's order, with their exact sizes and days.
struct SeenRecords {
  std::string texts;
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint16_t> days;
  std::string file;
};

SeenRecords MakeSeen(int count) {
  const std::string texts = RecordTexts(count);
  // Equal texts apart by their days.
  const auto day_of = [](std::size_t n) { return static_cast<std::uint16_t>(30000 + n % 1000); };
  constexpr std::uint32_t kSize = 12345;
  std::vector<std::size_t> order(static_cast<std::size_t>(count));
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return CompareSeen(texts.data() + a * kRecordBytes, kSize, day_of(a),
                       texts.data() + b * kRecordBytes, kSize, day_of(b)) < 0;
  });
  SeenRecords seen;
  seen.file = SeenHeader();
  char line[kSeenLineBytes];
  for (const std::size_t n : order) {
    seen.texts.append(RecordAt(texts, n));
    seen.sizes.push_back(kSize);
    seen.days.push_back(day_of(n));
    PutSeenLine(texts.data() + n * kRecordBytes, kSize, day_of(n), line);
    seen.file.append(line, kSeenLineBytes);
  }
  return seen;
}

// Open, Validate and Contains for every record; the seconds, or a negative
// number when an answer is wrong.
double SeenPass(MemoryFs& fs, const SeenRecords& seen) {
  const auto start = std::chrono::steady_clock::now();
  SeenFileReader reader(fs);
  if (reader.Open("/twinscan.seen") != SeenFileReader::OpenResult::kOpened) return -1;
  if (!reader.Validate()) return -1;
  for (std::size_t n = 0; n < seen.sizes.size(); ++n) {
    if (!reader.Contains(seen.texts.data() + n * kRecordBytes, seen.sizes[n], seen.days[n])) {
      return -1;
    }
  }
  return SecondsSince(start);
}

// One read of the file in blocks, each line's record compared with the
// run's.
double PlainPass(MemoryFs& fs, const SeenRecords& seen) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = fs.Open("/twinscan.seen", O_RDONLY, 0);
  std::vector<char> block(SeenFileReader::kDefaultBlockBytes);
  std::size_t held = 0;
  std::size_t n = 0;
  std::uint64_t equal = 0;
  bool header = true;
  for (;;) {
    const std::int64_t got = fs.Read(fd, block.data() + held, block.size() - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t at = 0;
    if (header) {
      at = SeenHeader().size();
      header = false;
    }
    for (; held - at >= kSeenLineBytes; at += kSeenLineBytes, ++n) {
      equal +=
          std::memcmp(block.data() + at, seen.texts.data() + n * kRecordBytes, kRecordBytes) == 0;
    }
    std::memmove(block.data(), block.data() + at, held - at);
    held -= at;
  }
  fs.Close(fd);
  benchmark::DoNotOptimize(equal);
  return equal == seen.sizes.size() ? SecondsSince(start) : -1;
}

void BM_SeenFile(benchmark::State& state) {
  const SeenRecords seen = MakeSeen(kRecords);
  const SeenRecords small = MakeSeen(kRecords / 8);
  MemoryFs fs;
  MemoryFs small_fs;
  if (!fs.AddFile("/twinscan.seen", seen.file) || !small_fs.AddFile("/twinscan.seen", small.file)) {
    state.SkipWithError("no room for the file");
    return;
  }
  Comparison comparison;
  double fastest_small = 1e9;
  double fastest = 1e9;
  for (auto _ : state) {
    const double seconds = SeenPass(fs, seen);
    const double plain = PlainPass(fs, seen);
    const double small_seconds = SeenPass(small_fs, small);
    if (seconds < 0 || plain < 0 || small_seconds < 0) {
      state.SkipWithError("a record of the file was not found");
      return;
    }
    comparison.Program(seconds);
    comparison.Baseline(plain);
    fastest = std::min(fastest, seconds);
    fastest_small = std::min(fastest_small, small_seconds);
    state.SetIterationTime(seconds);
  }
  comparison.Report(state, 5.0);
  state.counters["ns_per_record"] = state.counters["program_ms"] * 1e6 / kRecords;
  state.counters["growth"] = fastest / (fastest_small * 8);
  state.counters["file_mb"] = static_cast<double>(seen.file.size()) / 1e6;
}

BENCHMARK(BM_IgnoreLeftOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SeenFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace twinscan::bench

BENCHMARK_MAIN();
