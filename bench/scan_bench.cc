// The scan's hot path on real files: ALLFILES.DAT read through the DOS
// services into the record store, sorted and written out as TWINSCAN.RPT,
// each against plain code doing the same work in the same iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/allfiles.h"
#include "bench/bench_files.h"
#include "bench/bench_support.h"
#include "dos/dos_services.h"
#include "dos/drive_map.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/host_fs.h"
#include "report/host_report_file.h"
#include "report/report.h"
#include "run/run_state.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan::bench {
namespace {

namespace fs = std::filesystem;

// The run's store with the default pool: 535,317 bytes less the 65,536 kept
// back, for 13,049 slots. Its heap holds 11,226 records of 33 characters.
constexpr std::uint32_t kBudget = 469781;
constexpr std::int16_t kCapacity = 13049;
// The fixture for BM_ScanCore is made with this many live records, and both sides must report
// exactly this count or the benchmark is skipped.
constexpr int kStoreFull = 11226;
// The fixtures, the program's RunState and the baseline's area check share this limit, so both
// sides keep the same records.
constexpr std::uint16_t kMaxArea = 50;
constexpr std::int16_t kMatchLength = 5;
constexpr char kBbsName[] = "THE BENCH BBS";

// The real host, seen from the benchmark's BBS directory, counting reads.
class BenchFs final : public HostFsWrapper {
 public:
  BenchFs(HostFs& host, std::string cwd) : HostFsWrapper(host), cwd_(std::move(cwd)) {}
  // Answers with the fixed directory, so the benchmark process never has to change its own.
  int CurrentDirectory(std::string& path) override {
    path = cwd_;
    return 0;
  }
  // Counted before the call is passed on, so a read that fails or finds the end of the file counts
  // too.
  std::int64_t Read(int fd, void* buffer, std::size_t count) override {
    ++reads;
    return HostFsWrapper::Read(fd, buffer, count);
  }
  // Grows until someone resets it; BM_ReadLargeAllFiles sets it to 0 before each timed pass.
  std::uint64_t reads = 0;

 private:
  std::string cwd_;
};

// The program's pieces over a BBS directory on drive C:.
struct Program {
  explicit Program(const fs::path& dir)
      : fs(host, dir.string()),
        dos(fs,
            DriveMap::FromEnvironment(
                [root = dir.string()](const std::string& name) -> std::optional<std::string> {
                  // Any other name comes back unset, so the real environment has no say in the
                  // drive map.
                  if (name == "TWINSCAN_DRIVE_C") return root;
                  return std::nullopt;
                },
                dir.string()),
            "") {}

  // Fills in by hand what the reader and the report need, since the benchmark directories hold no
  // MAKEWILD.DAT. The BBS name and match length must be the ones BaselineScan prints, or the two
  // reports could not be equal byte for byte.
  RunState FreshState() const {
    RunState state;
    state.MakewildVersion = 4;
    state.MaxFileArea = kMaxArea;
    state.BbsName = kBbsName;
    state.ShareMode = 64;
    state.MatchLength = kMatchLength;
    return state;
  }

  // OpenAllFiles and ReadFileRecords into a fresh store; the records stored.
  int Read(RunState& state, RecordStore& store) {
    // Runs on each pass, so allocation is part of the measured time. A refusal is thrown and ends
    // up as a skipped benchmark.
    if (store.StoreAllocate(kStoreNumber, kBudget, kCapacity) != 0) {
      throw std::runtime_error("the store cannot be allocated");
    }
    AllFilesReader reader;
    OpenAllFiles(state, dos, reader);
    struct Progress final : RecordProgress {
      // Keeps the count in use, so that the compiler cannot drop the progress callback's work from
      // the timing.
      void Counted(std::int32_t count) override { benchmark::DoNotOptimize(count); }
    } progress;
    ReadFileRecords(state, dos, reader, store, &progress);
    std::int16_t rc = 0;
    // Closed within the pass, so that repeated iterations do not pile up open handles.
    dos.CloseHandle(state.DataHandle, rc);
    state.DataHandle = 0;
    return state.RecordCount;
  }

