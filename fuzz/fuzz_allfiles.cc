// Fuzz target: the input is ALLFILES.DAT, scanned by a whole run on an
// in-memory BBS tree, a headless console and an in-memory report file. The
// run must end complete or on an error screen exactly when a plain model of
// the reader says so, and a complete report must hold exactly the pairs that
// the model finds among its own sorted records.
//
// Each input is scanned twice: as a run without options, and with --large,
// whose store holds every record, so that a run the default store cannot
// finish is complete there.
//
// Input: byte 0 chooses the run, byte 1 the highest file area; the rest is
// ALLFILES.DAT.
//   bit 0 of byte 0       MAKEWILD version 3 (set) or 4
//   bits 1 to 3           the key typed: 2 to 8, or S for 7
//   bit 4                 with S: the lower-case s
//   bits 5 to 7 all set   a small pool, and the record slots repeated until
//                         its store overflows, so that the full end is
//                         reached too
//   byte 1                MaxFileArea = byte + 1, or 255: the version's limit
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_testing.h"
#include "control/memory_pool.h"
#include "control/run.h"
#include "dos/dos_services.h"
#include "dos/drive_map.h"
#include "fixtures/wildcat_fixture.h"
#include "fuzz/fuzz_check.h"
#include "hostfs/memory_fs.h"
#include "report/report_testing.h"
#include "run/run_errors.h"
#include "text/text_format.h"

