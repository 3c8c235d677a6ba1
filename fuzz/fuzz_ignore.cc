// Fuzz target: the input is the text of an --ignore file, and also an area
// list as --areas takes it.
//
// The area list, when it parses, must give ranges sorted, within 1 to
// 65535, none touching the next, that read back from their own text as the
// same set and hold their ends but not the areas just outside them.
//
// The file, when it is refused, names a line that the text has and a
// reason of printable ASCII, and leaves the rules it was given as they
// were. When it parses, each rule is as the format allows, and records
// made from the rules' own patterns, names and areas, a few fixed ones and
// some cut from the input's own bytes go through LeftOut and PairAllowed,
// each answer checked against a plain model: the DOS name from the
// record's columns, a wildcard match by a table, the area column read as
// a number; and the rules each answer used, and UnusedRules, against the
// model's. MayLeaveOut must let every record through that the model
// leaves out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "report/ignore_rules.h"

namespace {

using twinscan::AreaSet;
using twinscan::IgnoreFileError;
using twinscan::IgnoreRules;
using Kind = twinscan::IgnoreRules::Kind;

constexpr std::size_t kRecordLimit = 48;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string upper;
  for (const char c : text) upper += Upper(c);
  return upper;
}

std::string RightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The name as DOS writes it, from a 33-byte record.
std::string ModelName(const std::string& record) {
  const std::string base = RightTrimmed(record.substr(0, 8));
  const std::string extension = RightTrimmed(record.substr(9, 3));
  return UpperText(extension.empty() ? base : base + "." + extension);
}

bool ModelHasExtension(const std::string& record) {
  return !RightTrimmed(record.substr(9, 3)).empty();
}

std::uint32_t ModelArea(const std::string& record) {
  const std::string column = record.substr(28, 5);
  const std::size_t digits = column.find_first_not_of(' ');
  if (digits == std::string::npos || column[digits] == '0') return 0;
  std::uint32_t area = 0;
  for (std::size_t k = digits; k < column.size(); ++k) {
    if (column[k] < '0' || column[k] > '9') return 0;
    area = area * 10 + static_cast<std::uint32_t>(column[k] - '0');
  }
  return area;
}

// The plain table: can the first i characters of the pattern match the
// first j of the name.
bool Wild(std::string_view pattern, std::string_view name) {
  std::vector<std::vector<bool>> can(pattern.size() + 1, std::vector<bool>(name.size() + 1));
  can[0][0] = true;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    const char p = pattern[i - 1];
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        can[i][j] = can[i - 1][j] || (j > 0 && can[i][j - 1]);
      } else {
        can[i][j] = j > 0 && can[i - 1][j - 1] && (p == '?' || p == name[j - 1]);
      }
    }
  }
  return can[pattern.size()][name.size()];
}

bool ModelMatch(const std::string& pattern, const std::string& record) {
  const std::string name = ModelName(record);
  if (Wild(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.ends_with(".*") && !ModelHasExtension(record) &&
         Wild(pattern.substr(0, pattern.size() - 2), name);
}

// A 33-byte record of a name (split at its first dot, as the test records
// are) and an area.
std::string MakeRecord(const std::string& name, std::uint32_t area) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  std::string area_text = std::to_string(area % 100000);
  area_text.insert(0, 5 - area_text.size(), ' ');
  return base + "." + extension + "04/15/93" + "       1" + area_text;
}

// A name that `pattern` may match: each "*" as `star`, each "?" as "Q".
std::string Instance(const std::string& pattern, const std::string& star) {
  std::string name;
  for (const char c : pattern) {
    if (c == '*') {
      name += star;
    } else {
      name += c == '?' ? 'Q' : c;
    }
  }
  return name;
}

void CheckAreaList(std::string_view text) {
  AreaSet areas;
  std::string reason;
  if (!twinscan::ParseAreaList(text, areas, reason)) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  const auto& ranges = areas.Ranges();
  FUZZ_CHECK(!ranges.empty());
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    FUZZ_CHECK(ranges[k].first >= 1 && ranges[k].first <= ranges[k].last);
    if (k > 0) FUZZ_CHECK(std::uint32_t{ranges[k].first} > std::uint32_t{ranges[k - 1].last} + 1);
    FUZZ_CHECK(areas.Contains(ranges[k].first) && areas.Contains(ranges[k].last));
    FUZZ_CHECK(!areas.Contains(static_cast<std::uint16_t>(ranges[k].first - 1)));
    if (ranges[k].last < 65535) {
      FUZZ_CHECK(!areas.Contains(static_cast<std::uint16_t>(ranges[k].last + 1)));
    }
  }
  AreaSet again;
  FUZZ_CHECK(twinscan::ParseAreaList(areas.Text(), again, reason));
  FUZZ_CHECK(again.Ranges() == ranges);
}

