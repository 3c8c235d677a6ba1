// The exceptions a sysop keeps by hand for the weekly run (--ignore FILE):
// names and areas left out of the matching, and pairs reviewed and found
// not to be duplicates; and the area lists that --areas, --exclude-areas
// and the file's area rules share.
//
// The file holds one rule a line:
//
//   name PATTERN      records whose name matches are left out
//   area LIST         records in these areas are left out (LIST: 1-20,40,90-99)
//   pair NAME1 NAME2  two names that are a reviewed pair, in either order
//
// Keywords are case-blind; fields are separated by blanks or tabs. A field
// that begins with "#" begins a comment that runs to the end of the line,
// so a comment may stand on a line of its own or after a rule
// ("name FILE_ID.DIZ  # in every area"); a "#" inside a field (A#1.ZIP) is
// part of it. Blank lines are allowed. Lines end in LF or CR LF; a UTF-8
// byte order mark at the start is skipped.
//
// A name is matched as DOS writes it: the base without its padding blanks,
// then "." and the extension without its padding blanks, and no dot when
// the extension is empty (README, README.TXT). Matching is case-blind for
// the ASCII letters; every other byte stands for itself. In a PATTERN, "*"
// matches any run of characters (none, and dots too) and "?" exactly one
// character, over the whole name; a pattern that ends in ".*" also matches
// a name without an extension when the part before ".*" matches that name
// (README.* matches README, README.TXT and README.DOC; *.* every name). A
// pattern without "*" or "?" matches only the name itself (FILE_ID.DIZ).
// The two names of a pair are exact names: no wildcards. Since a name has
// at most 12 characters, a pattern or name that needs more is an error, and
// so are a pattern or name with a blank in it, which cannot be written.
//
// An area LIST is items separated by commas, each an area N or a range
// N-M with N <= M, areas from 1 to 65535; blanks and tabs may stand around
// the items, commas and dashes ("1-20, 40"). Ranges may overlap.
#ifndef TWINSCAN_REPORT_IGNORE_RULES_H_
#define TWINSCAN_REPORT_IGNORE_RULES_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hostfs/host_fs.h"

namespace twinscan {

// Areas from `first` to `last`, both included.
struct AreaRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool operator==(const AreaRange&) const = default;
};

// A set of areas: its ranges sorted, none overlapping or touching another.
class AreaSet {
 public:
  AreaSet() = default;
  // The union of `ranges`, each of which has first <= last.
  explicit AreaSet(std::vector<AreaRange> ranges);

  bool Contains(std::uint16_t area) const;
  bool Empty() const { return ranges_.empty(); }
  const std::vector<AreaRange>& Ranges() const { return ranges_; }
  // The set as a list again, as ParseAreaList reads it: "1-20,40,90-99".
  std::string Text() const;

 private:
  std::vector<AreaRange> ranges_;
};

// "1-20,40,90-99" as an AreaSet; false and a one-line reason otherwise
// ("area 0 is not an area (1 to 65535)").
bool ParseAreaList(std::string_view text, AreaSet& areas, std::string& reason);

// The area of a FileRecord from its columns 28-32 as the reader writes
// them (blanks, then digits, the first not 0); 0, which no area list
// holds, when they hold anything else.
std::uint16_t RecordArea(std::string_view record);

// The name of a FileRecord as DOS writes it, upper-cased (ASCII letters
// only): at most 12 characters. Columns past the end of `record` count as
// blanks.
struct RecordName {
  std::array<char, 12> bytes{};  // the name, then bytes of no meaning
  std::uint8_t length = 0;
  bool has_extension = false;

  std::string_view text() const { return {bytes.data(), length}; }
};
RecordName NameOfRecord(std::string_view record);

// What is wrong with an ignore file: the line, from 1 (0 when the fault is
// the file's as a whole, as when it cannot be read), and the reason, which
// shows any byte of the file that is not printable ASCII as \xNN. Printed
// as "FILE:4: reason", or "FILE: reason" for line 0.
struct IgnoreFileError {
  std::size_t line = 0;
  std::string reason;
};

// A rule of the file as the sysop wrote it: its line and its text (without
// the line end, the comment and the blanks around them, as in the file:
// any byte may be there, so escape it before printing).
struct IgnoreRuleLine {
  std::size_t line = 0;
  std::string text;
  bool operator==(const IgnoreRuleLine&) const = default;
};

class IgnoreRules {
 public:
  enum class Kind : std::uint8_t { kName, kArea, kPair };

