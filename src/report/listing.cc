#include "report/listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <numeric>
#include <string>
#include <utility>

#include "base/dos_text.h"
#include "report/report.h"
#include "run/file_record.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

namespace f = file_record;

// How often the long passes ask whether a signal wants the run to end.
constexpr std::int32_t kRecordsBetweenStopChecks = 1 << 16;

// What the listing keeps of each record in the store's order.
constexpr std::uint8_t kNew = 1;            // --seen: not in the last run's records
constexpr std::uint8_t kMatchesBefore = 2;  // pair mode: a pair with the record before

// A record of the order the listing goes over: its key as a number (the
// eight bytes, the first highest) and its slot. Twelve bytes, so that an
// index of every record costs little beside the store.
struct Entry {
  std::uint32_t high;
  std::uint32_t low;
  std::uint32_t slot;
};
static_assert(sizeof(Entry) == 12);

Entry EntryOf(std::uint64_t key, std::int32_t slot) {
  return {static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key & 0xFFFFFFFFu),
          static_cast<std::uint32_t>(slot)};
}

// A run of records of one key, next to one another in the store's order:
// slots first to first + count - 1. The records of a group are its key's
// runs, which the store's order mostly holds together: a run for each
// stretch of them.
struct KeyRun {
  std::uint64_t key;
  std::uint32_t first;
  std::uint32_t count;
};

// By key, then in the store's order, which is the records' own.
bool RunBefore(const KeyRun& a, const KeyRun& b) {
  return a.key != b.key ? a.key < b.key : a.first < b.first;
}

// The record's 33 characters with their ASCII letters as capitals.
std::array<char, f::kLength> Folded(std::string_view text) {
  std::array<char, f::kLength> folded;
  folded.fill(' ');
  const std::size_t n = std::min(text.size(), folded.size());
  for (std::size_t i = 0; i < n; ++i) folded[i] = AsciiUpper(text[i]);
  return folded;
}

// The first eight bytes of a text as a number, the first highest.
std::uint64_t Head(const char* text) {
  std::uint64_t head = 0;
  for (int i = 0; i < 8; ++i) head = head << 8 | static_cast<unsigned char>(text[i]);
  return head;
}

// A name's 12 characters as two numbers, each in the order of its bytes:
// the base's eight, and the dot with the extension's three.
struct NameNumbers {
  std::uint64_t base = 0;
  std::uint32_t extension = 0;
  friend bool operator==(const NameNumbers&, const NameNumbers&) = default;
  friend bool operator<(const NameNumbers& a, const NameNumbers& b) {
    return a.base != b.base ? a.base < b.base : a.extension < b.extension;
  }
};

NameNumbers NameNumbersOf(std::string_view text, bool fold) {
  std::uint64_t base;
  std::uint64_t extension;
  if (text.size() >= 16) {
    // Every record: its columns read as they stand.
    std::memcpy(&base, text.data(), 8);
    std::memcpy(&extension, text.data() + 8, 8);
  } else {
    std::array<char, 16> name;
    name.fill(' ');
    text.substr(0, f::kNameWidth).copy(name.data(), f::kNameWidth);
    std::memcpy(&base, name.data(), 8);
    std::memcpy(&extension, name.data() + 8, 8);
  }
  if (fold) {
    base = AsciiUpperBytes(base);
    extension = AsciiUpperBytes(extension);
  }
  if constexpr (std::endian::native == std::endian::little) {
    base = __builtin_bswap64(base);
    extension = __builtin_bswap64(extension);
  }
  // The extension's four bytes are the word's first.
  return {base, static_cast<std::uint32_t>(extension >> 32)};
}