bool Printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckAreaList(text);

  IgnoreRules rules;
  IgnoreFileError error;
  FUZZ_CHECK(twinscan::ParseIgnoreRules("name KEPT.*\n", rules, error));
  if (!twinscan::ParseIgnoreRules(text, rules, error)) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(error.line >= 1 && error.line <= lines);
    FUZZ_CHECK(!error.reason.empty() && Printable(error.reason));
    FUZZ_CHECK(rules.RuleCount() == 1 && rules.NamesOf(0)[0] == "KEPT.*");
    return 0;
  }

  std::vector<std::string> records = {
      MakeRecord("README", 1),
      MakeRecord("README.TXT", 40),
      MakeRecord("readme.doc", 95),
      MakeRecord("FILE_ID.DIZ", 7),
      MakeRecord("", 1),
      MakeRecord(".EXT", 2),
      MakeRecord("A.B", 65535),
      MakeRecord("PKZ204G.EXE", 99),
      MakeRecord("x", 0),
  };
  // And records of the input's own bytes, 33 at a time: any name, any
  // area column.
  for (std::size_t at = 0; at + 33 <= text.size() && at < std::size_t{8} * 33; at += 33) {
    records.emplace_back(text.substr(at, 33));
  }
  std::size_t previous_line = 0;
  for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
    FUZZ_CHECK(rules.LineOf(r).line > previous_line);
    previous_line = rules.LineOf(r).line;
    const std::vector<std::string>& names = rules.NamesOf(r);
    switch (rules.KindOf(r)) {
      case Kind::kName:
        FUZZ_CHECK(names.size() == 1 && !names[0].empty());
        FUZZ_CHECK(names[0].find_first_of(" \t\r\n") == std::string::npos);
        FUZZ_CHECK(names[0] == UpperText(names[0]));
        FUZZ_CHECK(names[0].find("**") == std::string::npos);
        if (records.size() < kRecordLimit) {
          records.push_back(MakeRecord(Instance(names[0], ""), 1));
          records.push_back(MakeRecord(Instance(names[0], "X"), 1));
        }
        break;
      case Kind::kPair:
        FUZZ_CHECK(names.size() == 2);
        for (const std::string& name : names) {
          FUZZ_CHECK(!name.empty() && name.size() <= 12);
          FUZZ_CHECK(name.find_first_of("*? \t") == std::string::npos);
          if (records.size() < kRecordLimit) records.push_back(MakeRecord(name, 3));
        }
        break;
      case Kind::kArea: {
        FUZZ_CHECK(names.empty() && !rules.AreasOf(r).Empty());
        const auto& ranges = rules.AreasOf(r).Ranges();
        if (records.size() < kRecordLimit) {
          records.push_back(MakeRecord("AREA.ZIP", ranges.front().first));
          records.push_back(MakeRecord("AREA.ZIP", ranges.back().last + 1u));
        }
        break;
      }
    }
  }

  // The model's uses of each rule, as the calls go.
  std::vector<std::uint64_t> uses(rules.RuleCount(), 0);
  std::uint64_t left_out = 0;
  for (const std::string& record : records) {
    bool out = false;
    for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
      bool match = false;
      if (rules.KindOf(r) == Kind::kName) match = ModelMatch(rules.NamesOf(r)[0], record);
      if (rules.KindOf(r) == Kind::kArea) {
        const std::uint32_t area = ModelArea(record);
        match = area >= 1 && area <= 65535 &&
                rules.AreasOf(r).Contains(static_cast<std::uint16_t>(area));
      }
      if (match) {
        ++uses[r];
        out = true;
      }
    }
    // The quick test lets every record through that some rule matches.
    FUZZ_CHECK(!out || rules.MayLeaveOut(record));
    FUZZ_CHECK(rules.LeftOut(record) == out);
    if (out) ++left_out;
  }
  FUZZ_CHECK(rules.LeftOutCount() == left_out);

  std::uint64_t allowed_pairs = 0;
  for (std::size_t a = 0; a < records.size(); ++a) {
    for (std::size_t b = a; b < records.size() && b < a + 8; ++b) {
      const std::string name_a = ModelName(records[a]);
      const std::string name_b = ModelName(records[b]);
      bool allowed = false;
      for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
        if (rules.KindOf(r) != Kind::kPair) continue;
        const std::vector<std::string>& names = rules.NamesOf(r);
        if ((names[0] == name_a && names[1] == name_b) ||
            (names[0] == name_b && names[1] == name_a)) {
          ++uses[r];
          allowed = true;
        }
      }
      FUZZ_CHECK(rules.PairAllowed(records[a], records[b]) == allowed);
      if (allowed) ++allowed_pairs;
    }
  }
  FUZZ_CHECK(rules.PairsAllowedCount() == allowed_pairs);

  std::set<std::size_t> unused_lines;
  for (std::size_t r = 0; r < rules.RuleCount(); ++r) {
    FUZZ_CHECK(rules.UsesOf(r) == uses[r]);
    if (uses[r] == 0) unused_lines.insert(rules.LineOf(r).line);
  }
  std::set<std::size_t> reported;
  for (const auto& line : rules.UnusedRules()) reported.insert(line.line);
  FUZZ_CHECK(reported == unused_lines);
  return 0;
}
