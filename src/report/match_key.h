// The group key of a FileRecord in each matching mode, and the evidence that
// two records of one group give about each other. A key is computed once a
// record, without allocating, and sorts in the byte order of its text.
//
// The keys, with the name columns of the record (0-11: the base padded to 8,
// ".", the extension padded to 3):
//
//   Fixed (-n N): the first N characters of the name text, blanks included.
//   Smart (-s): character 1 as it is, then the run of capitals and blanks
//     (kLetterSet) from character 2 on; the key is the name up to the end of
//     that run. A run that ends at character 2 leaves a key of one character,
//     which joins no group. Two records that the SmartMode pair rule pairs
//     have the same key.
//   Releases (-r): the base, upper-cased, without "_" and "-", with its
//     version part taken off: a trailing release letter that follows two or
//     more digits, then the trailing digits, then a "V" just before them
//     where 3 characters or more stay. A stem of 1 or 2 characters keeps the
//     first digits of its version up to 3 characters (PK361 is PK3); a name
//     of digits alone is taken whole. The extension never counts. A key
//     shorter than 3 joins no group.
//
// Fold-case upper-cases the ASCII letters of the name before the key is
// taken, so in SmartMode a lower-case letter counts as its capital; the
// releases key is upper-cased always. An all-blank record has no key in any
// mode.
#ifndef TWINSCAN_REPORT_MATCH_KEY_H_
#define TWINSCAN_REPORT_MATCH_KEY_H_

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace twinscan {

enum class KeyKind : std::uint8_t { kFixed, kSmart, kReleases };

struct KeyMode {
  KeyKind kind = KeyKind::kSmart;
  // kFixed: the N of -n N, 2 to 8; any other length gives no key.
  std::uint8_t length = 0;

  static constexpr KeyMode Fixed(std::uint8_t n) { return {KeyKind::kFixed, n}; }
  static constexpr KeyMode Smart() { return {KeyKind::kSmart, 0}; }
  static constexpr KeyMode Releases() { return {KeyKind::kReleases, 0}; }
};

// The longest key: a base name has at most 8 characters.
inline constexpr std::size_t kMatchKeyWidth = 8;

struct MatchKey {
  // The key's characters, then NULs.
  std::array<char, kMatchKeyWidth> bytes{};
  // 0: the record joins no group.
  std::uint8_t length = 0;

  bool valid() const { return length != 0; }
  std::string_view text() const { return {bytes.data(), length}; }

  // The eight bytes as one number, the first in the highest bits: numbers
  // order as the texts do, byte by byte as unsigned chars. A key and the
  // same key with NULs after it have the same number; the length tells them
  // apart (operator<=>).
  std::uint64_t packed() const {
    static_assert(kMatchKeyWidth == 8);
    std::uint64_t number = 0;
    std::memcpy(&number, bytes.data(), 8);
    if constexpr (std::endian::native == std::endian::little) number = __builtin_bswap64(number);
    return number;
  }

  friend bool operator==(const MatchKey&, const MatchKey&) = default;
  // Key order: the byte order of the texts, a text before its extensions.
  // Keys that join no group all compare equal, before every valid one.
  friend std::strong_ordering operator<=>(const MatchKey& a, const MatchKey& b) {
    if (const auto order = a.packed() <=> b.packed(); std::is_neq(order)) return order;
    return a.length <=> b.length;
  }
};
static_assert(sizeof(MatchKey) == kMatchKeyWidth + 1);

// The key of a FileRecord (33 characters; a shorter text reads as if
// blank-filled) in `mode`; with `fold_case`, ASCII letters count as their
// capitals. Not valid() where the record joins no group.
MatchKey KeyOf(std::string_view record, KeyMode mode, bool fold_case);

// What two records of one group show about each other, the strongest first,
// so that a record's evidence over its group is the least of its pairs'.
enum class Evidence : std::uint8_t {
  kCopy,     // the same name and the same exact size: a re-upload
  kFormat,   // the same base name with another extension
  kVersion,  // anything else
};

// The evidence of records `a` and `b` (FileRecords) of exact sizes
// `a_size` and `b_size`. Names compare as 12-character texts, case-blind
// with `fold_case` (which -r implies).
Evidence PairEvidence(std::string_view a, std::int64_t a_size, std::string_view b,
                      std::int64_t b_size, bool fold_case);

// "copy", "format" or "version", as the CSV's kind column writes it.
std::string_view EvidenceWord(Evidence evidence);

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_MATCH_KEY_H_