// Sorts the `n` items at `items` by `less` (a strict weak order) where most
// of them stand in order already, as the records' keys mostly do in the
// store's order: those out of their place are set aside, sorted on their
// own and merged back, in a time linear in the items with memory for those
// set aside alone. An item below the last ones kept but not below one of
// the few before them takes their place, and they are set aside: a short
// run out of place high (a name with a "-" among those without, say) does
// not set aside every item after it. False, with the items all there in
// another order, where more than a `most_aside_part`th of them would be set
// aside.
template <typename T, typename Less>
bool MergeIntoOrder(T* items, std::size_t n, std::vector<T>& aside, Less less,
                    std::size_t most_aside_part = 8) {
  constexpr std::size_t kLookBack = 16;
  aside.clear();
  const std::size_t most_aside = n / most_aside_part + 16;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const T item = items[i];
    if (kept == 0 || !less(item, items[kept - 1])) {
      items[kept++] = item;
      continue;
    }
    // The kept items from `from` on are above it.
    std::size_t from = kept - 1;
    while (from > 0 && kept - from < kLookBack && less(item, items[from - 1])) --from;
    if (from > 0 && kept - from < kLookBack) {
      aside.insert(aside.end(), items + from, items + kept);
      kept = from;
      items[kept++] = item;
    } else {
      aside.push_back(item);
    }
    if (aside.size() > most_aside) {
      std::copy(items + i + 1, items + n, items + kept);
      std::copy(aside.begin(), aside.end(), items + kept + (n - i - 1));
      return false;
    }
  }
  std::sort(aside.begin(), aside.end(), less);
  std::size_t a = kept;
  std::size_t b = aside.size();
  std::size_t w = n;
  while (b > 0) {
    if (a > 0 && less(aside[b - 1], items[a - 1])) {
      items[--w] = items[--a];
    } else {
      items[--w] = aside[--b];
    }
  }
  return true;
}

class Listing {
 public:
  Listing(RunState& state, TextStore& store, const ListingOptions& options,
          const std::vector<ListingWriter*>& writers)
      : state_(state), walk_(state, store), options_(options), writers_(writers) {}

  ListingCounts Run();

 private:
  bool Stopping() const { return options_.stop != nullptr && options_.stop(); }
  std::string_view Text(std::int32_t slot);
  void Canonical();
  void SortIndex();
  void SortRuns();
  void ListPairs();
  void ListMatchedPairs();
  // The run of records begin to end - 1 (from 0, in the store's order).
  void ListRun(std::size_t begin, std::size_t end);
  void ListChain(ListedGroup& chain);
  void ListGroups();
  // A group's records (or those of a part of it that pair rules split
  // off), of the key `key` (its eight bytes, the first highest).
  void ListComponent(const std::vector<std::int32_t>& slots, std::uint64_t key);
  ListedRecord Record(std::int32_t slot);
  // The record of `slot` whose text is `text`, as the store or a copy holds it.
  ListedRecord MakeRecord(std::int32_t slot, std::string_view text) const;
  bool Listable(const ListedGroup& group) const;
  void Emit(ListedGroup& group);
  void Judge(ListedGroup& group);
  std::int32_t Count() const { return state_.RecordCount; }
  // The slot at position p of the listing's order.
  std::int32_t SlotAt(std::size_t p) const {
    return index_ ? static_cast<std::int32_t>(entries_[p].slot) : static_cast<std::int32_t>(p + 1);
  }
  std::size_t Positions() const {
    return index_ ? entries_.size() : static_cast<std::size_t>(Count());
  }

  RunState& state_;
  // The records where the store holds them, taken as the sort left them.
  RecordWalk walk_;
  const ListingOptions& options_;
  const std::vector<ListingWriter*>& writers_;
  bool index_ = false;
  bool stopped_ = false;
  std::vector<Entry> entries_;       // case-blind pairs
  std::vector<KeyRun> runs_;         // groups
  std::vector<ExactValues> values_;  // by slot, when a table gives them
  // By slot: kNew with --seen, and in pair mode in the store's order
  // kMatchesBefore, found in the one pass over the store.
  std::vector<std::uint8_t> flags_;
  std::string room_;
  ListedGroup run_;
  ListedGroup group_;
  // Judge's room, kept from group to group.
  std::vector<NameNumbers> judged_names_;
  std::vector<std::uint32_t> judged_order_;
  std::vector<std::uint32_t> judged_aside_;
  std::vector<std::uint8_t> judged_marks_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> judged_sizes_;
  bool listed_pairs_alone_ = false;
  std::deque<std::string> copies_;  // texts the store gave in a room
  ListingCounts counts_;
  std::int32_t next_group_ = 1;
};

std::string_view Listing::Text(std::int32_t slot) {
  const std::string_view text = walk_.View(slot, room_);
  if (text.data() != room_.data()) return text;
  copies_.emplace_back(text);
  return copies_.back();
}

ListedRecord Listing::Record(std::int32_t slot) { return MakeRecord(slot, Text(slot)); }

