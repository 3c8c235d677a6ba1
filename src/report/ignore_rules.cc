#include "report/ignore_rules.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/diagnostic_text.h"
#include "base/dos_text.h"
#include "hostfs/host_error.h"
#include "run/file_record.h"

namespace twinscan {
namespace {

constexpr std::size_t kNameLimit = 12;
constexpr std::uint32_t kLastArea = 65535;
// Where a FileRecord's name and area lie.
constexpr std::size_t kBaseWidth = file_record::kBaseWidth;
constexpr std::size_t kExtensionOffset = file_record::kBaseWidth + 1;
constexpr std::size_t kExtensionWidth = file_record::kExtensionWidth;
constexpr std::size_t kLastNameColumn = kExtensionOffset + kExtensionWidth - 1;
constexpr std::size_t kAreaOffset = file_record::kAreaOffset;
constexpr std::size_t kAreaWidth = file_record::kAreaWidth;
// A text quoted in a reason is cut after this many bytes.
constexpr std::size_t kQuoteLimit = 60;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A pattern upper-cased, each run of "*" made one: it matches what it did.
std::string CompactPattern(std::string_view written) {
  std::string pattern;
  for (const char c : written) {
    if (c != '*' || pattern.empty() || pattern.back() != '*') pattern += AsciiUpper(c);
  }
  return pattern;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  if (text.size() > kQuoteLimit) {
    quoted += PrintableText(text.substr(0, kQuoteLimit));
    quoted += "...";
  } else {
    quoted += PrintableText(text);
  }
  quoted += "'";
  return quoted;
}

// One number of an area list at `text[i]`, moved past; false and the reason
// when there is none or it is no area.
bool AreaNumber(std::string_view text, std::size_t& i, std::uint32_t& area, std::string& reason) {
  const std::size_t begin = i;
  std::uint32_t value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // Past the last area the digits still count, but the value stays put.
    if (value <= kLastArea) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (i == begin) {
    if (i == text.size()) {
      reason = "a range without its end (as 90-99)";
    } else {
      reason = Quoted(text.substr(i, 1)) + " cannot stand in an area list (as 1-20,40,90-99)";
    }
    return false;
  }
  if (value < 1 || value > kLastArea) {
    reason = "area " + PrintableText(text.substr(begin, std::min(i - begin, kQuoteLimit))) +
             " is not an area (1 to 65535)";
    return false;
  }
  area = value;
  return true;
}

// The name columns of `record` from `offset`, `width` long, without the
// blanks that pad them, upper-cased into `out`; columns past the record's
// end count as blanks.
std::size_t PutColumn(std::string_view record, std::size_t offset, std::size_t width, char* out) {
  if (offset >= record.size()) return 0;
  const std::size_t end = std::min(record.size(), offset + width);
  std::size_t length = end - offset;
  while (length > 0 && record[offset + length - 1] == ' ') --length;
  for (std::size_t k = 0; k < length; ++k) out[k] = AsciiUpper(record[offset + k]);
  return length;
}

constexpr std::uint64_t kByteOnes = 0x0101010101010101;
constexpr std::uint64_t kByteHighs = 0x8080808080808080;
constexpr std::uint64_t kBlankBytes = 0x20 * kByteOnes;

// Bit 7 set in each byte of `x` that is not 0, and no other bit.
constexpr std::uint64_t NonZeroBytes(std::uint64_t x) {
  return (((x & ~kByteHighs) + ~kByteHighs) | x) & kByteHighs;
}

// Of eight bytes (the first in the low byte), how many come before the
// blanks that end them.
constexpr std::size_t WordTextLength(std::uint64_t bytes) {
  const std::uint64_t kept = NonZeroBytes(bytes ^ kBlankBytes);
  return kept == 0 ? 0 : static_cast<std::size_t>(63 - std::countl_zero(kept)) / 8 + 1;
}

static_assert(WordTextLength(0x2020202020202020) == 0);
static_assert(WordTextLength(0x2020202020204120) == 2);
static_assert(WordTextLength(0x4120202020202020) == 8);

// The buckets that patterns are filed in: the first three characters of a
// name, its first two and its last two (each hashed to one of 1,024), its
// first, its last.
constexpr std::uint32_t kHashedBuckets = 1024;
constexpr std::uint32_t kHeadThree = 0;
constexpr std::uint32_t kHeadTwo = kHeadThree + kHashedBuckets;
constexpr std::uint32_t kTailTwo = kHeadTwo + kHashedBuckets;
constexpr std::uint32_t kHeadOne = kTailTwo + kHashedBuckets;
constexpr std::uint32_t kTailOne = kHeadOne + 256;
constexpr std::uint32_t kBucketCount = kTailOne + 256;

// The bits that the quick marks of the first two and the last two name
// columns are made from (CompileRawTests): the first two characters of a
// plain name (a base of two or more, an extension of three), raised; its
// last two. A bit is set where some pattern that can match a plain name
// may match those.
constexpr std::uint32_t kQuickHeadTwo = 0;
constexpr std::uint32_t kQuickTailTwo = kQuickHeadTwo + 65536;
constexpr std::uint32_t kQuickBits = kQuickTailTwo + 65536;

constexpr std::uint32_t Hashed(std::uint32_t characters) {
  return (characters * 2654435761u) >> 22;
}
constexpr std::uint32_t HeadThree(unsigned a, unsigned b, unsigned c) {
  return kHeadThree + Hashed(a << 16 | b << 8 | c);
}
constexpr std::uint32_t HeadTwo(unsigned a, unsigned b) { return kHeadTwo + Hashed(a << 8 | b); }
constexpr std::uint32_t TailTwo(unsigned a, unsigned b) { return kTailTwo + Hashed(a << 8 | b); }
static_assert(Hashed(0xFFFFFF) < kHashedBuckets);

// Each byte with the ASCII letters raised, for a look-up in one step.
constexpr std::array<unsigned char, 256> kUpper = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
  }
  return table;
}();

