// Fuzz target: the input is the content of a --seen file, put in an
// in-memory tree and read by SeenFileReader with blocks of 64 bytes and of
// the default size.
//
// Both readers must agree with each other and with a plain model that
// parses the whole input at once: whether the file opens and validates,
// the line of the first fault, and the number of records. When it
// validates, records taken from its own lines, altered ones (another byte,
// day or size) and repeats, in the file's order, go through Contains (and,
// for the reader of the larger blocks, ContainsLine with their lines); each
// answer must be the model's, which takes each of the file's lines for at
// most one call. Neither may crash or hang on any input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "hostfs/memory_fs.h"
#include "report/seen_file.h"

namespace {

using twinscan::SeenFileReader;

constexpr char kPath[] = "/bbs/twinscan.seen";
constexpr std::size_t kQueryLimit = 400;

struct Entry {
  std::string record;
  std::uint32_t size = 0;
  std::uint16_t day = 0;
};

// The file's order, spelled out: the record's bytes, then the day, then
// the size, big-endian, compared as std::string compares (as unsigned
// bytes).
std::string Key(const Entry& e) {
  std::string key = e.record;
  for (const int shift : {8, 0}) key += static_cast<char>(e.day >> shift & 0xFF);
  for (const int shift : {24, 16, 8, 0}) key += static_cast<char>(e.size >> shift & 0xFF);
  return key;
}

struct Model {
  enum class Verdict { kRefused, kBadLine, kGood };
  Verdict verdict = Verdict::kRefused;
  std::uint64_t fault_line = 0;
  std::vector<Entry> entries;
};

bool Digits(std::string_view text, std::uint64_t& value) {
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

Model Parse(std::string_view file) {
  Model model;
  model.fault_line = 1;
  const std::size_t line_end = file.substr(0, 64).find('\n');
  if (line_end == std::string_view::npos) return model;
  std::string_view header = file.substr(0, line_end);
  if (header.ends_with('\r')) header.remove_suffix(1);
  if (header != "twinscan-seen 1") return model;
  model.verdict = Model::Verdict::kBadLine;
  std::string_view rest = file.substr(line_end + 1);
  for (std::uint64_t number = 2; !rest.empty(); ++number) {
    model.fault_line = number;
    if (rest.size() < 51) return model;
    std::string_view line = rest.substr(0, 51);
    std::size_t length = 51;
    if (line[50] == '\r') {
      if (rest.size() < 52) return model;
      line = rest.substr(0, 52);
      length = 52;
    }
    std::uint64_t size = 0;
    std::uint64_t day = 0;
    if (line[33] != ' ' || line[44] != ' ' || line[length - 1] != '\n') return model;
    if (!Digits(line.substr(34, 10), size) || !Digits(line.substr(45, 5), day)) return model;
    if (size > 0xFFFFFFFFu || day > 0xFFFFu) return model;
    Entry entry{std::string(line.substr(0, 33)), static_cast<std::uint32_t>(size),
                static_cast<std::uint16_t>(day)};
    if (!model.entries.empty() && Key(entry) < Key(model.entries.back())) return model;
    model.entries.push_back(entry);
    rest.remove_prefix(length);
  }
  model.verdict = Model::Verdict::kGood;
  model.fault_line = 0;
  return model;
}

struct Outcome {
  SeenFileReader::OpenResult opened = SeenFileReader::OpenResult::kRefused;
  bool valid = false;
  std::uint64_t fault_line = 0;
  std::uint64_t records = 0;
  std::string reason;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  twinscan::MemoryFs fs;
  FUZZ_CHECK(fs.AddFile(kPath, file));
  const Model model = Parse(file);

  // The queries: each line of the file, the next record after it, a
  // neighbour of each field, and repeats.
  std::vector<Entry> queries;
  for (const Entry& e : model.entries) {
    if (queries.size() >= kQueryLimit) break;
    queries.push_back(e);
    Entry other = e;
    other.day = static_cast<std::uint16_t>(e.day + 1);
    queries.push_back(other);
    other = e;
    other.size = e.size - 1;
    queries.push_back(other);
    other = e;
    other.record[32] = static_cast<char>(other.record[32] ^ 1);
    queries.push_back(other);
    if (e.size % 3 == 0) queries.push_back(e);
  }
  queries.push_back({std::string(33, '\0'), 0, 0});
  queries.push_back({std::string(33, '\xff'), 0xFFFFFFFFu, 0xFFFF});
  std::sort(queries.begin(), queries.end(),
            [](const Entry& a, const Entry& b) { return Key(a) < Key(b); });

  std::vector<bool> expected;
  std::map<std::string, int> left;
  if (model.verdict == Model::Verdict::kGood) {
    for (const Entry& e : model.entries) ++left[Key(e)];
  }
  for (const Entry& q : queries) {
    int& count = left[Key(q)];
    expected.push_back(count > 0);
    if (count > 0) --count;
  }

  Outcome outcomes[2];
  const std::size_t blocks[2] = {64, SeenFileReader::kDefaultBlockBytes};
  for (int k = 0; k < 2; ++k) {
    SeenFileReader reader(fs, blocks[k]);
    Outcome& outcome = outcomes[k];
    outcome.opened = reader.Open(kPath);
    FUZZ_CHECK(outcome.opened != SeenFileReader::OpenResult::kMissing);
    FUZZ_CHECK((outcome.opened == SeenFileReader::OpenResult::kOpened) ==
               (model.verdict != Model::Verdict::kRefused));
    if (outcome.opened == SeenFileReader::OpenResult::kOpened) outcome.valid = reader.Validate();
    FUZZ_CHECK(outcome.valid == (model.verdict == Model::Verdict::kGood));
    outcome.fault_line = outcome.valid ? 0 : reader.error().line;
    outcome.reason = reader.error().reason;
    FUZZ_CHECK(outcome.valid || !outcome.reason.empty());
    FUZZ_CHECK(outcome.fault_line == model.fault_line);
    outcome.records = reader.RecordCount();
    if (outcome.valid) FUZZ_CHECK(outcome.records == model.entries.size());

    std::uint64_t seen = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const Entry& e = queries[q];
      char line[twinscan::kSeenLineBytes];
      twinscan::PutSeenLine(e.record.data(), e.size, e.day, line);
      const bool answer =
          k == 0 ? reader.Contains(e.record.data(), e.size, e.day) : reader.ContainsLine(line);
      FUZZ_CHECK(answer == static_cast<bool>(expected[q]));
      if (answer) ++seen;
    }
    FUZZ_CHECK(reader.SeenCount() == seen);
    FUZZ_CHECK(reader.Failed() == !outcome.valid);
    reader.Close();
    FUZZ_CHECK(fs.OpenCount() == 0);
  }
  FUZZ_CHECK(outcomes[0].reason == outcomes[1].reason);
  return 0;
}