ListedRecord Listing::MakeRecord(std::int32_t slot, std::string_view text) const {
  ListedRecord record;
  record.text = text;
  if (options_.values_in_store) {
    f::ExactValuesOf(record.text, record.values.size, record.values.day_number);
  } else if (!values_.empty()) {
    record.values = values_[static_cast<std::size_t>(slot - 1)];
  }
  record.is_new = options_.seen_given && (flags_[static_cast<std::size_t>(slot - 1)] & kNew) != 0;
  return record;
}

void Listing::Canonical() {
  // One pass in the store's order, which is the seen file's: each record's
  // exact values, whether it is new, its line in the new seen file, and its
  // place in the index or, in pair mode in this order, whether it matches
  // the record before it.
  const std::int32_t n = Count();
  const bool table = options_.values != nullptr && !options_.values_in_store;
  if (table) values_.resize(static_cast<std::size_t>(n));
  // Pair mode in the store's order: each record is matched with the one
  // before it here, where it is looked at anyway.
  const bool matched_here = !index_;
  if (options_.seen_given || matched_here) {
    flags_.assign(static_cast<std::size_t>(n), options_.seen_given ? kNew : 0);
  }
  IgnoreRules* const pair_rules =
      options_.rules != nullptr && options_.rules->HasPairRules() ? options_.rules : nullptr;
  std::array<std::string, 2> rooms;
  std::string_view previous;
  // Room for the most there can be, of which only what is used is memory.
  if (options_.groups) {
    runs_.reserve(static_cast<std::size_t>(n));
  } else if (index_) {
    entries_.reserve(static_cast<std::size_t>(n));
  }
  ReportFile* const seen_output = options_.seen_output;
  if (seen_output != nullptr) {
    CreateOrThrow(*seen_output, options_.seen_name);
    PutWholeLine(*seen_output, SeenHeader());
  }
  const bool fold = options_.fold_case || options_.mode.kind == KeyKind::kReleases;
  // What the loop asks of the options, taken once: the records' bytes are
  // written through char pointers, which could alias any of them.
  const bool values_in_store = options_.values_in_store;
  SeenFileReader* const seen = options_.seen_given ? options_.seen : nullptr;
  const bool groups = options_.groups;
  std::uint8_t* const flags = flags_.data();
  // A fixed length of up to eight: two records of eight or more whose first
  // character is no blank (so that neither is all blanks) match where their
  // first eight bytes do under a mask, which is what NeighboursMatch finds;
  // any other pair is asked of it.
  const std::int16_t match_length = state_.MatchLength;
  const bool masked = std::endian::native == std::endian::little && !state_.SmartMode &&
                      match_length >= 2 && match_length <= 8;
  const std::uint64_t mask = !masked             ? 0
                             : match_length == 8 ? ~std::uint64_t{0}
                                                 : (std::uint64_t{1} << (8 * match_length)) - 1;
  std::uint64_t previous_head = 0;
  bool previous_masked = false;
  std::array<char, kSeenLineBytes> line;
  for (std::int32_t slot = 1; slot <= n; ++slot) {
    if (slot % kRecordsBetweenStopChecks == 0 && Stopping()) {
      stopped_ = true;
      return;
    }
    // Two rooms in turn: the record before stays good for the match.
    const std::string_view text = walk_.View(slot, rooms[slot & 1]);
    std::array<char, f::kLength> padded;
    const char* record = text.data();
    if (text.size() < f::kLength) {
      padded.fill(' ');
      text.copy(padded.data(), text.size());
      record = padded.data();
    }
    ExactValues values;
    if (values_in_store) {
      f::ExactValuesOf(text, values.size, values.day_number);
    } else if (table) {
      values = options_.values->Take(std::string_view(record, f::kLength));
      values_[static_cast<std::size_t>(slot - 1)] = values;
    }
    const auto size = static_cast<std::uint32_t>(values.size);
    if (seen_output != nullptr || seen != nullptr) {
      // The record's line, made in the new file's room where it takes it,
      // is what the last run's file is searched for.
      char* const room = seen_output != nullptr ? seen_output->TakeRoom(kSeenLineBytes) : nullptr;
      char* const made = room != nullptr ? room : line.data();
      PutSeenLine(record, size, values.day_number, made);
      if (seen != nullptr && seen->ContainsLine(made)) {
        flags[slot - 1] &= static_cast<std::uint8_t>(~kNew);
      }
      if (seen_output != nullptr && room == nullptr) {
        PutWholeLine(*seen_output, std::string_view(line.data(), line.size()));
      }
    }
    if (matched_here) {
      const bool head_masked = masked && text.size() >= 8 && text[0] != ' ';
      std::uint64_t head = 0;
      if (head_masked) std::memcpy(&head, text.data(), 8);
      const bool match = !previous.empty() &&
                         (head_masked && previous_masked ? ((head ^ previous_head) & mask) == 0
                                                         : NeighboursMatch(state_, previous, text));
      previous_head = head;
      previous_masked = head_masked;
      if (match) {
        // A reviewed pair is no match; the pair rules are looked up only
        // for a match whose records may both be named by one.
        if (pair_rules != nullptr && pair_rules->MayBeInPair(previous) &&
            pair_rules->MayBeInPair(text) && pair_rules->PairAllowed(previous, text)) {
          ++counts_.pairs_reviewed;
        } else {
          flags[slot - 1] |= kMatchesBefore;
        }
      }
      previous = text;
      continue;
    }
    if (groups) {
      const MatchKey key = KeyOf(std::string_view(record, f::kLength), options_.mode, fold);
      if (!key.valid()) continue;
      const std::uint64_t packed = key.packed();
      const auto at = static_cast<std::uint32_t>(slot);
      if (!runs_.empty() && runs_.back().key == packed &&
          runs_.back().first + runs_.back().count == at) {
        ++runs_.back().count;
      } else {
        runs_.push_back({packed, at, 1});
      }
    } else {
      entries_.push_back(EntryOf(Head(Folded(std::string_view(record, f::kLength)).data()), slot));
    }
  }
}

