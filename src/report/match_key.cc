#include "report/match_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/dos_text.h"
#include "run/file_record.h"
#include "run/run_state.h"

namespace twinscan {
namespace {

namespace f = file_record;

// The release rule keeps keys of at least this many characters.
constexpr std::size_t kShortestReleaseKey = 3;
// SmartMode keys of fewer characters compare too little (the pair rule's
// shortest match).
constexpr std::size_t kShortestSmartKey = 2;
// The release letter is taken off only after this many digits, so that a
// title's one digit keeps its letter (WOLF3D) while PKZ193A loses its A.
constexpr std::size_t kDigitsBeforeReleaseLetter = 2;

using NameText = std::array<char, f::kNameWidth>;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// kLetterSet as a table, where a search of it a character costs a loop.
constexpr std::array<bool, 256> kInLetterSet = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view(kLetterSet)) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool InLetterSet(char c) { return kInLetterSet[static_cast<unsigned char>(c)]; }

bool AllBlank(std::string_view record) {
  return record.find_first_not_of(' ') == std::string_view::npos;
}

// The 12 name characters, blanks where the record is shorter.
NameText NameOf(std::string_view record, bool fold_case) {
  NameText name;
  if (record.size() >= name.size()) {
    std::memcpy(name.data(), record.data(), name.size());
  } else {
    name.fill(' ');
    record.copy(name.data(), record.size());
  }
  if (fold_case)
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return AsciiUpper(c); });
  return name;
}

// The first `length` (at most 8) of the eight characters at `text`, then
// NULs: one copy of all eight, masked, where a copy of a length only known
// now costs a call.
MatchKey Make(const char* text, std::size_t length) {
  MatchKey key;
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  if constexpr (std::endian::native == std::endian::little) {
    bytes &= length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
    std::memcpy(key.bytes.data(), &bytes, sizeof bytes);
  } else {
    std::memcpy(key.bytes.data(), text, length);
  }
  key.length = static_cast<std::uint8_t>(length);
  return key;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kByteHighs = 0x80 * kEachByte;

// The high bit of each byte of `bytes` that is 0, and maybe of bytes above
// one that is (so that, of a word's lowest bytes, some is 0 exactly where a
// high bit among theirs is set).
constexpr std::uint64_t ZeroBytes(std::uint64_t bytes) {
  return (bytes - kEachByte) & ~bytes & kByteHighs;
}

MatchKey FixedKey(const NameText& name, std::size_t length) {
  if (length < 2 || length > kMatchKeyWidth) return {};
  return Make(name.data(), length);
}

// Character 1 is not examined, as in the pair rule (4DOS); the run that
// starts at character 2 ends at the first character outside kLetterSet.
// In a FileRecord the dot at character 9 ends it at the latest; a record
// without it there has no key of 8 characters or fewer, and none at all.
MatchKey SmartKey(const NameText& name) {
  std::size_t end = 1;
  while (end <= kMatchKeyWidth && InLetterSet(name[end])) ++end;
  if (end > kMatchKeyWidth || end < kShortestSmartKey) return {};
  return Make(name.data(), end);
}

MatchKey ReleaseKey(const NameText& name) {
  // The base upper-cased, its padding and its separators left out; a NUL
  // (which only a damaged database holds) too, so that no key ends in one
  // and a key's eight bytes as a number tell it from every other.
  std::array<char, f::kBaseWidth> text{};
  std::size_t size = 0;
  std::size_t used = f::kBaseWidth;
  while (used > 0 && name[used - 1] == ' ') --used;
  std::uint64_t base;
  std::memcpy(&base, name.data(), sizeof base);
  const std::uint64_t used_bytes =
      used == f::kBaseWidth ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * used)) - 1;
  if (std::endian::native == std::endian::little &&
      ((ZeroBytes(base ^ '_' * kEachByte) | ZeroBytes(base ^ '-' * kEachByte) | ZeroBytes(base)) &
       used_bytes) == 0) {
    // Most names hold no separator: the base raised a word at a time.
    base = AsciiUpperBytes(base);
    std::memcpy(text.data(), &base, sizeof base);
    size = used;
  } else {
    for (std::size_t i = 0; i < used; ++i) {
      const char c = AsciiUpper(name[i]);
      if (c != '_' && c != '-' && c != '\0') text[size++] = c;
    }
  }

  std::size_t without_letter = size;
  if (size > kDigitsBeforeReleaseLetter && IsCapital(text[size - 1]) &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(size - 1 - kDigitsBeforeReleaseLetter),
                  text.begin() + static_cast<std::ptrdiff_t>(size - 1), IsDigit)) {
    without_letter = size - 1;
  }
  std::size_t stem = without_letter;
  while (stem > 0 && IsDigit(text[stem - 1])) --stem;

  std::size_t length = stem;
  if (stem == without_letter) {
    // No version: the name is all stem.
    length = size;
  } else if (stem == 0) {
    // A name of digits alone has no stem to group by.
    length = without_letter;
  } else if (stem < kShortestReleaseKey) {
    // A stem too short to tell programs apart keeps the first digits of
    // its version: RA200 and RA203 are RA2, and PK36 and PK361 PK3.
    length = std::min(kShortestReleaseKey, without_letter);
  } else if (text[stem - 1] == 'V' && stem > kShortestReleaseKey) {
    // A V before the digits marks the version (SCANV95, X00V124).
    length = stem - 1;
  }
  if (length < kShortestReleaseKey) return {};
  return Make(text.data(), length);
}

// The 12-character name texts agree (case-blind with fold_case).
bool SameText(std::string_view a, std::string_view b, std::size_t offset, std::size_t width,
              bool fold_case) {
  const NameText name_a = NameOf(a, fold_case);
  const NameText name_b = NameOf(b, fold_case);
  return std::equal(name_a.begin() + static_cast<std::ptrdiff_t>(offset),
                    name_a.begin() + static_cast<std::ptrdiff_t>(offset + width),
                    name_b.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

MatchKey KeyOf(std::string_view record, KeyMode mode, bool fold_case) {
  if (AllBlank(record)) return {};
  switch (mode.kind) {
    case KeyKind::kFixed: return FixedKey(NameOf(record, fold_case), mode.length);
    case KeyKind::kSmart: return SmartKey(NameOf(record, fold_case));
    case KeyKind::kReleases: return ReleaseKey(NameOf(record, false));
  }
  return {};
}

Evidence PairEvidence(std::string_view a, std::int64_t a_size, std::string_view b,
                      std::int64_t b_size, bool fold_case) {
  if (SameText(a, b, 0, f::kNameWidth, fold_case)) {
    return a_size == b_size ? Evidence::kCopy : Evidence::kVersion;
  }
  if (SameText(a, b, 0, f::kBaseWidth, fold_case)) return Evidence::kFormat;
  return Evidence::kVersion;
}

std::string_view EvidenceWord(Evidence evidence) {
  switch (evidence) {
    case Evidence::kCopy: return "copy";
    case Evidence::kFormat: return "format";
    case Evidence::kVersion: return "version";
  }
  return "version";
}

}  // namespace twinscan
