#include "report/ignore_rules.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

#include "base/diagnostic_text.h"
#include "base/dos_text.h"
#include "dos/host_error.h"

namespace twinscan {
namespace {

constexpr std::size_t kNameLimit = 12;
constexpr std::uint32_t kLastArea = 65535;
// Where a FileRecord's name and area lie (run/file_record.h).
constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtensionOffset = 9;
constexpr std::size_t kExtensionWidth = 3;
constexpr std::size_t kAreaOffset = 28;
constexpr std::size_t kAreaWidth = 5;
constexpr std::size_t kRecordLength = 33;
// A text quoted in a reason is cut after this many bytes.
constexpr std::size_t kQuoteLimit = 60;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWildcard(char c) { return c == '*' || c == '?'; }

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

std::uint16_t RecordArea(std::string_view record) {
  if (record.size() <= kAreaOffset) return 0;
  const std::string_view column = record.substr(kAreaOffset, kAreaWidth);
  std::size_t i = 0;
  while (i < column.size() && column[i] == ' ') ++i;
  if (i == column.size()) return 0;
  std::uint32_t area = 0;
  for (; i < column.size(); ++i) {
    if (!IsDigit(column[i])) return 0;
    area = area * 10 + static_cast<std::uint32_t>(column[i] - '0');
  }
  return area <= kLastArea ? static_cast<std::uint16_t>(area) : 0;
}

RecordName NameOfRecord(std::string_view record) {
  RecordName name;
  std::size_t length = PutColumn(record, 0, kBaseWidth, name.bytes.data());
  char extension[kExtensionWidth];
  const std::size_t extension_length =
      PutColumn(record, kExtensionOffset, kExtensionWidth, extension);
  if (extension_length > 0) {
    name.bytes[length++] = '.';
    std::copy(extension, extension + extension_length, name.bytes.data() + length);
    length += extension_length;
    name.has_extension = true;
  }
  name.length = static_cast<std::uint8_t>(length);
  return name;
}

bool IgnoreRules::LeftOut(std::string_view record) {
  bool out = false;
  if (!area_rules_.empty()) {
    const std::uint16_t area = RecordArea(record);
    if ((area_bits_[area >> 6] >> (area & 63) & 1) != 0) {
      for (const std::uint32_t r : area_rules_) {
        if (rules_[r].areas.Contains(area)) {
          ++rules_[r].uses;
          out = true;
        }
      }
    }
  }
  if (!patterns_.empty() && MatchNames(record)) out = true;
  if (out) ++left_out_count_;
  return out;
}

bool IgnoreRules::MatchNames(std::string_view record) {
  // Most names begin with a character that no pattern begins with: they
  // are done before their name is put together.
  const char first = record.empty() ? ' ' : record[0];
  std::size_t bucket = static_cast<unsigned char>(AsciiUpper(first));
  if (first != ' ' && bucket_start_[bucket] == bucket_start_[bucket + 1] && wild_start_.empty()) {
    return false;
  }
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
    // Only a pattern such as ".*" matches the empty name; it has no first
    // character to look it up by.
    for (std::uint32_t p = 0; p < patterns_.size(); ++p) try_pattern(p);
    return matched;
  }
  bucket = static_cast<unsigned char>(name.bytes[0]);
  for (std::uint32_t k = bucket_start_[bucket]; k < bucket_start_[bucket + 1]; ++k) {
    try_pattern(bucket_items_[k]);
  }
  for (const std::uint32_t p : wild_start_) try_pattern(p);
  return matched;
}

bool IgnoreRules::Matches(const Pattern& pattern, const RecordName& name) const {
  const std::string_view text = pattern.text;
  const std::size_t length = name.length;
  const char* bytes = name.bytes.data();
  bool whole = false;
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
  const bool x_first = std::tie(x.bytes, x.length) <= std::tie(y.bytes, y.length);
  const RecordName& lesser = x_first ? x : y;
  const RecordName& greater = x_first ? y : x;
  PairKey key;
  key.a = lesser.bytes;
  key.a_length = lesser.length;
  key.b = greater.bytes;
  key.b_length = greater.length;
  return key;
}

bool IgnoreRules::PairAllowed(std::string_view record_a, std::string_view record_b) {
  if (pairs_.empty()) return false;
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

std::vector<IgnoreRuleLine> IgnoreRules::UnusedRules() const {
  std::vector<IgnoreRuleLine> unused;
  for (const Rule& rule : rules_) {
    if (rule.uses == 0) unused.push_back(rule.line);
  }
  return unused;
}

void IgnoreRules::AddRule(Rule rule) { rules_.push_back(std::move(rule)); }

void IgnoreRules::Compile() {
  patterns_.clear();
  area_rules_.clear();
  pairs_.clear();
  wild_start_.clear();
  area_bits_.clear();
  std::vector<std::uint32_t> bucket_counts(256, 0);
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
        patterns_.push_back(std::move(pattern));
        break;
      }
      case Kind::kArea:
        area_rules_.push_back(static_cast<std::uint32_t>(r));
        if (area_bits_.empty()) area_bits_.assign((kLastArea + 1) / 64, 0);
        for (const AreaRange& range : rule.areas.Ranges()) {
          for (std::uint32_t a = range.first; a <= range.last; ++a) {
            area_bits_[a >> 6] |= std::uint64_t{1} << (a & 63);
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
        break;
      }
    }
  }
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const Pair& a, const Pair& b) { return a.key < b.key; });
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
    const char first = patterns_[p].text[0];
    if (IsWildcard(first)) {
      wild_start_.push_back(p);
    } else {
      ++bucket_counts[static_cast<unsigned char>(first)];
    }
  }
  bucket_start_[0] = 0;
  for (std::size_t c = 0; c < 256; ++c) bucket_start_[c + 1] = bucket_start_[c] + bucket_counts[c];
  bucket_items_.assign(bucket_start_[256], 0);
  std::vector<std::uint32_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
    const char first = patterns_[p].text[0];
    if (!IsWildcard(first)) bucket_items_[next[static_cast<unsigned char>(first)]++] = p;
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
    constexpr std::size_t kChunk = 64 * 1024;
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