// Whether `name` equals the same number of characters of `pattern`, "?"
// matching any one.
bool SameAs(const char* pattern, const char* name, std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) {
    if (pattern[k] != name[k] && pattern[k] != '?') return false;
  }
  return true;
}

// The whole of `name` against the whole of `pattern`, "*" any run and "?"
// any one character: the usual walk that goes back to the last "*" and
// lets it take one character more. Both are at most a few dozen long.
bool WildMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t star = std::string_view::npos;
  std::size_t taken = 0;
  while (s < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      taken = s;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[s])) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++taken;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The fields of a line up to a field that begins with "#", and where the
// first begins and the last ends.
struct Fields {
  std::vector<std::string_view> items;
  std::string_view text;  // from the first field's start to the last's end
};

Fields SplitFields(std::string_view line) {
  Fields fields;
  std::size_t i = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (fields.items.empty()) begin = start;
    end = i;
    fields.items.push_back(line.substr(start, i - start));
  }
  fields.text = line.substr(begin, end - begin);
  return fields;
}

}  // namespace

AreaSet::AreaSet(std::vector<AreaRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AreaRange& a, const AreaRange& b) { return a.first < b.first; });
  for (const AreaRange& range : ranges) {
    if (!ranges_.empty() && std::uint32_t{range.first} <= std::uint32_t{ranges_.back().last} + 1) {
      ranges_.back().last = std::max(ranges_.back().last, range.last);
    } else {
      ranges_.push_back(range);
    }
  }
}

bool AreaSet::Contains(std::uint16_t area) const {
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), area,
                                [](std::uint16_t a, const AreaRange& r) { return a < r.first; });
  if (after == ranges_.begin()) return false;
  return area <= std::prev(after)->last;
}

std::string AreaSet::Text() const {
  std::string text;
  for (const AreaRange& range : ranges_) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.first);
    if (range.last != range.first) text.append("-").append(std::to_string(range.last));
  }
  return text;
}

bool ParseAreaList(std::string_view text, AreaSet& areas, std::string& reason) {
  std::vector<AreaRange> ranges;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i == text.size()) {
    reason = "no areas in the list (as 1-20,40,90-99)";
    return false;
  }
  for (;;) {
    skip_blanks();
    if (i == text.size() || text[i] == ',') {
      reason = "an empty item in the area list (two commas, or one at an end)";
      return false;
    }
    const std::size_t item_begin = i;
    std::uint32_t first = 0;
    if (!AreaNumber(text, i, first, reason)) return false;
    std::uint32_t last = first;
    skip_blanks();
    if (i < text.size() && text[i] == '-') {
      ++i;
      skip_blanks();
      if (!AreaNumber(text, i, last, reason)) return false;
      if (last < first) {
        reason = PrintableText(text.substr(item_begin, i - item_begin)) +
                 " runs backwards (write " + std::to_string(last) + "-" + std::to_string(first) +
                 ")";
        return false;
      }
      skip_blanks();
    }
    ranges.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
    if (i == text.size()) break;
    if (text[i] != ',') {
      reason = Quoted(text.substr(i, 1)) + " cannot stand in an area list (as 1-20,40,90-99)";
      return false;
    }
    ++i;
  }
  areas = AreaSet(std::move(ranges));
  return true;
}