void Listing::SortRuns() {
  // Merged into order, as they mostly are in it (with a key of the name's
  // first characters as they stand, all of them), else sorted: there are
  // few beside the records.
  std::vector<KeyRun> aside;
  if (!MergeIntoOrder(runs_.data(), runs_.size(), aside, RunBefore)) {
    std::sort(runs_.begin(), runs_.end(), RunBefore);
  }
}

void Listing::SortIndex() {
  // Case-blind pairs: by the folded text, then the store's order.
  auto by_folded = [this](const Entry& a, const Entry& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    std::string room_a;
    std::string room_b;
    const auto fa = Folded(walk_.View(static_cast<std::int32_t>(a.slot), room_a));
    const auto fb = Folded(walk_.View(static_cast<std::int32_t>(b.slot), room_b));
    if (const int c = std::memcmp(fa.data(), fb.data(), fa.size()); c != 0) return c < 0;
    return a.slot < b.slot;
  };
  // Most entries stand in order already: merged into order. Else they are
  // first dealt out in place into buckets of their first two bytes, then
  // each bucket sorted: a signal is answered between buckets rather than
  // after the whole sort.
  std::vector<Entry> aside;
  constexpr std::size_t kMostAsidePart = 32;
  if (MergeIntoOrder(entries_.data(), entries_.size(), aside, by_folded, kMostAsidePart)) return;
  std::vector<Entry>().swap(aside);
  constexpr std::size_t kBuckets = 1 << 16;
  std::vector<std::size_t> starts(kBuckets + 1, 0);
  for (const Entry& e : entries_) ++starts[(e.high >> 16) + 1];
  for (std::size_t b = 1; b <= kBuckets; ++b) starts[b] += starts[b - 1];
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t b = 0; b < kBuckets; ++b) {
    while (next[b] < starts[b + 1]) {
      Entry& e = entries_[next[b]];
      const std::size_t home = e.high >> 16;
      if (home == b) {
        ++next[b];
      } else {
        std::swap(e, entries_[next[home]++]);
      }
    }
  }
  for (std::size_t b = 0; b < kBuckets; ++b) {
    if (starts[b + 1] - starts[b] < 2) continue;
    if (Stopping()) {
      stopped_ = true;
      return;
    }
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(starts[b]);
    const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]);
    std::sort(first, last, by_folded);
  }
}

bool Listing::Listable(const ListedGroup& group) const {
  if (group.records.size() < 2) return false;
  if (options_.seen_given && std::none_of(group.records.begin(), group.records.end(),
                                          [](const ListedRecord& r) { return r.is_new; })) {
    return false;
  }
  if (options_.cross_area) {
    const std::uint16_t first = RecordArea(group.records.front().text);
    if (std::all_of(group.records.begin(), group.records.end(),
                    [first](const ListedRecord& r) { return RecordArea(r.text) == first; })) {
      return false;
    }
  }
  return true;
}