namespace {

// Repeated slots run with a small pool, so that the store fills up after a
// few hundred records and each run stays quick.
constexpr std::int64_t kSmallPoolSize = 65536 + 12000;
constexpr std::size_t kRepeatedBeyondFull = 20;
constexpr std::size_t kLongestRepeatedSlot = 256;
// The host memory of a run with --large: more than any input's records take.
constexpr std::uint64_t kLargeRunMemory = std::uint64_t{64} << 20;

// How many records of 33 characters a run's store takes before a put fails,
// and with which code, worked out from the pool size as the start-up and the
// store's layout have it: a budget of the pool less 65,536 bytes, a count of
// budget / 36 rounded half to even, 5-byte slots and a 256-byte work area,
// blocks of 65,536 bytes (end 65,535 for a whole one) with 10-byte headers,
// and 36 bytes per record taken only while a block has more than 36 free.
struct StoreLimit {
  std::size_t records;
  std::int16_t code;  // 10 when the heap fills first, 8 when the slots run out
};

constexpr StoreLimit StoreLimitFor(std::int64_t pool_size) {
  const auto budget = static_cast<std::size_t>(pool_size - 65536);
  std::size_t count = budget / 36;
  const std::size_t remainder = budget % 36;
  if (remainder > 18 || (remainder == 18 && count % 2 == 1)) ++count;
  const std::size_t index_and_work = 5 * (count + 1) + 256;
  const std::size_t cleared = index_and_work + (index_and_work % 2 == 0 ? 2 : 1);
  const std::size_t heap = (cleared + 15) / 16 * 16;
  const std::size_t held = (budget + 15) / 16 * 16;
  const std::size_t heap_bytes = held - heap;
  std::size_t fit = 0;
  const auto take = [&fit](std::size_t free) {
    if (free > 36) fit += (free - 37) / 36 + 1;
  };
  for (std::size_t n = 0; n < heap_bytes / 65536; ++n) take(65535 - 10);
  if (heap_bytes % 65536 != 0) take(heap_bytes % 65536 - 10);
  if (fit < count) return {fit, 10};
  return {count, 8};
}
// The default pool's figure: six whole blocks of 1,820 records and 306 in
// the last, partial one.
static_assert(StoreLimitFor(twinscan::MemoryPool::kDefaultSize).records == 11226);
static_assert(StoreLimitFor(twinscan::MemoryPool::kDefaultSize).code == 10);

struct Choice {
  int version = 4;
  char key = 'S';
  bool smart = true;
  int match_length = 0;
  bool repeat = false;
  std::int32_t max_file_area = 0;
};

Choice Decode(std::uint8_t run, std::uint8_t area) {
  Choice choice;
  choice.version = (run & 1) != 0 ? 3 : 4;
  const int mode = (run >> 1) & 7;
  choice.smart = mode == 7;
  choice.match_length = choice.smart ? 0 : mode + 2;
  choice.key = choice.smart ? ((run & 0x10) != 0 ? 's' : 'S') : static_cast<char>('0' + mode + 2);
  choice.repeat = (run & 0xE0) == 0xE0;
  const std::int32_t limit = choice.version == 3 ? 1000 : 32760;
  choice.max_file_area = area == 255 ? limit : area + 1;
  return choice;
}

std::uint32_t Unsigned(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The 33-character record of one database record: name part, date, size, area.
std::string ModelRecord(const std::string& name, std::uint16_t day, std::int32_t size,
                        std::uint32_t area) {
  std::string base = name;
  std::string extension;
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string area_text = std::to_string(area);
  area_text.insert(0, 5 - area_text.size(), ' ');
  return Padded(base, 8) + "." + Padded(extension, 3) + twinscan::DateText(day) +
         twinscan::SizeText(size) + area_text;
}

enum class Ending { kComplete, kFieldOutsideBlock, kStoreFull };

// Whether the error rows 20 to 23 show `text`.
bool ErrorRowsShow(const twinscan::Console& console, const std::string& text) {
  for (int row = 20; row <= 23; ++row) {
    if (console.screen().RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Reads the database as the reader is meant to, into `records`.
Ending ModelRead(const std::string& file, const Choice& choice, const StoreLimit& limit,
                 std::vector<std::string>& records) {
  std::string header(16, ' ');
  file.copy(header.data(), std::min<std::size_t>(16, file.size()));
  const std::size_t record_length = Unsigned(header, 12, 2);
  const std::size_t area_at = choice.version == 3 ? 143 : 162;
  // Repeated slots build the same record again; building it once keeps
  // the long runs quick.
  std::map<std::string, std::string, std::less<>> built;
  for (std::size_t n = 1;; ++n) {
    const std::size_t position = n * record_length;
    if (position > file.size() || file.size() - position < record_length) return Ending::kComplete;
    const std::string_view block = std::string_view(file).substr(position, record_length);
    if (block.size() < 4) return Ending::kFieldOutsideBlock;
    if (Unsigned(block, 0, 4) != 0) continue;
    if (block.size() < 9) return Ending::kFieldOutsideBlock;
    const std::size_t name_length = static_cast<unsigned char>(block[8]);
    if (name_length == 0) continue;
    const std::string name(name_length > 12 ? "" : block.substr(9, name_length));
    if (block.size() < 38) return Ending::kFieldOutsideBlock;
    const auto day = static_cast<std::uint16_t>(Unsigned(block, 36, 2));
    if (block.size() < area_at + 2) return Ending::kFieldOutsideBlock;
    const std::uint32_t area = Unsigned(block, area_at, 2);
    if (area < 1 || static_cast<std::int32_t>(area) > choice.max_file_area) continue;
    const auto size = static_cast<std::int32_t>(Unsigned(block, 4, 4));
    if (records.size() == limit.records) return Ending::kStoreFull;
    auto found = built.find(block);
    if (found == built.end()) {
      found = built.emplace(std::string(block), ModelRecord(name, day, size, area)).first;
    }
    records.push_back(found->second);
  }
}

bool ByteWiseLess(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), common);
  return c != 0 ? c < 0 : a.size() < b.size();
}

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || c == ' '; }

std::string Centred(const std::string& text) {
  return std::string(40 - (text.size() + 1) / 2, ' ') + text;
}

std::string Line(const std::string& record) {
  return std::string(18, ' ') + record.substr(0, 12) + "  " + record.substr(12, 8) + "  " +
         record.substr(20, 8) + "     " + record.substr(28, 5);
}

// The whole report the model expects for its sorted records.
std::string ModelReport(const std::vector<std::string>& sorted, const Choice& choice,
                        const std::string& bbs_name) {
  std::vector<std::string> lines = {
      std::string(79, '='),
      Centred(bbs_name),
      " ",
      Centred(choice.smart ? "Listing of files where the leading non-numeric characters match"
                           : "Listing of files where " + std::to_string(choice.match_length) +
                                 " characters match"),
      std::string(79, '-'),
      std::string(19, ' ') + "File Name      Date         Size     Area",
      std::string(79, '='),
  };
  for (std::size_t n = 1; n < sorted.size(); ++n) {
    const std::string& previous = sorted[n - 1];
    const std::string& current = sorted[n];
    const auto blank = [](const std::string& r) {
      return r.find_first_not_of(' ') == std::string::npos;
    };
    if (blank(previous) || blank(current)) continue;
    auto length = static_cast<std::size_t>(choice.match_length);
    std::size_t scan = 0;
    if (choice.smart) {
      length = 0;
      for (std::size_t i = 2; i <= 13; ++i) {
        if (!Letter(previous[i - 1])) {
          length = i - 1;
          scan = i;
          break;
        }
      }
    }
    if (length < 2 || length > 13) continue;
    if (previous.compare(0, length, current, 0, length) != 0) continue;
    if (choice.smart && Letter(current[scan - 1])) continue;
    lines.push_back(Line(previous));
    lines.push_back(Line(current));
    lines.emplace_back();
  }
  std::string report;
  for (const std::string& line : lines) report += line + "\r\n";
  return report;
}

// The record slots after the header, repeated until there are more than the
// store holds; the file as it was when that cannot be done cheaply.
std::string Repeated(const std::string& file, std::size_t wanted_slots) {
  if (file.size() < 14) return file;
  const std::size_t record_length = Unsigned(file, 12, 2);
  if (record_length == 0 || record_length > kLongestRepeatedSlot) return file;
  // Slot 0 is the header's; without a whole record slot there is nothing to repeat.
  if (file.size() / record_length < 2) return file;
  const std::size_t slots = file.size() / record_length - 1;
  const std::string body = file.substr(record_length, slots * record_length);
  std::string repeated = file.substr(0, record_length);
  repeated.reserve(record_length * (wanted_slots + slots + 1));
  while (repeated.size() < record_length * (wanted_slots + 1)) repeated += body;
  return repeated;
}

// Scans `all_files` in a whole run and checks it against the model. With
// `large`, the run has --large and memory enough for every record, so that
// its store never fills.
void CheckRun(const std::string& all_files, const Choice& choice, bool large) {
  using namespace twinscan;
  const std::int64_t pool_size = choice.repeat ? kSmallPoolSize : MemoryPool::kDefaultSize;
  const StoreLimit limit =
      large ? StoreLimit{std::numeric_limits<std::size_t>::max(), 10} : StoreLimitFor(pool_size);

  fixtures::MakewildPlan setup;
  setup.version = choice.version;
  setup.version_text = choice.version == 3 ? "3.90" : "4.10";
  setup.bbs_name = "FUZZ BBS";
  setup.all_files_dir = "C:\\WILDCAT\\";
  setup.max_file_area = static_cast<std::uint16_t>(choice.max_file_area);
  const fixtures::Bytes setup_bytes = fixtures::MakewildBytes(setup);

  MemoryFs fs;
  fs.AddFile("/WILDCAT/MAKEWILD.DAT", std::string(setup_bytes.begin(), setup_bytes.end()));
  fs.AddFile("/WILDCAT/ALLFILES.DAT", all_files);
  fs.SetCurrentDirectory("/WILDCAT");
  const auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "TWINSCAN_DRIVE_C") return std::string("/");
    return std::nullopt;
  };
  DosServices dos(fs, DriveMap::FromEnvironment(env, "/WILDCAT"), "");
  FakeConsolePlatform fake;
  fake.keys.Type(std::string(1, choice.key));
  // Pauses then find no key and run out on the fake clock.
  fake.keys.EndInput();
  Console console(fake.platform);
  MemoryReportFile report;
  MemoryPool pool(pool_size);
  int finishes = 0;
  RunPlatform platform{console,
                       dos,
                       report,
                       pool,
                       [&finishes] { ++finishes; },
                       nullptr,
                       large ? kLargeRunMemory : 0};
  RunOptions options;
  options.large = large;
  const RunOutcome outcome = RunTwinscan(platform, options);