namespace {

// The number of an area column: blanks, then digits, the first not 0 (as
// the reader writes it), and nothing else; or 0. Without a branch a character, as it is asked for
// every record.
template <std::size_t kWidth>
std::uint16_t AreaOfColumn(const char* column) {
  std::uint32_t area = 0;
  bool digits = false;
  bool bad = false;
  for (std::size_t k = 0; k < kWidth; ++k) {
    const char c = column[k];
    const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0';
    const bool is_digit = digit < 10;
    const bool not_digit = !is_digit;
    const bool leading_zero = (c == '0') & !digits;
    bad |= (not_digit & ((c != ' ') | digits)) | leading_zero;
    area = is_digit ? area * 10 + digit : area;
    digits |= is_digit;
  }
  const bool none = !digits;
  return (bad | none | (area > kLastArea)) ? 0 : static_cast<std::uint16_t>(area);
}

// Eight bytes from `bytes` on, the first in the low byte: one load, where
// a shorter copy into a word would be stored and read back in pieces.
std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The five area columns of a whole record as the low bytes of a word, by
// a load that ends at the record's end.
std::uint64_t AreaWord(const char* record) {
  return LoadWord(record + kAreaOffset + kAreaWidth - 8) >> 24;
}

// The same for a whole column of five (the low bytes of `word`): the blanks made
// zeros, the digits checked, and eight digits (three zeros before the five)
// read at once, each step joining neighbours (tens and units, then
// hundreds, then ten thousands).
std::uint16_t AreaOfWord(std::uint64_t word) {
  constexpr std::uint64_t kColumn = 0x000000FFFFFFFFFF;
  constexpr std::uint64_t kNibbles = 0xF0 * kByteOnes & kColumn;
  constexpr std::uint64_t kZeros = 0x30 * kByteOnes & kColumn;
  const std::uint64_t bytes = word & kColumn;
  const std::uint64_t blanks = ~NonZeroBytes(bytes ^ kBlankBytes) & kByteHighs & kColumn;
  const std::uint64_t written = ~blanks & kByteHighs & kColumn;
  const std::uint64_t zeroed = bytes | blanks >> 3;
  const bool digits =
      (zeroed & kNibbles) == kZeros && ((zeroed + 0x06 * kByteOnes) & kNibbles) == kZeros;
  // Blanks only before the digits: a digit is followed by digits alone;
  // and the first digit not a 0.
  const bool aligned = written != 0 && (written << 8 & kColumn & ~written) == 0 &&
                       (bytes >> (std::countr_zero(written) & ~7) & 0xFF) != '0';
  std::uint64_t value = zeroed << 24 | 0x303030;
  value = (value & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  value = (value & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  value = (value & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
  return digits && aligned && value <= kLastArea ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace

std::uint16_t RecordArea(std::string_view record) {
  if (record.size() >= kAreaOffset + kAreaWidth) {
    if constexpr (std::endian::native == std::endian::little) {
      return AreaOfWord(AreaWord(record.data()));
    } else {
      return AreaOfColumn<kAreaWidth>(record.data() + kAreaOffset);
    }
  }
  // A text cut short keeps the columns it has.
  switch (record.size() - std::min(record.size(), kAreaOffset)) {
    case 1: return AreaOfColumn<1>(record.data() + kAreaOffset);
    case 2: return AreaOfColumn<2>(record.data() + kAreaOffset);
    case 3: return AreaOfColumn<3>(record.data() + kAreaOffset);
    case 4: return AreaOfColumn<4>(record.data() + kAreaOffset);
    default: return 0;
  }
}
RecordName NameOfRecord(std::string_view record) {
  RecordName name;
  std::size_t length = 0;
  std::size_t extension_length = 0;
  char extension[kExtensionWidth];
  if (std::endian::native == std::endian::little && record.size() > kLastNameColumn) {
    // Eight bytes at a time, as this is asked for most records: the base
    // and the extension each as one word, its blanks found and its letters
    // raised without a branch a byte.
    std::uint64_t base = LoadWord(record.data());
    // Columns 9 to 11 are the last three of the word that ends there.
    std::uint64_t extension_word =
        LoadWord(record.data() + kLastNameColumn + 1 - 8) >> 40 | kBlankBytes << 24;
    length = WordTextLength(base);
    extension_length = WordTextLength(extension_word);
    base = AsciiUpperBytes(base);
    extension_word = AsciiUpperBytes(extension_word);
    std::memcpy(name.bytes.data(), &base, kBaseWidth);
    // The dot and three bytes always fit after a base of at most eight.
    name.bytes[length] = '.';
    std::memcpy(name.bytes.data() + length + 1, &extension_word, kExtensionWidth);
    if (extension_length > 0) {
      length += 1 + extension_length;
      name.has_extension = true;
    }
  } else {
    length = PutColumn(record, 0, kBaseWidth, name.bytes.data());
    extension_length = PutColumn(record, kExtensionOffset, kExtensionWidth, extension);
    if (extension_length > 0) {
      name.bytes[length++] = '.';
      std::copy(extension, extension + extension_length, name.bytes.data() + length);
      length += extension_length;
      name.has_extension = true;
    }
  }
  name.length = static_cast<std::uint8_t>(length);
  return name;
}

bool IgnoreRules::LeftOut(std::string_view record) {
  bool out = false;
  if (!area_hits_.empty()) {
    // A whole record's area column is first looked up as text, hashed: the
    // number is read only for the few whose text may be an area of some
    // rule.
    if (std::endian::native != std::endian::little || record.size() < kAreaOffset + kAreaWidth ||
        raw_marks_.data()[kRawAreas + QuickAreaHash(AreaWord(record.data()))] != 0) {
      out = AreaLeftOut(record);
    }
  }
  if (!patterns_.empty() && NameLeftOut(record)) out = true;
  if (out) ++left_out_count_;
  return out;
}

bool IgnoreRules::AreaLeftOut(std::string_view record) {
  const std::uint16_t area = RecordArea(record);
  if ((area_bits_[area >> 6] >> (area & 63) & 1) == 0) return false;
  // Counted by area, the rules' uses are summed when they are asked.
  ++area_hits_[area];
  return true;
}

bool IgnoreRules::NameLeftOut(std::string_view record) {
  // A whole record: MayLeaveOut's marks tell most names that no pattern can
  // match them, before the name is put together.
  if (std::endian::native == std::endian::little && record.size() >= kQuickRecordBytes &&
      RawNameMarks(record.data()) == 0) {
    return false;
  }
  // Plain: the base has two characters or more and the extension three.
  return MatchFiled(record, record.size() > kLastNameColumn && record[0] != ' ' &&
                                record[1] != ' ' && record[kLastNameColumn] != ' ');
}

bool IgnoreRules::MatchFiled(std::string_view record, bool plain) {
  const RecordName name = NameOfRecord(record);
  bool matched = false;
  const auto try_pattern = [&](std::uint32_t p) {
    const Pattern& pattern = patterns_[p];
    if (Matches(pattern, name)) {
      ++rules_[pattern.rule].uses;
      matched = true;
    }
  };
  if (name.length == 0) {
    // Only a pattern such as ".*" matches the empty name; it has no
    // characters to look it up by.
    for (std::uint32_t p = 0; p < patterns_.size(); ++p) try_pattern(p);
    return matched;
  }
  const Buckets& filed = plain ? plain_filed_ : filed_;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(name.bytes[k]); };
  const auto try_bucket = [&](std::uint32_t bucket) {
    for (std::uint32_t k = filed.start[bucket]; k < filed.start[bucket + 1]; ++k) {
      try_pattern(filed.items[k]);
    }
  };
  const std::size_t end = name.length;
  if (end >= 3) try_bucket(HeadThree(byte(0), byte(1), byte(2)));
  if (end >= 2) {
    try_bucket(HeadTwo(byte(0), byte(1)));
    try_bucket(TailTwo(byte(end - 2), byte(end - 1)));
  }
  try_bucket(kHeadOne + byte(0));
  try_bucket(kTailOne + byte(end - 1));
  for (const std::uint32_t p : any_name_) try_pattern(p);
  return matched;
}

bool IgnoreRules::Matches(const Pattern& pattern, const RecordName& name) const {
  const std::string_view text = pattern.text;
  const std::size_t length = name.length;
  const char* bytes = name.bytes.data();
  bool whole = false;
  if (length < pattern.min_length && !pattern.also_without_extension) return false;
  if (!pattern.has_star) {
    whole = length == text.size() && SameAs(text.data(), bytes, length);
  } else if (length >= pattern.min_length && SameAs(text.data(), bytes, pattern.prefix_length) &&
             SameAs(text.data() + text.size() - pattern.suffix_length,
                    bytes + length - pattern.suffix_length, pattern.suffix_length)) {
    whole = WildMatch(text, name.text());
  }
  if (whole) return true;
  return pattern.also_without_extension && !name.has_extension &&
         WildMatch(text.substr(0, text.size() - 2), name.text());
}

IgnoreRules::PairKey IgnoreRules::KeyOf(const RecordName& x, const RecordName& y) {
  const bool x_first = x.text() <= y.text();
  const RecordName& lesser = x_first ? x : y;
  const RecordName& greater = x_first ? y : x;
  PairKey key;
  std::copy_n(lesser.bytes.begin(), lesser.length, key.a.begin());
  key.a_length = lesser.length;
  std::copy_n(greater.bytes.begin(), greater.length, key.b.begin());
  key.b_length = greater.length;
  return key;
}

bool IgnoreRules::PairAllowed(std::string_view record_a, std::string_view record_b) {
  if (pairs_.empty()) return false;
  // Most records are told from five columns that no pair names them.
  if (!MayBeInPair(record_a) || !MayBeInPair(record_b)) return false;
  const PairKey key = KeyOf(NameOfRecord(record_a), NameOfRecord(record_b));
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                             [](const Pair& pair, const PairKey& k) { return pair.key < k; });
  bool allowed = false;
  for (; it != pairs_.end() && it->key == key; ++it) {
    ++rules_[it->rule].uses;
    allowed = true;
  }
  if (allowed) ++pairs_allowed_count_;
  return allowed;
}

bool IgnoreRules::HasNameOrAreaRules() const {
  return std::any_of(rules_.begin(), rules_.end(),
                     [](const Rule& rule) { return rule.kind != Kind::kPair; });
}

bool IgnoreRules::InSomePair(std::string_view record) const {
  if (pairs_.empty() || !MayBeInPair(record)) return false;
  const RecordName name = NameOfRecord(record);
  for (const Rule& rule : rules_) {
    if (rule.kind != Kind::kPair) continue;
    for (const std::string& named : rule.names) {
      if (named == name.text()) return true;
    }
  }
  return false;
}

std::uint64_t IgnoreRules::UsesOf(std::size_t i) const {
  const Rule& rule = rules_[i];
  if (rule.kind != Kind::kArea) return rule.uses;
  std::uint64_t uses = 0;
  for (const AreaRange& range : rule.areas.Ranges()) {
    for (std::uint32_t a = range.first; a <= range.last; ++a) uses += area_hits_[a];
  }
  return uses;
}

std::vector<IgnoreRuleLine> IgnoreRules::UnusedRules() const {
  std::vector<IgnoreRuleLine> unused;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (UsesOf(i) == 0) unused.push_back(rules_[i].line);
  }
  return unused;
}

void IgnoreRules::AddRule(Rule rule) { rules_.push_back(std::move(rule)); }

void IgnoreRules::Buckets::Build(std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
  // In the order of the patterns within each bucket, as the rules' lines.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  start.assign(kBucketCount + 1, 0);
  for (const auto& entry : entries) ++start[entry.first + 1];
  for (std::uint32_t b = 0; b < kBucketCount; ++b) start[b + 1] += start[b];
  items.clear();
  for (const auto& entry : entries) items.push_back(entry.second);
}

void IgnoreRules::Compile() {
  patterns_.clear();
  pairs_.clear();
  area_bits_.clear();
  area_hits_.clear();
  any_name_.clear();
  pair_bits_.fill(0);
  raw_marks_.Clear();
  std::vector<std::uint64_t> quick_bits(kQuickBits / 64, 0);
  const auto quick = [&](std::uint32_t bit) {
    quick_bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> filed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> plain_filed;
  // The first three or four characters of the patterns that the
  // head-three quick test stands for, with their last two where they have
  // them (CompileRawTests).
  std::vector<std::pair<std::string, std::uint32_t>> heads;
  for (std::size_t r = 0; r < rules_.size(); ++r) {
    const Rule& rule = rules_[r];
    switch (rule.kind) {
      case Kind::kName: {
        Pattern pattern;
        pattern.rule = r;
        pattern.text = rule.names[0];
        const std::string& text = pattern.text;
        pattern.prefix_length = std::min(text.find_first_of("*?"), text.size());
        pattern.has_star = text.find('*') != std::string::npos;
        if (pattern.has_star) pattern.suffix_length = text.size() - text.rfind('*') - 1;
        pattern.min_length =
            text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '*'));
        pattern.also_without_extension = text.size() >= 2 && text.ends_with(".*");
        pattern.tail_length = text.size() - (text.find_last_of("*?") + 1);
        // The characters that every name it matches begins with: those of
        // the part before ".*" too, for a name without an extension.
        std::size_t head = pattern.prefix_length;
        if (pattern.also_without_extension) head = std::min(head, text.size() - 2);
        const std::size_t tail = pattern.tail_length;
        const auto p = static_cast<std::uint32_t>(patterns_.size());
        const auto at = [&](std::size_t k) {
          return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k]));
        };
        const std::size_t n = text.size();
        std::uint32_t bucket = kBucketCount;
        if (head >= 3) {
          bucket = HeadThree(at(0), at(1), at(2));
        } else if (head == 2) {
          bucket = HeadTwo(at(0), at(1));
        } else if (tail >= 2) {
          bucket = TailTwo(at(n - 2), at(n - 1));
        } else if (head == 1) {
          bucket = kHeadOne + at(0);
        } else if (tail == 1) {
          bucket = kTailOne + at(n - 1);
        } else {
          any_name_.push_back(p);
        }
        if (bucket != kBucketCount) {
          filed.emplace_back(bucket, p);
          // A name of a base of two or more and an extension of three has
          // 6 to 12 characters, the fourth from its end a dot.
          const bool plain_possible =
              pattern.has_star ||
              (n >= 6 && n <= kNameLimit && (text[n - 4] == '.' || text[n - 4] == '?'));
          if (plain_possible) {
            plain_filed.emplace_back(bucket, p);
            // The quick tests of MayLeaveOut and NameLeftOut, each a
            // superset of its buckets: a first or last character alone
            // stands for every pair it begins or ends.
            if (head >= 3) {
              heads.emplace_back(text.substr(0, std::min<std::size_t>(head, 4)),
                                 tail >= 2 ? at(n - 2) << 8 | at(n - 1) : 0);
            } else if (head == 2) {
              quick(kQuickHeadTwo + (at(0) << 8 | at(1)));
            } else if (tail >= 2) {
              quick(kQuickTailTwo + (at(n - 2) << 8 | at(n - 1)));
            } else {
              for (std::uint32_t c = 0; c < 256; ++c) {
                quick(head == 1 ? kQuickHeadTwo + (at(0) << 8 | c)
                                : kQuickTailTwo + (c << 8 | at(n - 1)));
              }
            }
          }
        }
        patterns_.push_back(std::move(pattern));
        break;
      }
      case Kind::kArea:
        if (area_bits_.empty()) {
          area_bits_.assign((kLastArea + 1) / 64, 0);
          area_hits_.assign(kLastArea + 1, 0);
        }
        for (const AreaRange& range : rule.areas.Ranges()) {
          for (std::uint32_t a = range.first; a <= range.last; ++a) {
            area_bits_[a >> 6] |= std::uint64_t{1} << (a & 63);
            // The area as its column holds it, right-aligned in five, the
            // first column in the low byte.
            std::string text = std::to_string(a);
            text.insert(0, kAreaWidth - text.size(), ' ');
            std::uint64_t column = 0;
            for (std::size_t k = 0; k < kAreaWidth; ++k) {
              column |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
            }
            raw_marks_[kRawAreas + QuickAreaHash(column)] = 1;
          }
        }
        break;
      case Kind::kPair: {
        RecordName x;
        RecordName y;
        const auto put = [](const std::string& text, RecordName& name) {
          std::copy(text.begin(), text.end(), name.bytes.begin());
          name.length = static_cast<std::uint8_t>(text.size());
        };
        put(rule.names[0], x);
        put(rule.names[1], y);
        pairs_.push_back({KeyOf(x, y), r});
        // Each way a record's columns give the name: a base of up to eight
        // alone, or a base, a dot and an extension of one to three (at any
        // dot of the name, as a base may hold one).
        for (const std::string& text : rule.names) {
          const auto file = [&](std::string_view base, std::string_view extension) {
            std::uint64_t base_bytes = 0;
            std::uint64_t extension_bytes = 0;
            for (std::size_t k = 0; k < kBaseWidth; ++k) {
              const char c = k < base.size() ? base[k] : ' ';
              base_bytes |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * k);
            }
            for (std::size_t k = 0; k < kExtensionWidth; ++k) {
              const char c = k < extension.size() ? extension[k] : ' ';
              extension_bytes |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * k);
            }
            const std::uint32_t bit = PairHash(base_bytes, extension_bytes);
            pair_bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
          };
          const std::string_view name = text;
          if (name.size() <= kBaseWidth) file(name, {});
          for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
               dot = name.find('.', dot + 1)) {
            const std::size_t extension = name.size() - dot - 1;
            if (dot <= kBaseWidth && extension >= 1 && extension <= kExtensionWidth) {
              file(name.substr(0, dot), name.substr(dot + 1));
            }
          }
        }
        break;
      }
    }
  }
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const Pair& a, const Pair& b) { return a.key < b.key; });
  filed_.Build(std::move(filed));
  plain_filed_.Build(std::move(plain_filed));
  CompileRawTests(heads, quick_bits);
}