void Listing::Emit(ListedGroup& group) {
  if (!Listable(group)) return;
  group.number = next_group_++;
  ++counts_.groups;
  if (options_.seen_given) ++counts_.new_groups;
  if (options_.groups) {
    const auto k = static_cast<std::int64_t>(group.records.size());
    counts_.pairs += k * (k - 1) / 2;
    if (options_.seen_given) counts_.new_pairs += k * (k - 1) / 2;
    counts_.win_back += group.win_back;
  } else {
    for (const bool pair : group.pairs) {
      if (!pair) continue;
      ++counts_.pairs;
      if (options_.seen_given) ++counts_.new_pairs;
    }
  }
  for (ListingWriter* writer : writers_) writer->Group(group);
}

void Listing::ListPairs() {
  // Runs of neighbours that match, as the report's rule pairs them (on the
  // folded names with --fold-case); a reviewed pair ends a run. Each record
  // is looked at once, where the store holds it; only the records of a run
  // are made ListedRecords.
  ListedGroup chain;
  std::string_view previous;
  std::int32_t previous_slot = 0;
  std::array<char, f::kLength> previous_folded{};
  std::array<char, f::kLength> current_folded{};
  const bool fold = options_.fold_case;
  const auto flush = [&] {
    if (chain.records.size() >= 2) ListChain(chain);
    chain.records.clear();
    chain.pairs.clear();
    copies_.clear();
  };
  const std::size_t positions = Positions();
  for (std::size_t p = 0; p < positions; ++p) {
    if ((p + 1) % kRecordsBetweenStopChecks == 0 && Stopping()) {
      stopped_ = true;
      return;
    }
    const std::int32_t slot = SlotAt(p);
    std::string_view current = walk_.View(slot, room_);
    bool match = false;
    if (fold) current_folded = Folded(current);
    if (!previous.empty()) {
      if (fold) {
        match = NeighboursMatch(state_, std::string_view(previous_folded.data(), f::kLength),
                                std::string_view(current_folded.data(), f::kLength));
      } else {
        match = NeighboursMatch(state_, previous, current);
      }
      if (match && options_.rules != nullptr && options_.rules->PairAllowed(previous, current)) {
        match = false;
        ++counts_.pairs_reviewed;
      }
    }
    if (!match) flush();
    // A text the store gave in the room is kept among the copies, which
    // the next flush gives up: it is the previous record until then.
    if (current.data() == room_.data()) {
      copies_.emplace_back(current);
      current = copies_.back();
    }
    if (match) {
      if (chain.records.empty()) chain.records.push_back(MakeRecord(previous_slot, previous));
      chain.records.push_back(MakeRecord(slot, current));
    }
    previous = current;
    previous_slot = slot;
    if (fold) previous_folded = current_folded;
  }
  flush();
}

void Listing::ListChain(ListedGroup& chain) {
  // The pairs of a run that the report lists: with --seen those with a new
  // record, with --cross-area those across two areas.
  chain.pairs.assign(chain.records.size() - 1, true);
  for (std::size_t i = 0; i + 1 < chain.records.size(); ++i) {
    const ListedRecord& a = chain.records[i];
    const ListedRecord& b = chain.records[i + 1];
    if (options_.seen_given && !a.is_new && !b.is_new) chain.pairs[i] = false;
    if (options_.cross_area && RecordArea(a.text) == RecordArea(b.text)) chain.pairs[i] = false;
  }
  Emit(chain);
}

// Eight flags at a time: bit 0 of each byte (kNew), the first in the low
// byte, and bit 1 (kMatchesBefore).
constexpr std::uint64_t kEachNew = 0x0101010101010101;
constexpr std::uint64_t kEachMatch = kEachNew * kMatchesBefore;

std::uint64_t EightFlags(const std::uint8_t* flags) {
  std::uint64_t word;
  std::memcpy(&word, flags, sizeof word);
  return word;
}

// The first record from `k` on, before `end`, whose flags have `bit`
// (`each`: it in every byte) set, or clear where `set` is false; `end`
// when there is none.
std::size_t FindFlag(const std::vector<std::uint8_t>& flags, std::size_t k, std::size_t end,
                     std::uint8_t bit, std::uint64_t each, bool set) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= end; k += 8) {
      const std::uint64_t word = EightFlags(flags.data() + k);
      const std::uint64_t found = (set ? word : ~word) & each;
      if (found != 0) return k + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; k < end; ++k) {
    if (((flags[k] & bit) != 0) == set) return k;
  }
  return end;
}