  std::vector<std::string> records;
  const Ending ending = ModelRead(all_files, choice, limit, records);

  FUZZ_CHECK(finishes == 1);
  FUZZ_CHECK(outcome.exit_status == exit_status::kComplete ||
             outcome.exit_status == exit_status::kErrorScreen);
  FUZZ_CHECK(!report.IsOpen());
  FUZZ_CHECK(fs.OpenCount() == 0);
  if (outcome.exit_status == exit_status::kErrorScreen) FUZZ_CHECK(!outcome.diagnostic.empty());
  switch (ending) {
    case Ending::kComplete: {
      if (outcome.exit_status != exit_status::kComplete) {
        std::fprintf(stderr, "the run failed: %s\n", outcome.diagnostic.c_str());
      }
      FUZZ_CHECK(outcome.exit_status == exit_status::kComplete);
      FUZZ_CHECK(outcome.state.RecordCount == static_cast<std::int32_t>(records.size()));
      std::sort(records.begin(), records.end(), ByteWiseLess);
      const std::string expected = ModelReport(records, choice, setup.bbs_name);
      if (report.Contents() != expected) {
        std::fprintf(stderr, "report:\n%s\nexpected:\n%s\n", report.Contents().c_str(),
                     expected.c_str());
      }
      FUZZ_CHECK(report.Contents() == expected);
      break;
    }
    case Ending::kFieldOutsideBlock:
    case Ending::kStoreFull:
      // Both end the run while the database is read, before any report.
      FUZZ_CHECK(outcome.exit_status == exit_status::kErrorScreen);
      FUZZ_CHECK(report.CreateCalls() == 0);
      FUZZ_CHECK(outcome.state.RecordCount == static_cast<std::int32_t>(records.size()));
      if (ending == Ending::kFieldOutsideBlock) {
        FUZZ_CHECK(ErrorRowsShow(console, "++ TRACEBACK: 5 "));
      } else {
        FUZZ_CHECK(ErrorRowsShow(
            console, ECodeText(limit.code, static_cast<std::int64_t>(limit.records + 1))));
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  twinscan::fuzz::ByteReader reader(data, size);
  const std::uint8_t run_byte = reader.Byte();
  const std::uint8_t area_byte = reader.Byte();
  const Choice choice = Decode(run_byte, area_byte);
  std::string all_files;
  if (size > 2) all_files.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (choice.repeat) {
    const std::int64_t pool_size = kSmallPoolSize;
    all_files = Repeated(all_files, StoreLimitFor(pool_size).records + kRepeatedBeyondFull);
  }
  CheckRun(all_files, choice, /*large=*/false);
  CheckRun(all_files, choice, /*large=*/true);
  return 0;
}