std::array<std::uint8_t, IgnoreRules::kRawMarks> IgnoreRules::Marks::none_{};

void IgnoreRules::CompileRawTests(const std::vector<std::pair<std::string, std::uint32_t>>& heads,
                                  const std::vector<std::uint64_t>& quick_bits) {
  // The marks read a whole record's columns where file_record puts them.
  static_assert(kQuickRecordBytes == file_record::kLength &&
                kQuickTailColumn == kLastNameColumn - 1 &&
                kAreaOffset + kAreaWidth == kQuickRecordBytes);
  const auto quick = [&](std::uint32_t bit) {
    return (quick_bits[bit >> 6] >> (bit & 63) & 1) != 0;
  };
  if (patterns_.empty()) return;
  const auto set = [&](std::uint32_t mark) { raw_marks_[mark] = 1; };
  if (!any_name_.empty()) {
    // Such a pattern is tried against every name.
    std::fill(raw_marks_.begin() + kRawHeadTwo, raw_marks_.end(), 1);
    return;
  }
  // The columns as they stand: the first in the low byte. A name that is
  // not plain is always tried; a plain one where its columns, raised, have
  // the bit of LeftOut's own test.
  for (std::uint32_t columns = 0; columns < 65536; ++columns) {
    const unsigned low = columns & 0xFF;
    const unsigned high = columns >> 8;
    const unsigned first = kUpper[low];
    const unsigned second = kUpper[high];
    if (low == ' ' || high == ' ' || quick(kQuickHeadTwo + (first << 8 | second))) {
      set(kRawHeadTwo + columns);
    }
    // Here `low` is the next-to-last column and `high` the last.
    if (high == ' ' || quick(kQuickTailTwo + (first << 8 | second))) {
      set(kRawTailTwo + columns);
    }
  }
  // Every way a record's columns can stand for a character: a letter in
  // either case; a dot in the third or the fourth place, where a base of
  // two or three ends, also as the blank after that base.
  const auto ways = [](unsigned c, bool third) {
    std::vector<unsigned> columns{c};
    if (c >= 'A' && c <= 'Z') columns.push_back(c - 'A' + 'a');
    if (third && c == '.') columns.push_back(' ');
    return columns;
  };
  const auto at = [](const std::string& text, std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[k]));
  };
  for (const auto& [head, two] : heads) {
    // The fourth column is known where the pattern has a fourth character
    // and no dot before it: after a dot in the third the base may have
    // ended, its padding blanks standing where the name goes on.
    std::vector<unsigned> fourths;
    if (head.size() >= 4 && head[2] != '.') {
      fourths = ways(at(head, 3), true);
    } else {
      for (unsigned c = 0; c < 256; ++c) fourths.push_back(c);
    }
    for (const unsigned a : ways(at(head, 0), false)) {
      for (const unsigned b : ways(at(head, 1), false)) {
        for (const unsigned c : ways(at(head, 2), true)) {
          const std::uint32_t three = a | b << 8 | c << 16;
          if (two == 0) {
            for (const unsigned d : fourths) {
              set(kRawHeadFour + RawHeadFourHash(three | d << 24));
            }
            continue;
          }
          // A plain name's last two characters are its last two columns.
          for (const unsigned y : ways(two >> 8, false)) {
            for (const unsigned z : ways(two & 0xFF, false)) {
              set(kRawHeadAndTail + RawHeadAndTailHash(three, y | z << 8));
            }
          }
        }
      }
    }
  }
}