  // Members are built in this order and destroyed in reverse: fs wraps host and dos is given fs,
  // so neither may move above what it uses.
  PosixHostFs host;
  BenchFs fs;
  DosServices dos;
  HeapBlockMemory memory;
};

// ---- The baseline: plain code for the same bytes. ----

std::uint32_t Le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int. Bytes 01 02 00 00 give 513.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

using Text = std::array<char, 33>;

// Writes backwards from `end`, which is one past the last digit. It gives exactly `width` digits,
// with leading zeros and higher digits dropped: 7 in width 2 becomes "07".
void PutDigits(char* end, std::uint32_t value, int width) {
  for (int k = 0; k < width; ++k) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// mm/dd/yy of a day counted from 1 January 1900, by the civil-from-days
// arithmetic of the proleptic Gregorian calendar.
void PutDate(char* out, std::uint16_t day_number) {
  // This value marks a missing date and must be caught before the arithmetic, which would turn it
  // into a real-looking day.
  if (day_number == 65535) {
    std::copy_n("00/00/00", 8, out);
    return;
  }
  // Moves day 0 to 1 March of year 0: 25567 days lie between 1 January 1900 and 1 January 1970,
  // and 719468 more reach back to that March. The result is positive for any input, so plain
  // division rounds the right way. Day 32000 gives z = 725901.
  const std::int64_t z = static_cast<std::int64_t>(day_number) - 25567 + 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Day 32000 falls in era
  // 4 with doe = 141513.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: one for each four years, given back for each
  // century, and one for the era's last day. For 141513 that is 141420 / 365 = 387.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Counted from 1 March, so a leap day comes last in its year and shifts no month's start. The
  // example gives 165.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March as 0; five of them in a row take 153 days. For 165, mp is 5 and the day is
  // 165 - 153 + 1 = 13.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // January and February come out as 10 and 11 and belong to the next calendar year, hence the
  // extra 1 below. The example ends as month 8 of 1987, written 08/13/87.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  PutDigits(out + 2, static_cast<std::uint32_t>(month), 2);
  out[2] = '/';
  PutDigits(out + 5, static_cast<std::uint32_t>(day), 2);
  out[5] = '/';
  PutDigits(out + 8, static_cast<std::uint32_t>(year % 100), 2);
}

// Sizes up to 999,999 with their comma, larger ones (up to 8 digits) bare.
void PutSize(char* out, std::int32_t size) {
  std::memset(out, ' ', 8);
  auto value = static_cast<std::uint32_t>(size);
  char* end = out + 8;
  int digits = 0;
  // Tests at the end so that size 0 still prints one digit.
  do {
    // Digits are written from the right, so the comma goes in just before the fourth. 12345
    // becomes "  12,345". One comma is enough, as sizes that get one have at most six digits.
    if (size <= 999999 && digits == 3) *--end = ',';
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
}

// The FileRecord of one slot, or false when the record is skipped.
bool BaselineRecord(const std::uint8_t* slot, Text& text) {
  // Each rejection comes before `text` is touched, and the caller stores the text only on true.
  if (Le32(slot) != 0) return false;
  const std::uint8_t length = slot[8];
  if (length == 0) return false;
  const std::uint16_t area = Le16(slot + 162);
  if (area < 1 || area > kMaxArea) return false;
  // A length over 12 does not drop the record: it is kept with a blank name, so its first 12
  // columns are just the dot in column 8.
  const std::string_view name =
      length > 12 ? std::string_view()
                  : std::string_view(reinterpret_cast<const char*>(slot + 9), length);
  std::string_view base = name;
  std::string_view extension;
  const std::size_t dot = name.find('.');
  // The first dot splits the name, so "A.B.C" has the extension "B.C". A leading dot does not:
  // ".LOGIN" is all base, with a blank extension.
  if (dot != std::string_view::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  // The caller reuses one Text for all slots, so this clears the previous record as well as
  // padding the short columns. Layout: base 0-7, dot 8, extension 9-11, date 12-19, size 20-27,
  // area 28-32.
  text.fill(' ');
  std::memcpy(text.data(), base.data(), std::min<std::size_t>(base.size(), 8));
  text[8] = '.';
  std::memcpy(text.data() + 9, extension.data(), std::min<std::size_t>(extension.size(), 3));
  PutDate(text.data() + 12, Le16(slot + 36));
  PutSize(text.data() + 20, static_cast<std::int32_t>(Le32(slot + 4)));
  char* area_end = text.data() + 33;
  // The area is at least 1 here, so at least one digit is written; a 16-bit value needs at most
  // the five columns.
  for (std::uint32_t a = area; a != 0; a /= 10) *--area_end = static_cast<char>('0' + a % 10);
  return true;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // A read may return less than was asked for, so it is repeated until the size from fstat is
  // reached.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the zeroed tail if an error or an early end of file stopped the loop.
  bytes.resize(done);
  return bytes;
}

void PutLine(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fwrite("\r\n", 1, 2, out);
}

std::string Centred(std::string_view text) {
  // The text may be at most 80 characters, or the unsigned subtraction wraps. An odd remainder
  // rounds to the left: 13 characters get 33 blanks.
  return std::string((80 - text.size()) / 2, ' ') + std::string(text);
}

bool AllBlank(const Text& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

void PutReportLine(std::FILE* out, const Text& r) {
  char line[60];
  // The gaps between the four copied columns stay blank, and the line is a fixed 60 characters.
  std::memset(line, ' ', sizeof line);
  std::memcpy(line + 18, r.data(), 12);
  std::memcpy(line + 32, r.data() + 12, 8);
  std::memcpy(line + 42, r.data() + 20, 8);
  std::memcpy(line + 55, r.data() + 28, 5);
  PutLine(out, std::string_view(line, sizeof line));
}

// One read of the file, the texts built and std::sort-ed, the report
// written through one buffered stream, put on the disk and renamed into
// place, as the program replaces its report. Returns the records kept.
int BaselineScan(const std::string& data_path, const std::string& report_path) {
  const std::vector<std::uint8_t> bytes = ReadWhole(data_path);
  // A file too short to hold the length field gets a length larger than itself, so the loop below
  // never runs and the report has its header alone.
  const std::size_t record_length = bytes.size() >= 14 ? Le16(bytes.data() + 12) : 8224;
  std::vector<Text> texts;
  texts.reserve(kStoreFull);
  Text text;
  // Starts at the second slot, as the first is the header; an incomplete slot at the end is left
  // out.
  for (std::size_t at = record_length; at + record_length <= bytes.size(); at += record_length) {
    if (BaselineRecord(bytes.data() + at, text)) texts.push_back(text);
  }
  // Compares all 33 characters: name first, then date, size and area as text. Records that tie are
  // identical, so their order cannot change the report.
  std::sort(texts.begin(), texts.end());

  const std::string temporary = report_path + ".new";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + temporary);
  // Static because the stream uses it until it is closed, and setvbuf must come before the first
  // write.
  static char buffer[64 * 1024];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  PutLine(out, std::string(79, '='));
  PutLine(out, Centred(kBbsName));
  PutLine(out, " ");
  PutLine(out,
          Centred("Listing of files where " + std::to_string(kMatchLength) + " characters match"));
  PutLine(out, std::string(79, '-'));
  PutLine(out, std::string(19, ' ') + "File Name      Date         Size     Area");
  PutLine(out, std::string(79, '='));
  for (std::size_t n = 1; n < texts.size(); ++n) {
    const Text& previous = texts[n - 1];
    const Text& current = texts[n];
    if (AllBlank(previous) || AllBlank(current)) continue;
    // Compares padded text, so short names match on their blanks too: AB.ZIP and AB.ARJ both start
    // with "AB   ". Three agreeing neighbours make two pairs, with the middle one printed twice.
    if (std::memcmp(previous.data(), current.data(), kMatchLength) != 0) continue;
    PutReportLine(out, previous);
    PutReportLine(out, current);
    PutLine(out, "");
  }
  // The order matters: stdio's buffer goes to the kernel, then to the disk, and the rename comes
  // last, so an earlier report stays in place until the new one is complete.
  if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0 ||
      std::rename(temporary.c_str(), report_path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + report_path);
  }
  return static_cast<int>(texts.size());
}

// ---- The data. ----

// A file area as a BBS holds it, with deleted entries among the live ones.
// Exactly `live` records are live.
fixtures::Bytes RealisticAllFiles(int live) {
  fixtures::AllFilesPlan plan;
  plan.version = 4;
  plan.record_length = 200;
  plan.records = LetterFamilyFiles(live, kMaxArea);
  return fixtures::AllFilesBytes(plan);
}

std::string ReadText(const fs::path& path) {
  const fixtures::Bytes bytes = fixtures::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// ---- 1: the core of a scan of a full store. ----

void BM_ScanCore(benchmark::State& state) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir.path() / "ALLFILES.DAT", RealisticAllFiles(kStoreFull));
  const std::string data_path = (dir.path() / "ALLFILES.DAT").string();
  const std::string baseline_report = (dir.path() / "BASELINE.RPT").string();
  Program program(dir.path());
  // Declared after `program`, whose memory it uses, so that it is destroyed first.
  RecordStore store(program.memory);
  Comparison comparison;
  int records = 0;
  int pairs_lines = 0;
  try {
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      RunState run = program.FreshState();
      records = program.Read(run, store);
      store.StoreSort(run.RecordCount, kStoreNumber, store_sort::kAscending,
                      store_sort::kFromFirstCharacter, store_sort::kWholeText);
      HostReportFile report(program.fs);
      WriteReport(run, store, report);
      // Taken before the baseline starts, so the iteration time handed to the library covers the
      // program alone.
      const double seconds = SecondsSince(start);
      comparison.Program(seconds);
      state.SetIterationTime(seconds);

      const auto baseline_start = std::chrono::steady_clock::now();
      const int baseline_records = BaselineScan(data_path, baseline_report);
      comparison.Baseline(SecondsSince(baseline_start));
      // Different counts would mean the two sides did different work and the ratio would say
      // nothing.
      if (records != kStoreFull || baseline_records != kStoreFull) {
        state.SkipWithError("the store did not end up full");
        return;
      }
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  // Checked once, outside the timing, on the files that the last iteration left.
  const std::string ours = ReadText(dir.path() / kReportFileName);
  if (ours != ReadText(baseline_report)) {
    state.SkipWithError("the report differs from the baseline's");
    return;
  }
  // Seven lines make up the report's header, and each pair takes three: two records and an empty
  // line. A report of 307 lines holds 100 pairs.
  pairs_lines = static_cast<int>(std::count(ours.begin(), ours.end(), '\n')) - 7;
  comparison.Report(state, 2.0);
  state.counters["records"] = records;
  state.counters["pairs"] = static_cast<double>(pairs_lines) / 3.0;
}
BENCHMARK(BM_ScanCore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- 2: reading a large, mostly deleted database. ----

constexpr std::uint64_t kLargeRecords = 2000000;
constexpr std::uint16_t kLargeRecordLength = 200;
// Gives 2,000 live records in 2,000,000, few enough for the store's slots, so a pass is mostly
// skipping.
constexpr std::uint64_t kLiveEvery = 1000;

// Made once per process: 400 MB in the temporary directory, removed at exit.
const fs::path& LargeAllFiles() {
  static fixtures::TempDir dir;
  // The initialiser runs once, on the first call. `dir` is declared before it because the path
  // lies inside that directory.
  static const fs::path path = [] {
    fs::path file = dir.path() / "ALLFILES.DAT";
    // A stretch of kLiveEvery slots: deleted records of every kind of
    // status, then one live record at its end.
    std::vector<fixtures::Bytes> stretches;
    for (int variant = 0; variant < 8; ++variant) {
      fixtures::AllFilesPlan plan;
      plan.record_length = kLargeRecordLength;
      for (std::uint64_t n = 1; n <= kLiveEvery; ++n) {
        fixtures::FileEntry entry;
        entry.name = "OLD" + std::to_string(n) + ".ZIP";
        entry.size = static_cast<std::int32_t>(1000 * n);
        entry.day_number = fixtures::DayNumberOf(1994, 1 + static_cast<int>(n % 12), 1);
        entry.area = static_cast<std::uint16_t>(1 + n % kMaxArea);
        static constexpr std::array<std::int32_t, 4> kDeleted = {1, -1, 2, -5};
        // The last slot of each stretch is the live one; the others take the four deleted values
        // in turn.
        entry.status = n == kLiveEvery ? 0 : kDeleted[n % kDeleted.size()];
        if (n == kLiveEvery) entry.name = "LIVE" + std::to_string(variant) + ".ARJ";
        plan.records.push_back(entry);
      }
      fixtures::Bytes bytes = fixtures::AllFilesBytes(plan);
      // Drops the header slot that comes with each plan, so that stretches can be laid end to end.
      stretches.emplace_back(bytes.begin() + kLargeRecordLength, bytes.end());
      if (variant == 0) {
        bytes.resize(kLargeRecordLength);  // the header slot
        // Puts the header in front: element 0 is now the header and the eight variants are
        // elements 1 to 8, which is why the writing loop picks 1 + k % 8.
        stretches.insert(stretches.begin(), bytes);
      }
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot create " + file.string());
    std::fwrite(stretches[0].data(), 1, stretches[0].size(), out);
    for (std::uint64_t k = 0; k < kLargeRecords / kLiveEvery; ++k) {
      const fixtures::Bytes& stretch = stretches[1 + k % 8];
      if (std::fwrite(stretch.data(), 1, stretch.size(), out) != stretch.size()) {
        std::fclose(out);
        throw std::runtime_error("cannot write " + file.string());
      }
    }
    std::fclose(out);
    return file;
  }();
  return path;
}

// Reads in 1 MiB blocks and looks at every record's status word; the live
// records counted.
std::uint64_t BaselineStatusScan(const std::string& path) {
  constexpr std::size_t kBlock = 1 << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  // The spare bytes leave room for a cut status word, at most three bytes, in front of a full
  // block.
  std::vector<std::uint8_t> buffer(kBlock + 4);
  std::uint64_t base = 0;  // file offset of buffer[0]
  std::size_t have = 0;
  std::uint64_t next = 0;  // the next record's offset, once the header is known
  std::uint64_t record_length = 0;
  std::uint64_t live = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + have, kBlock);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    // The record length lies in bytes 12 and 13 of the header; setting `next` to it skips the
    // header slot.
    if (record_length == 0 && have >= 14) {
      record_length = Le16(buffer.data() + 12);
      next = record_length;
    }
    if (record_length == 0) continue;
    // Stops at the first status word not wholly in the buffer. base + have is the number of bytes
    // read from the file so far.
    while (next + 4 <= base + have) {
      if (Le32(buffer.data() + (next - base)) == 0) ++live;
      next += record_length;
    }
    // Keep the few bytes of a status word that the block cut.
    const std::size_t keep = next < base + have ? static_cast<std::size_t>(base + have - next) : 0;
    std::memmove(buffer.data(), buffer.data() + have - keep, keep);
    base += have - keep;
    have = keep;
  }
  ::close(fd);
  return live;
}

void BM_ReadLargeAllFiles(benchmark::State& state) {
  // Builds the file on first use, before any timing starts.
  const fs::path& path = LargeAllFiles();
  Program program(path.parent_path());
  RecordStore store(program.memory);
  Comparison comparison;
  std::uint64_t reads = 0;
  try {
    for (auto _ : state) {
      // Reset each time, so the counters below describe a single pass, the last one.
      program.fs.reads = 0;
      const auto start = std::chrono::steady_clock::now();
      RunState run = program.FreshState();
      const int records = program.Read(run, store);
      const double seconds = SecondsSince(start);
      comparison.Program(seconds);
      state.SetIterationTime(seconds);
      reads = program.fs.reads;

      const auto baseline_start = std::chrono::steady_clock::now();
      const std::uint64_t live = BaselineStatusScan(path.string());
      comparison.Baseline(SecondsSince(baseline_start));
      if (records != static_cast<int>(kLargeRecords / kLiveEvery) ||
          live != kLargeRecords / kLiveEvery) {
        state.SkipWithError("not every live record was found");
        return;
      }
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  comparison.Report(state, 2.0);
  state.counters["host_reads"] = static_cast<double>(reads);
  state.counters["records_per_read"] =
      static_cast<double>(kLargeRecords) / static_cast<double>(reads);
}
// A fixed count, because the library would otherwise choose the number of passes over the 400 MB
// file by itself.
BENCHMARK(BM_ReadLargeAllFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace twinscan::bench

BENCHMARK_MAIN();