void Listing::ListMatchedPairs() {
  // The runs of records that match the one before, as the one pass found
  // them, eight flags at a time. With --seen a run without a new record is
  // never listed: its records are not looked at again.
  const auto n = static_cast<std::size_t>(Count());
  std::size_t checked = 0;  // the records up to the last look for a signal
  for (std::size_t begin = 0; begin < n;) {
    const std::size_t end = FindFlag(flags_, begin + 1, n, kMatchesBefore, kEachMatch, false);
    if (end - checked >= static_cast<std::size_t>(kRecordsBetweenStopChecks)) {
      checked = end;
      if (Stopping()) {
        stopped_ = true;
        return;
      }
    }
    if (end - begin >= 2 &&
        (!options_.seen_given || FindFlag(flags_, begin, end, kNew, kEachNew, true) < end)) {
      ListRun(begin, end);
    }
    begin = end;
  }
}

void Listing::ListRun(std::size_t begin, std::size_t end) {
  // With --seen (and not --cross-area, whose rule looks at every record of
  // a run), writers that show the listed pairs alone are given those: the
  // records next to a new one, and each new one, and between two taken
  // that are not neighbours in the run no pair. The same pairs, and the
  // same counts, as the whole run gives.
  ListedGroup& run = run_;
  run.records.clear();
  copies_.clear();
  if (!listed_pairs_alone_) {
    for (std::size_t k = begin; k < end; ++k) {
      run.records.push_back(Record(static_cast<std::int32_t>(k + 1)));
    }
    ListChain(run);
    return;
  }
  run.pairs.clear();
  const auto is_new = [&](std::size_t k) { return (flags_[k] & kNew) != 0; };
  std::size_t next = begin;  // the first record not yet taken
  for (std::size_t k = FindFlag(flags_, begin, end, kNew, kEachNew, true); k < end;
       k = FindFlag(flags_, k + 1, end, kNew, kEachNew, true)) {
    const std::size_t last = std::min(k + 1, end - 1);
    for (std::size_t j = std::max(next, k > begin ? k - 1 : k); j <= last; ++j) {
      if (!run.records.empty()) run.pairs.push_back(next == j && (is_new(j - 1) || is_new(j)));
      run.records.push_back(Record(static_cast<std::int32_t>(j + 1)));
      next = j + 1;
    }
  }
  Emit(run);
}