bool ParseIgnoreRules(std::string_view text, IgnoreRules& rules, IgnoreFileError& error) {
  using Rule = IgnoreRules::Rule;
  using Kind = IgnoreRules::Kind;
  const auto fail = [&](std::size_t line, std::string reason) {
    error.line = line;
    error.reason = std::move(reason);
    return false;
  };
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return fail(1, "the file is UTF-16 text; save it as plain text (ASCII or UTF-8)");
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  IgnoreRules parsed;
  std::size_t line_number = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    ++line_number;
    const std::size_t end = std::min(text.find('\n', position), text.size());
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) {
      return fail(line_number, "a carriage return inside the line (lines end in LF or CR LF)");
    }
    if (line.find('\0') != std::string_view::npos) {
      return fail(line_number, "a NUL byte (an ignore file is plain text)");
    }
    const Fields fields = SplitFields(line);
    if (fields.items.empty()) continue;
    const std::string_view keyword = fields.items[0];
    const std::size_t arguments = fields.items.size() - 1;
    Rule rule;
    rule.line = {line_number, std::string(fields.text)};
    if (EqualIgnoringAsciiCase(keyword, "name")) {
      if (arguments != 1) {
        return fail(line_number, arguments == 0 ? "name takes a pattern (as README.*)"
                                                : "name takes one pattern (one rule a line)");
      }
      const std::string pattern = CompactPattern(fields.items[1]);
      std::size_t needs = pattern.size() -
                          static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '*'));
      if (pattern.ends_with(".*")) --needs;
      if (needs > kNameLimit) {
        return fail(line_number, "no name can match " + Quoted(fields.items[1]) +
                                     ": a name has at most 12 characters");
      }
      rule.kind = Kind::kName;
      rule.names = {pattern};
    } else if (EqualIgnoringAsciiCase(keyword, "area")) {
      if (arguments == 0) return fail(line_number, "area takes a list of areas (as 1-20,40,90-99)");
      const auto list_offset =
          static_cast<std::size_t>(fields.items[1].data() - fields.text.data());
      const std::string_view list = fields.text.substr(list_offset);
      std::string reason;
      if (!ParseAreaList(list, rule.areas, reason)) return fail(line_number, reason);
      rule.kind = Kind::kArea;
    } else if (EqualIgnoringAsciiCase(keyword, "pair")) {
      if (arguments != 2) return fail(line_number, "pair takes two names");
      for (std::size_t k = 1; k <= 2; ++k) {
        const std::string_view name = fields.items[k];
        if (name.find_first_of("*?") != std::string_view::npos) {
          return fail(line_number,
                      "pair takes two names, not patterns: " + Quoted(name) + " has a wildcard");
        }
        if (name.size() > kNameLimit) {
          return fail(line_number,
                      Quoted(name) + " is not a name: a name has at most 12 characters");
        }
        rule.names.push_back(AsciiUpper(std::string(name)));
      }
      rule.kind = Kind::kPair;
    } else {
      return fail(line_number, Quoted(fields.text) + " is not a name, area or pair rule");
    }
    parsed.AddRule(std::move(rule));
  }
  parsed.Compile();
  rules = std::move(parsed);
  return true;
}