  // True when a name rule or an area rule leaves the record out. Every
  // rule that matches it counts as used, whether or not another rule
  // matched as well. The few comparisons it takes where no rule can match
  // allocate nothing.
  bool LeftOut(std::string_view record);
  // A quick test a few steps long: false when no name or area rule can
  // leave the record out (so that LeftOut would answer false and count no
  // use), true when one may. It reads the record's columns as they are,
  // each table holding every case of what it stands for, so that most
  // records are done with five look-ups and no byte raised.
  bool MayLeaveOut(std::string_view record) const {
    if (std::endian::native != std::endian::little || record.size() < kQuickRecordBytes) {
      return HasNameOrAreaRules();
    }
    // Without area rules, or without name rules, their marks are all clear.
    std::uint64_t area = 0;
    std::memcpy(&area, record.data() + kQuickRecordBytes - 8, 8);
    return (raw_marks_.data()[kRawAreas + QuickAreaHash(area >> 24)] |
            RawNameMarks(record.data())) != 0;
  }
  // True when the names of the two records are those of a pair rule (either
  // order, case-blind): a reviewed pair, not to be reported. The pair rules
  // that match count as used.
  bool PairAllowed(std::string_view record_a, std::string_view record_b);

  // Whether the name of the record is one of a pair rule's two names (the
  // record may then be a reviewed pair with another).
  bool InSomePair(std::string_view record) const;
  // A quick test a few steps long: false when no pair rule can name the
  // record, so that PairAllowed of it and any record is false; true when
  // one may.
  bool MayBeInPair(std::string_view record) const {
    // The name's columns, each with bit 5 cleared (which raises its
    // letters and joins other bytes too: the test only has to let every
    // name of a pair through), hashed; the dot's column is no part of it.
    if (std::endian::native != std::endian::little || record.size() < 12) return true;
    std::uint64_t base = 0;
    std::uint64_t extension = 0;
    std::memcpy(&base, record.data(), 8);
    std::memcpy(&extension, record.data() + 4, 8);
    const std::uint32_t bit = PairHash(base, extension >> 40);
    return (pair_bits_[bit >> 6] >> (bit & 63) & 1) != 0;
  }
  // Whether any pair rule, or any name or area rule, is there.
  bool HasPairRules() const { return !pairs_.empty(); }
  bool HasNameOrAreaRules() const;

  // The rules that nothing matched so far, in the order of their lines.
  std::vector<IgnoreRuleLine> UnusedRules() const;
  // How many calls of LeftOut and of PairAllowed answered true.
  std::uint64_t LeftOutCount() const { return left_out_count_; }
  std::uint64_t PairsAllowedCount() const { return pairs_allowed_count_; }

  std::size_t RuleCount() const { return rules_.size(); }
  bool Empty() const { return rules_.empty(); }
  // Rule i (0 to RuleCount() - 1) as parsed: its kind and line, and for a
  // name rule its pattern upper-cased, for a pair its two names upper-cased,
  // for an area rule its areas. For tests and for what shows the rules.
  Kind KindOf(std::size_t i) const { return rules_[i].kind; }
  const IgnoreRuleLine& LineOf(std::size_t i) const { return rules_[i].line; }
  const std::vector<std::string>& NamesOf(std::size_t i) const { return rules_[i].names; }
  const AreaSet& AreasOf(std::size_t i) const { return rules_[i].areas; }
  std::uint64_t UsesOf(std::size_t i) const;

 private:
  friend bool ParseIgnoreRules(std::string_view text, IgnoreRules& rules, IgnoreFileError& error);

  struct Rule {
    Kind kind = Kind::kName;
    IgnoreRuleLine line;
    std::vector<std::string> names;  // the pattern, or the pair's two names
    AreaSet areas;
    std::uint64_t uses = 0;  // of a name or pair rule
  };
  // A name pattern, compiled: upper-cased, runs of "*" made one.
  struct Pattern {
    std::string text;
    // The characters before its first wildcard, and after its last "*".
    std::size_t prefix_length = 0;
    std::size_t suffix_length = 0;
    // The characters after its last wildcard of either kind.
    std::size_t tail_length = 0;
    // Characters that a name it matches has at least.
    std::size_t min_length = 0;
    bool has_star = false;
    // It ends in ".*": text without those two also matches a name without
    // an extension.
    bool also_without_extension = false;
    std::size_t rule = 0;
  };
  // Patterns filed in buckets: those of bucket b are items[start[b] ..
  // start[b + 1]).
  struct Buckets {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> items;
    bool Has(std::uint32_t bucket) const { return start[bucket] != start[bucket + 1]; }
    // From (bucket, pattern) pairs.
    void Build(std::vector<std::pair<std::uint32_t, std::uint32_t>> entries);
  };
  // The two names of a pair, the lesser first, each padded with NULs.
  struct PairKey {
    std::array<char, 12> a{};
    std::array<char, 12> b{};
    std::uint8_t a_length = 0;
    std::uint8_t b_length = 0;
    bool operator==(const PairKey&) const = default;
    bool operator<(const PairKey& other) const {
      return std::tie(a, b, a_length, b_length) <
             std::tie(other.a, other.b, other.a_length, other.b_length);
    }
  };
  struct Pair {
    PairKey key;
    std::size_t rule = 0;
  };