void Listing::Judge(ListedGroup& group) {
  // Names compare as the key does: case-blind with --fold-case or -r; each
  // as two numbers that are equal where the names are (its base, then its
  // dot and extension), in an order where the records of one name, and of
  // one base, stand together: the group's own where that keeps them so, as
  // the store's order mostly does.
  const bool fold = options_.fold_case || options_.mode.kind == KeyKind::kReleases;
  std::vector<ListedRecord>& records = group.records;
  const std::size_t k = records.size();
  std::vector<NameNumbers>& names = judged_names_;
  names.resize(k);
  for (std::size_t i = 0; i < k; ++i) names[i] = NameNumbersOf(records[i].text, fold);
  std::vector<std::uint32_t>& order = judged_order_;
  order.resize(k);
  std::iota(order.begin(), order.end(), 0u);
  const auto name_before = [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; };
  if (!MergeIntoOrder(order.data(), k, judged_aside_, name_before)) {
    std::sort(order.begin(), order.end(), name_before);
  }
  const auto size_of = [&](std::size_t i) {
    return static_cast<std::uint32_t>(records[i].values.size);
  };
  std::vector<std::uint8_t>& marks = judged_marks_;  // kCopyMark, kFormatMark
  marks.assign(k, 0);
  constexpr std::uint8_t kCopyMark = 1;
  constexpr std::uint8_t kFormatMark = 2;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes = judged_sizes_;
  for (std::size_t base_first = 0; base_first < k;) {
    // The records of one base; within it, those of one name.
    std::size_t base_end = base_first + 1;
    while (base_end < k && names[order[base_end]].base == names[order[base_first]].base) ++base_end;
    std::size_t name_runs = 0;
    for (std::size_t first = base_first; first < base_end;) {
      std::size_t end = first + 1;
      while (end < base_end && names[order[end]] == names[order[first]]) ++end;
      ++name_runs;
      // Copies: the same name and size as another record of the group.
      if (end - first == 2) {
        if (size_of(order[first]) == size_of(order[first + 1])) {
          marks[order[first]] |= kCopyMark;
          marks[order[first + 1]] |= kCopyMark;
        }
      } else if (end - first > 2) {
        sizes.clear();
        for (std::size_t r = first; r < end; ++r) sizes.emplace_back(size_of(order[r]), order[r]);
        std::sort(sizes.begin(), sizes.end());
        for (std::size_t r = 1; r < sizes.size(); ++r) {
          if (sizes[r].first == sizes[r - 1].first) {
            marks[sizes[r].second] |= kCopyMark;
            marks[sizes[r - 1].second] |= kCopyMark;
          }
        }
      }
      first = end;
    }
    // Formats: the same base as another record of another extension.
    if (name_runs > 1) {
      for (std::size_t r = base_first; r < base_end; ++r) marks[order[r]] |= kFormatMark;
    }
    base_first = base_end;
  }
  // The one to keep: the newest date (a day no one knows is the oldest),
  // then the largest size, then the lowest area; the first of equals.
  std::size_t keep = 0;
  const auto better = [&](std::size_t a, std::size_t b) {
    const std::uint16_t day_a = records[a].values.day_number;
    const std::uint16_t day_b = records[b].values.day_number;
    const int known_a = day_a == 65535 ? -1 : day_a;
    const int known_b = day_b == 65535 ? -1 : day_b;
    if (known_a != known_b) return known_a > known_b;
    if (size_of(a) != size_of(b)) return size_of(a) > size_of(b);
    return RecordArea(records[a].text) < RecordArea(records[b].text);
  };
  for (std::size_t i = 1; i < k; ++i) {
    if (better(i, keep)) keep = i;
  }
  group.win_back = 0;
  group.copies_win_back = 0;
  for (std::size_t i = 0; i < k; ++i) {
    records[i].evidence = (marks[i] & kCopyMark) != 0     ? Evidence::kCopy
                          : (marks[i] & kFormatMark) != 0 ? Evidence::kFormat
                                                          : Evidence::kVersion;
    records[i].keep = i == keep;
    if (i == keep) continue;
    group.win_back += size_of(i);
    if (names[i] == names[keep] && size_of(i) == size_of(keep)) group.copies_win_back += size_of(i);
  }
}

void Listing::ListComponent(const std::vector<std::int32_t>& slots, std::uint64_t key) {
  ListedGroup& group = group_;
  group.records.clear();
  for (int i = 0; i < 8; ++i)
    group.key.bytes[static_cast<std::size_t>(i)] = static_cast<char>(key >> (56 - 8 * i) & 0xFF);
  group.key.length = 8;
  while (group.key.length > 0 && group.key.bytes[group.key.length - 1] == '\0') --group.key.length;
  for (const std::int32_t slot : slots) group.records.push_back(Record(slot));
  // A group that is not listed (no new record, one area with --cross-area)
  // need not be judged.
  if (!Listable(group)) return;
  Judge(group);
  Emit(group);
}

void Listing::ListGroups() {
  const std::size_t runs = runs_.size();
  std::vector<std::int32_t> slots;
  for (std::size_t first = 0; first < runs;) {
    if (Stopping()) {
      stopped_ = true;
      return;
    }
    const std::uint64_t key = runs_[first].key;
    std::size_t last = first + 1;
    std::size_t records = runs_[first].count;
    while (last < runs && runs_[last].key == key) records += runs_[last++].count;
    copies_.clear();
    if (records >= 2) {
      // The key's runs, in the store's order.
      slots.clear();
      for (std::size_t r = first; r < last; ++r) {
        for (std::uint32_t k = 0; k < runs_[r].count; ++k) {
          slots.push_back(static_cast<std::int32_t>(runs_[r].first + k));
        }
      }
      // Without pair rules every record of a group matches every other.
      if (options_.rules == nullptr || !options_.rules->HasPairRules()) {
        ListComponent(slots, key);
      } else {
        // The reviewed pairs split the group where they leave its records
        // apart: the records that still match one another, as components.
        // A record no pair rule names matches every other, so only the
        // records that the rules name are looked at pair by pair.
        const std::size_t k = slots.size();
        std::vector<std::size_t> parent(k);
        std::iota(parent.begin(), parent.end(), 0);
        const auto root = [&parent](std::size_t i) {
          while (parent[i] != i) i = parent[i] = parent[parent[i]];
          return i;
        };
        std::vector<std::string_view> texts(k);
        std::vector<std::size_t> named;
        std::size_t free = k;
        for (std::size_t i = 0; i < k; ++i) {
          texts[i] = Text(slots[i]);
          if (options_.rules->InSomePair(texts[i])) {
            named.push_back(i);
          } else if (free == k) {
            free = i;
          } else {
            parent[root(i)] = root(free);
          }
        }
        for (std::size_t a = 0; a < named.size(); ++a) {
          if (free != k) parent[root(named[a])] = root(free);
          for (std::size_t b = a + 1; b < named.size(); ++b) {
            if (options_.rules->PairAllowed(texts[named[a]], texts[named[b]])) {
              ++counts_.pairs_reviewed;
              continue;
            }
            parent[root(named[a])] = root(named[b]);
          }
        }
        std::vector<std::vector<std::int32_t>> components(k);
        for (std::size_t i = 0; i < k; ++i) components[root(i)].push_back(slots[i]);
        for (const auto& component : components) {
          if (component.size() >= 2) ListComponent(component, key);
        }
      }
    }
    first = last;
  }
}