bool ReadIgnoreFile(HostFs& fs, const std::string& host_path, IgnoreRules& rules,
                    IgnoreFileError& error) {
  const auto fail = [&](std::string reason) {
    error.line = 0;
    error.reason = std::move(reason);
    return false;
  };
  // Not O_NOFOLLOW: a link to the rules kept elsewhere is read as they are.
  const int fd = fs.Open(host_path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return fail("cannot open it: " + HostErrorText(-fd));
  std::string text;
  std::string reason;
  HostEntryStatus status;
  const int stat_result = fs.StatusOf(fd, status);
  if (stat_result < 0) {
    reason = "cannot tell what it is: " + HostErrorText(-stat_result);
  } else if (status.kind != HostFileKind::kRegular) {
    reason = status.kind == HostFileKind::kOther
                 ? std::string("it is not a regular file")
                 : std::string("it is ") + HostFileKindText(status.kind) + ", not a regular file";
  } else if (status.size > kIgnoreFileLimit) {
    reason = "it is larger than 16 MiB (" + std::to_string(status.size) +
             " bytes); an ignore file is a short text";
  } else {
    // The size told may be out of date: read to the end, but no further
    // than one byte past the limit.
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    for (;;) {
      const std::size_t have = text.size();
      text.resize(have + kChunk);
      const std::int64_t got = fs.Read(fd, text.data() + have, kChunk);
      if (got < 0) {
        reason = "cannot read it: " + HostErrorText(static_cast<int>(-got));
        break;
      }
      text.resize(have + static_cast<std::size_t>(got));
      if (got == 0) break;
      if (text.size() > kIgnoreFileLimit) {
        reason = "it is larger than 16 MiB; an ignore file is a short text";
        break;
      }
    }
  }
  fs.Close(fd);
  if (!reason.empty()) return fail(std::move(reason));
  return ParseIgnoreRules(text, rules, error);
}

}  // namespace twinscan
