// The one sort of both record stores: a quicksort of the index slots without
// recursion, its bound stack, the heap sort that takes over a range split
// too often, and the comparison of stored texts. A store hands it a view of
// its slots (`Slots`) with two calls:
//
//   Stored Text(std::size_t index) const;     // the slot's text in place
//   void Swap(std::size_t a, std::size_t b) const;
//
// so that the order of the records is the same whichever store holds them;
// only the width of the slot numbers differs. Internal to store/.
#ifndef TWINSCAN_STORE_SLOT_SORT_H_
#define TWINSCAN_STORE_SLOT_SORT_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/text_store.h"

namespace twinscan::slot_sort {

// One bound stack for all stores; entry 0 is unused so that depth k names
// entry k. Entry k holds the end (exclusive) of a range still to be sorted,
// and how many splits made that range.
struct BoundStack {
  std::array<std::uint32_t, TextStore::kBoundStack + 1> end{};
  std::array<std::uint8_t, TextStore::kBoundStack + 1> splits{};
};

// A slot's text where it lies in the store, with its first eight bytes as a
// number read most significant byte first (blanks past a shorter text's
// end are zero). Two heads that differ order their texts as memcmp would:
// the first differing byte decides, and a text that ends there is the
// beginning of the other.
struct Stored {
  const std::uint8_t* data;
  std::size_t length;
  std::uint64_t head;
};

inline std::uint64_t Head(const std::uint8_t* data, std::size_t length) {
  std::uint64_t head = 0;
  if (length >= 8) {
    std::memcpy(&head, data, 8);
    if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
    return head;
  }
  for (std::size_t k = 0; k < length; ++k) head |= std::uint64_t{data[k]} << (56 - 8 * k);
  return head;
}

inline int CompareLengths(std::size_t a, std::size_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The run's order: whole texts, ascending, an empty text first. Records
// mostly differ within their first eight bytes, and there the heads decide
// with one compare of two words instead of a call of memcmp. The
// heads are compared where the sort holds them (HeadedSlots); the order
// itself tells apart texts whose heads agree.
struct WholeTextOrder {
  // Texts whose heads agree: what follows them decides,
  // eight bytes at a time (twins of a record agree up to their last few
  // bytes), as numbers only where they differ. The last eight end where the
  // shorter text ends; those of them already compared agree.
  static int PastHeads(Stored a, Stored b) {
    const std::size_t common = std::min(a.length, b.length);
    if (common > 8) {
      std::size_t at = 8;
      for (; at + 8 < common; at += 8) {
        if (const int c = CompareEight(a.data + at, b.data + at); c != 0) return c;
      }
      if (const int c = CompareEight(a.data + common - 8, b.data + common - 8); c != 0) return c;
    }
    return CompareLengths(a.length, b.length);
  }

 private:
  static int CompareEight(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t eight_a;
    std::uint64_t eight_b;
    std::memcpy(&eight_a, a, 8);
    std::memcpy(&eight_b, b, 8);
    if (eight_a == eight_b) return 0;
    return Head(a, 8) < Head(b, 8) ? -1 : 1;
  }
};

// Any other order: a's key (the key length from the start position, or a's
// whole text) against b's text from the start position, descending when
// asked. Both are cut at their text's end, so a start or key length past a
// text compares what is there.
struct KeyOrder {
  bool descending;
  std::size_t start;
  std::size_t key_length;

  int operator()(Stored a, Stored b) const {
    const std::size_t key = key_length != 0 ? key_length : a.length;
    const std::size_t from_a = std::min(start, a.length);
    const std::size_t size_a = std::min(start + key, a.length) - from_a;
    const std::size_t from_b = std::min(start, b.length);
    const std::size_t size_b = b.length - from_b;
    const std::size_t common = std::min(size_a, size_b);
    int c = common == 0 ? 0 : std::memcmp(a.data + from_a, b.data + from_b, common);
    if (c == 0) c = CompareLengths(size_a, size_b);
    return descending ? -c : c;
  }
};

// Slot a against slot b, whose text is at hand, counting the comparison; a
// slot is equal to itself (a key shorter than its text would otherwise
// order before the slot's own text).
template <typename Slots, typename Order>
inline int CompareSlots(const Slots& slots, Order order, std::uint32_t a, std::uint32_t b,
                        Stored text_b, std::uint64_t& comparisons) {
  ++comparisons;
  return a == b ? 0 : order(slots.Text(a), text_b);
}

constexpr std::size_t kHeadBytes = sizeof(std::uint64_t);

// The sort's look at a pending stop request. Its loops ask each time they
// have gone over kSpan more slots (counted where they keep their own
// state), so that a stop ends even the longest sort within a few
// milliseconds while asking costs next to nothing; once told to stop, the
// sort ends there, between two of its moves, with every slot's text still
// in some slot.
class StopCheck {
 public:
  static constexpr std::size_t kSpan = 4096;

  explicit StopCheck(StopProbe probe = nullptr) : probe_(probe) {}

  // Whether to stop: asks the probe, until it has said yes.
  [[gnu::noinline]] bool Ask() {
    if (!stopped_ && probe_ != nullptr && probe_()) stopped_ = true;
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  StopProbe probe_;
  bool stopped_ = false;
};

inline std::uint64_t LoadHead(const std::uint8_t* at) {
  std::uint64_t head;
  std::memcpy(&head, at, kHeadBytes);
  return head;
}

// A store's slots with the heads of their texts beside them, one 8-byte
// head a slot in a table of its own that moves with the slots. The run's
// order compares heads first, and where they differ, as they do for most
// pairs of records, the comparison reads neither a slot nor a text: the
// table is a few hundred kilobytes read in sequence where the texts lie
// anywhere in the store. The table lives only while the sort runs.
template <typename Slots>
class HeadedSlots {
 public:
  // `heads` holds room for the heads of slots 0 to `last`; those of 1 to
  // `last` are read from their texts here, unless `stop` says to stop.
  HeadedSlots(const Slots& slots, std::uint8_t* heads, std::uint32_t last, StopCheck& stop)
      : slots_(slots), heads_(heads) {
    for (std::uint32_t from = 1; from <= last; from += StopCheck::kSpan) {
      if (from != 1 && stop.Ask()) return;
      const std::uint32_t to = last - from < StopCheck::kSpan ? last + 1 : from + StopCheck::kSpan;
      for (std::uint32_t i = from; i < to; ++i) SetHead(i, slots_.Text(i).head);
    }
  }
  // Slots whose heads `heads` holds already.
  HeadedSlots(const Slots& slots, std::uint8_t* heads) : slots_(slots), heads_(heads) {}

  std::uint64_t HeadOf(std::size_t i) const { return LoadHead(heads_ + kHeadBytes * i); }
  std::uint8_t* Heads() const { return heads_; }
  // The slot's text with its head from the table (which a sort may have
  // given the eight bytes of the texts from a later place).
  Stored Text(std::size_t i) const {
    Stored text = slots_.Text(i);
    text.head = HeadOf(i);
    return text;
  }
  // Slot a's text against b's, for heads that agree: out of the line of
  // the sort's scans, which then keep their values in registers.
  [[gnu::noinline]] int CompareTexts(WholeTextOrder /*order*/, std::size_t a,
                                     const Stored& b) const {
    return WholeTextOrder::PastHeads(slots_.Text(a), b);
  }
  void Swap(std::size_t a, std::size_t b) const {
    slots_.Swap(a, b);
    std::uint8_t* const head_a = heads_ + kHeadBytes * a;
    std::uint8_t* const head_b = heads_ + kHeadBytes * b;
    const std::uint64_t held = LoadHead(head_a);
    std::memcpy(head_a, head_b, kHeadBytes);
    std::memcpy(head_b, &held, kHeadBytes);
  }

 private:
  void SetHead(std::size_t i, std::uint64_t head) const {
    std::memcpy(heads_ + kHeadBytes * i, &head, kHeadBytes);
  }

  Slots slots_;
  std::uint8_t* heads_;
};

// The run's order over slots with their heads at hand: the text is read
// only when the heads agree.
template <typename Slots>
inline int CompareSlots(const HeadedSlots<Slots>& slots, WholeTextOrder order, std::uint32_t a,
                        std::uint32_t /*b*/, const Stored& text_b, std::uint64_t& comparisons) {
  ++comparisons;
  const std::uint64_t head = slots.HeadOf(a);
  if (head != text_b.head) return head < text_b.head ? -1 : 1;
  return slots.CompareTexts(order, a, text_b);
}

// The quicksort's partition of slots i + 1 to j - 1 around the text of
// slot p, which lies among them: i moves right to a slot that belongs after
// the pivot, j left to one that belongs before it, and the two change
// places, until i and j meet; gives where they met. Neither scan stops at
// the pivot, so it stays put until then.
template <typename Slots, typename Order>
inline std::uint32_t Partition(const Slots& slots, Order order, std::uint32_t i, std::uint32_t j,
                               std::uint32_t p, const Stored& pivot, std::uint64_t& comparisons) {
  for (;;) {
    ++i;
    if (i == j) return i;
    if (CompareSlots(slots, order, i, p, pivot, comparisons) <= 0) continue;
    do {
      --j;
    } while (j != i && CompareSlots(slots, order, j, p, pivot, comparisons) >= 0);
    if (j == i) return i;
    slots.Swap(i, j);
  }
}

// The same partition over slots with their heads at hand, a function of
// its own so that its scans keep their values in registers: a step is the
// read of the next head and its comparison with the pivot's, and a text is
// read only where the heads agree. The scans walk the heads' table, and
// every step but the one on which they meet is a comparison, so the
// partition makes one for each slot between i and j but one. The slots
// come as a copy, which the swaps' writes cannot change.
template <typename Slots>
[[gnu::noinline]] std::uint32_t Partition(HeadedSlots<Slots> slots, WholeTextOrder order,
                                          std::uint32_t i, std::uint32_t j, std::uint32_t /*p*/,
                                          const Stored& pivot, std::uint64_t& comparisons) {
  comparisons += j - i - 1;
  const std::uint64_t pivot_head = pivot.head;
  // Slot numbers as wide as an address, so that every table is reached
  // through the number as it stands.
  std::size_t up = i;
  std::size_t down = j;
  for (;;) {
    for (;;) {
      if (++up == down) return static_cast<std::uint32_t>(up);
      const std::uint64_t head = slots.HeadOf(up);
      if (head < pivot_head) continue;
      if (head > pivot_head || slots.CompareTexts(order, up, pivot) > 0) break;
    }
    for (;;) {
      if (--down == up) return static_cast<std::uint32_t>(up);
      const std::uint64_t head = slots.HeadOf(down);
      if (head > pivot_head) continue;
      if (head < pivot_head || slots.CompareTexts(order, down, pivot) < 0) break;
    }
    slots.Swap(up, down);
  }
}

// Sorts slots first to end - 1 in place, unless `stop` says to stop; gives
// the comparisons made. The slots come as a copy of their own, so that the
// quicksort's stay in registers.
template <typename Slots, typename Order>
std::uint64_t HeapSort(Slots slots, Order order, std::uint32_t first, std::uint32_t end,
                       StopCheck& stop) {
  std::uint64_t comparisons = 0;
  auto compare = [&](std::uint32_t a, std::uint32_t b) {
    return CompareSlots(slots, order, a, b, slots.Text(b), comparisons);
  };
  auto sift_down = [&](std::uint32_t root, std::uint32_t size) {
    for (;;) {
      std::uint32_t child = 2 * root + 1;
      if (child >= size) return;
      if (child + 1 < size && compare(first + child, first + child + 1) < 0) ++child;
      if (compare(first + root, first + child) >= 0) return;
      slots.Swap(first + root, first + child);
      root = child;
    }
  };
  const std::uint32_t n = end - first;
  // A sift-down goes over some log2 n slots: the probe is asked every
  // kSpan of them.
  const std::uint32_t ask_every =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(StopCheck::kSpan) / std::bit_width(n));
  for (std::uint32_t root = n / 2; root > 0; --root) {
    if (root % ask_every == 0 && stop.Ask()) return comparisons;
    sift_down(root - 1, n);
  }
  for (std::uint32_t size = n - 1; size > 0; --size) {
    if (size % ask_every == 0 && stop.Ask()) return comparisons;
    slots.Swap(first, first + size);
    sift_down(0, size);
  }
  return comparisons;
}

// The sort itself, for one order: `order` says whether a text belongs
// before (negative), with (0) or after another. Sorts slots 1 to `last`,
// which is below 2^31, and gives the comparisons made; ends early when
// `stop` says so, before each pass over a range. A function of its own
// even where the linker could inline it into the run, so that its loops
// keep their registers.
template <typename Slots, typename Order>
[[gnu::noinline]] std::uint64_t SortRange(Slots slots, Order order, std::uint32_t last,
                                          BoundStack& bound, StopCheck& stop) {
  std::uint64_t comparisons = 0;
  // A range split this many times over is one whose pivots keep landing near
  // one of its ends (many equal texts split off one slot per pass, or a
  // few texts after one value split off each pass at the end where they
  // lie): a heap sort finishes it in n log n comparisons where more splits
  // would take n squared. Both parts of a split count it, so that passes
  // down the side the quicksort keeps for later count as well. The limit
  // also keeps the bound stack far from full, since only one part of a
  // split is pushed.
  const auto depth_limit = static_cast<std::uint8_t>(2 * std::bit_width(last) + 1);
  static_assert(2 * 32 + 1 < TextStore::kBoundStack, "a 32-bit range never fills the bound stack");

  // Quicksort without recursion: go on with the left part of every split and
  // keep the end of the right part on the bound stack.
  std::uint32_t k = 1;
  bound.end[k] = last + 1;
  bound.splits[k] = 1;
  std::uint32_t low = 1;
  // Slots gone over since the probe was last asked, counting only ranges
  // of kAskFrom or more: between two of those the sort goes over no more
  // than the two parts of a split, each smaller, and their own parts.
  constexpr std::uint32_t kAskFrom = 512;
  std::size_t unasked = 0;
  for (;;) {
    const std::uint32_t high = bound.end[k];
    if (high - low >= 3 && bound.splits[k] >= depth_limit) {
      if (stop.Ask()) return comparisons;
      comparisons += HeapSort(slots, order, low, high, stop);
      if (stop.stopped()) return comparisons;
    } else if (high - low >= 3) {
      if (high - low >= kAskFrom && (unasked += high - low) >= StopCheck::kSpan) {
        unasked = 0;
        if (stop.Ask()) return comparisons;
      }
      const std::uint32_t p = (low - 1 + high) / 2;
      const Stored pivot = slots.Text(p);
      const std::uint32_t met = Partition(slots, order, low - 1, high, p, pivot, comparisons);
      const std::uint32_t i = met > p ? met - 1 : met;
      if (p != met) slots.Swap(p, i);
      // The right part, which entry k now ends, and the left part, pushed.
      const std::uint8_t splits = ++bound.splits[k];
      bound.end[++k] = i;
      bound.splits[k] = splits;
      continue;
    } else if (high - low == 2 &&
               CompareSlots(slots, order, low, low + 1, slots.Text(low + 1), comparisons) > 0) {
      slots.Swap(low, low + 1);
    }
    low = bound.end[k] + 1;
    if (--k == 0) return comparisons;
  }
}

// StoreSort's arguments as an order: a key of `key_length` characters (0:
// the whole text) from position `start` (0 counts as 1), descending when
// asked.
inline KeyOrder OrderOf(std::int16_t direction, std::int16_t start, std::int16_t key_length) {
  const auto start_position = static_cast<std::uint16_t>(start);
  return {direction == store_sort::kDescending,
          start_position == 0 ? std::size_t{0} : std::size_t{start_position} - 1,
          static_cast<std::uint16_t>(key_length)};
}

// Whether the order is the run's own (ascending, from the first character,
// whole texts), which compares the heads of a table beside the slots.
inline bool TakesHeads(std::int16_t direction, std::int16_t start, std::int16_t key_length) {
  const KeyOrder order = OrderOf(direction, start, key_length);
  return !order.descending && order.start == 0 && order.key_length == 0;
}

// The bytes a table of heads takes for slots 0 to `last`.
inline std::size_t HeadTableBytes(std::uint32_t last) {
  return kHeadBytes * (std::size_t{last} + 1);
}

// Sorts slots 1 to `last` in StoreSort's order; gives the comparisons made.
// The run's order (TakesHeads) goes over the slots and their heads in
// `heads` (HeadTableBytes(last) bytes). Without that room it is a key of
// the whole text from the first character like any other, which makes the
// same comparisons and moves. `stop` ends the sort early (stop.stopped()),
// the slots then holding their texts in an order of the sort's own.
template <typename Slots>
std::uint64_t Sort(const Slots& slots, std::uint32_t last, std::int16_t direction,
                   std::int16_t start, std::int16_t key_length, BoundStack& bound,
                   std::uint8_t* heads, StopCheck& stop) {
  if (heads != nullptr && TakesHeads(direction, start, key_length)) {
    const HeadedSlots<Slots> headed(slots, heads, last, stop);
    if (stop.stopped()) return 0;
    return SortRange(headed, WholeTextOrder{}, last, bound, stop);
  }
  return SortRange(slots, OrderOf(direction, start, key_length), last, bound, stop);
}

}  // namespace twinscan::slot_sort

#endif  // TWINSCAN_STORE_SLOT_SORT_H_