ListingCounts Listing::Run() {
  counts_.records = Count();
  index_ = options_.groups || options_.fold_case;
  for (ListingWriter* writer : writers_) writer->Begin(state_);
  Canonical();
  if (!stopped_ && options_.seen_given && options_.seen != nullptr && options_.seen->Failed()) {
    // The last run's file could not be read again as it was checked (it
    // changed, or a read failed): which records are new is not known, so
    // the run ends before any file takes its name, and FILE stays.
    const SeenFileError& error = options_.seen->error();
    throw RunError(error_number::kDeviceIo,
                   "--seen=" + options_.seen_name +
                       (error.line == 0 ? "" : ":" + std::to_string(error.line)) + ": " +
                       error.reason + "; it is left as it was");
  }
  if (!stopped_ && options_.groups) {
    SortRuns();
  } else if (!stopped_ && index_) {
    SortIndex();
  }
  if (!stopped_) {
    if (options_.groups) {
      ListGroups();
    } else if (index_) {
      ListPairs();
    } else {
      listed_pairs_alone_ =
          options_.seen_given && !options_.cross_area &&
          std::none_of(writers_.begin(), writers_.end(),
                       [](const ListingWriter* writer) { return writer->WholeRuns(); });
      ListMatchedPairs();
    }
  }
  if (stopped_) return counts_;  // the run ends on the signal; its files are given up
  for (ListingWriter* writer : writers_) writer->End(counts_);
  // Every file whole and on the disk before any takes its name, the report
  // first, so that a failure leaves the earlier files.
  for (ListingWriter* writer : writers_) FinishOrThrow(writer->File());
  if (options_.seen_output != nullptr) FinishOrThrow(*options_.seen_output);
  bool report_in_place = false;
  for (ListingWriter* writer : writers_) {
    try {
      CommitOrThrow(writer->File());
    } catch (const RunError& error) {
      if (!report_in_place) throw;
      throw RunError(error.ErrorNumber(),
                     error.HostDetail() + "; the new " + state_.ReportFileName + " is in place");
    }
    report_in_place = true;
  }
  if (options_.seen_output != nullptr) {
    try {
      CommitOrThrow(*options_.seen_output);
    } catch (const RunError& error) {
      throw RunError(error.ErrorNumber(),
                     error.HostDetail() + "; the new " + state_.ReportFileName + " is in place");
    }
  }
  return counts_;
}

}  // namespace

ListingCounts ListMatches(RunState& state, TextStore& store, const ListingOptions& options,
                          const std::vector<ListingWriter*>& writers) {
  Listing listing(state, store, options, writers);
  return listing.Run();
}

std::string ListingTitle(const RunState& state, const ListingOptions& options) {
  std::string title;
  if (!options.groups) {
    title = state.SmartMode
                ? "Listing of files where the leading non-numeric characters match"
                : "Listing of files where" + SignedText(state.MatchLength) + " characters match";
  } else if (options.mode.kind == KeyKind::kReleases) {
    title = "Groups of files whose names agree without their versions";
  } else if (options.mode.kind == KeyKind::kSmart) {
    title = "Groups of files whose leading non-numeric characters agree";
  } else {
    title = "Groups of files where" + SignedText(options.mode.length) + " characters match";
  }
  if (options.fold_case && options.mode.kind != KeyKind::kReleases) title += ", case-blind";
  return title;
}

}  // namespace twinscan