  void AddRule(Rule rule);
  // Builds the tables that LeftOut and PairAllowed look in.
  void Compile();
  // Builds MayLeaveOut's name marks (the area marks Compile sets itself):
  // `heads` are the first characters (three, or four where the pattern
  // begins with four that are no wildcard) of the patterns that begin with
  // three or more, each with its last two characters (the last in the low
  // byte) where it ends in two that are no wildcard, else with 0;
  // `quick_bits` the bits of the first two and the last two characters,
  // raised, that the other patterns may match (ignore_rules.cc).
  void CompileRawTests(const std::vector<std::pair<std::string, std::uint32_t>>& heads,
                       const std::vector<std::uint64_t>& quick_bits);
  bool AreaLeftOut(std::string_view record);
  bool NameLeftOut(std::string_view record);
  // The patterns filed under the record's name's characters, tried: apart
  // from NameLeftOut, so that the few steps most records take before they
  // are done stay small. `plain`: the record's base has two characters or
  // more and its extension three.
  [[gnu::noinline]] bool MatchFiled(std::string_view record, bool plain);
  bool Matches(const Pattern& pattern, const RecordName& name) const;

  static PairKey KeyOf(const RecordName& x, const RecordName& y);

  std::vector<Rule> rules_;
  std::vector<Pattern> patterns_;
  // Each pattern is filed where every name it matches must show it: under
  // its first three characters where none is a wildcard, else its first
  // two, else its last two, else its first, else its last; else (as *.* or
  // *X*) with those that any name may match. A name is tried only against
  // the patterns in the buckets of its own characters. Most names have a
  // base of two characters or more and an extension of three; the patterns
  // that can match such a name are filed again on their own, so that a
  // pattern such as ?.ZIP costs those names nothing.
  Buckets filed_;
  Buckets plain_filed_;
  // The marks of MayLeaveOut, a byte each, over the record's columns as
  // they stand (the first in the low byte): its area columns, hashed as
  // LeftOut hashes them; its first two name columns; its last two; its
  // first four, hashed, for a pattern that begins with three or four
  // characters and does not end in two (README.*); its first three and
  // last two together, hashed, for one that does (FILE_ID.DIZ, PK*.ZIP),
  // which a name must show at both ends at once. A mark is set, for every
  // case of the letters, wherever some pattern may match a plain name with
  // those columns, and wherever a name is not plain (a blank in the first
  // two columns or the last), which MatchFiled always tries.
  static constexpr std::size_t kQuickRecordBytes = 33;
  static constexpr std::size_t kQuickTailColumn = 10;
  static constexpr std::uint32_t kRawAreas = 0;
  static constexpr std::uint32_t kRawHeadTwo = kRawAreas + 65536;
  static constexpr std::uint32_t kRawTailTwo = kRawHeadTwo + 65536;
  static constexpr std::uint32_t kRawHeadFour = kRawTailTwo + 65536;
  static constexpr std::uint32_t kRawHeadFourMarks = 65536;
  static constexpr std::uint32_t kRawHeadAndTail = kRawHeadFour + kRawHeadFourMarks;
  static constexpr std::uint32_t kRawHeadAndTailMarks = 65536;
  static constexpr std::uint32_t kRawMarks = kRawHeadAndTail + kRawHeadAndTailMarks;
  static constexpr std::uint32_t RawHeadFourHash(std::uint32_t columns) {
    return (columns * 2654435761u) >> 16;
  }
  static constexpr std::uint32_t RawHeadAndTailHash(std::uint32_t head, std::uint32_t tail) {
    return static_cast<std::uint32_t>(
        (std::uint64_t{head} | std::uint64_t{tail} << 24) * 0x9E3779B97F4A7C15 >> 48);
  }
  // The area columns (the low five bytes), hashed: as LeftOut hashes them.
  static constexpr std::uint32_t QuickAreaHash(std::uint64_t column) {
    return static_cast<std::uint32_t>((column & 0xFFFFFFFFFF) * 0x9E3779B97F4A7C15 >> 48);
  }
  // MayLeaveOut's name marks of the 33 bytes at `record`, or'd: 0 when no
  // name rule can match the record.
  unsigned RawNameMarks(const char* record) const {
    std::uint32_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, record, 4);
    std::memcpy(&tail, record + kQuickTailColumn, 2);
    const std::uint8_t* const raw = raw_marks_.data();
    return raw[kRawHeadTwo + (head & 0xFFFF)] | raw[kRawTailTwo + tail] |
           raw[kRawHeadFour + RawHeadFourHash(head)] |
           raw[kRawHeadAndTail + RawHeadAndTailHash(head & 0xFFFFFF, tail)];
  }
  // The marks' bytes (a byte rather than a bit: one step to look up).
  // Rules that were never compiled look at marks all clear, which no run
  // then has to make.
  class Marks {
   public:
    Marks() = default;
    Marks(const Marks& other) : bytes_(other.bytes_) { Point(); }
    Marks(Marks&& other) noexcept : bytes_(std::move(other.bytes_)) {
      Point();
      other.Point();
    }
    Marks& operator=(const Marks& other) {
      if (this != &other) {
        bytes_ = other.bytes_;
        Point();
      }
      return *this;
    }
    Marks& operator=(Marks&& other) noexcept {
      if (this != &other) {
        bytes_ = std::move(other.bytes_);
        Point();
        other.Point();
      }
      return *this;
    }
    ~Marks() = default;
    // kRawMarks marks, all clear.
    void Clear() {
      bytes_.assign(kRawMarks, 0);
      Point();
    }
    std::uint8_t* begin() { return bytes_.data(); }
    std::uint8_t* end() { return bytes_.data() + bytes_.size(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t* data() const { return data_; }

   private:
    // All clear, and never written: not const, so that it takes no room in
    // the program's file.
    static std::array<std::uint8_t, kRawMarks> none_;
    void Point() { data_ = bytes_.empty() ? none_.data() : bytes_.data(); }
    std::vector<std::uint8_t> bytes_;
    const std::uint8_t* data_ = none_.data();
  };
  Marks raw_marks_;
  // The pair rules' quick test: a bit for each way a name of a pair can
  // stand in a record's columns (the base's eight, the extension's three,
  // the first in the low byte), hashed.
  static constexpr std::uint32_t kPairBits = 4096;
  static constexpr std::uint32_t PairHash(std::uint64_t base, std::uint64_t extension) {
    constexpr std::uint64_t kFold = 0xDFDFDFDFDFDFDFDF;
    const std::uint64_t folded = (base & kFold) ^ (extension & 0xDFDFDF) * 0x9E3779B97F4A7C15;
    // The top 12 bits of the product: below kPairBits.
    return static_cast<std::uint32_t>(folded * 0xC2B2AE3D27D4EB4F >> 52);
  }
  std::array<std::uint64_t, kPairBits / 64> pair_bits_{};
  std::vector<std::uint32_t> any_name_;
  // Every area some area rule holds, one bit each; and how many records of
  // each area were left out.
  std::vector<std::uint64_t> area_bits_;
  std::vector<std::uint64_t> area_hits_;
  std::vector<Pair> pairs_;
  std::uint64_t left_out_count_ = 0;
  std::uint64_t pairs_allowed_count_ = 0;
};

// The rules of an ignore file's text. On a fault, false and the first one
// in `error`, and `rules` as it was.
bool ParseIgnoreRules(std::string_view text, IgnoreRules& rules, IgnoreFileError& error);

// An ignore file bigger than this is refused: it is a short text kept by
// hand.
inline constexpr std::uint64_t kIgnoreFileLimit = std::uint64_t{16} * 1024 * 1024;

// The rules of the ignore file at `host_path`: opened, read whole and
// closed through `fs`. A file that cannot be opened or read, that is not a
// regular file or that is bigger than kIgnoreFileLimit is a fault of line
// 0 with the host's reason.
bool ReadIgnoreFile(HostFs& fs, const std::string& host_path, IgnoreRules& rules,
                    IgnoreFileError& error);

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_IGNORE_RULES_H_
