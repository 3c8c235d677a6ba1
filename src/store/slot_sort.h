// The one sort of both record stores: a quicksort of the index slots without
// recursion, its bound stack, the heap sort that takes over a range split
// too often, and the comparison of stored texts. A store hands it a view of
// its slots (`Slots`) with two calls:
//
//   Stored Text(std::uint32_t index) const;     // the slot's text in place
//   void Swap(std::uint32_t a, std::uint32_t b) const;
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
// in a few instructions where a call of memcmp takes some twenty.
struct WholeTextOrder {
  // A text is equal to itself, so a slot needs no test for being the other.
  static constexpr bool kSelfEqual = true;

  int operator()(Stored a, Stored b) const {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    const std::size_t common = std::min(a.length, b.length);
    if (common > 8) {
      const int c = std::memcmp(a.data + 8, b.data + 8, common - 8);
      if (c != 0) return c;
    }
    return CompareLengths(a.length, b.length);
  }
};

// Any other order: a's key (the key length from the start position, or a's
// whole text) against b's text from the start position, descending when
// asked. Both are cut at their text's end, so a start or key length past a
// text compares what is there.
struct KeyOrder {
  // A key shorter than its text orders before the text, the slot's own too.
  static constexpr bool kSelfEqual = false;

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
// slot is equal to itself.
template <typename Slots, typename Order>
inline int CompareSlots(const Slots& slots, Order order, std::uint32_t a, std::uint32_t b,
                        Stored text_b, std::uint64_t& comparisons) {
  ++comparisons;
  if constexpr (Order::kSelfEqual) return order(slots.Text(a), text_b);
  return a == b ? 0 : order(slots.Text(a), text_b);
}

// Sorts slots first to end - 1 in place; gives the comparisons made. The
// slots come as a copy of their own, so that the quicksort's stay in
// registers.
template <typename Slots, typename Order>
std::uint64_t HeapSort(Slots slots, Order order, std::uint32_t first, std::uint32_t end) {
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
  for (std::uint32_t root = n / 2; root > 0; --root) sift_down(root - 1, n);
  for (std::uint32_t size = n - 1; size > 0; --size) {
    slots.Swap(first, first + size);
    sift_down(0, size);
  }
  return comparisons;
}

// The sort itself, for one order: `order` says whether a text belongs
// before (negative), with (0) or after another. Sorts slots 1 to `last`,
// which is below 2^31, and gives the comparisons made. A function of its
// own even where the linker could inline it into the run, so that its
// loops keep their registers.
template <typename Slots, typename Order>
[[gnu::noinline]] std::uint64_t SortRange(Slots slots, Order order, std::uint32_t last,
                                          BoundStack& bound) {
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
  for (;;) {
    const std::uint32_t high = bound.end[k];
    if (high - low >= 3 && bound.splits[k] >= depth_limit) {
      comparisons += HeapSort(slots, order, low, high);
    } else if (high - low >= 3) {
      std::uint32_t i = low - 1;
      std::uint32_t j = high;
      const std::uint32_t p = (low - 1 + high) / 2;
      // Neither scan stops at the pivot, so it stays put until they meet.
      const Stored pivot = slots.Text(p);
      for (;;) {
        ++i;
        if (i == j) break;
        if (CompareSlots(slots, order, i, p, pivot, comparisons) <= 0) continue;
        do {
          --j;
        } while (j != i && CompareSlots(slots, order, j, p, pivot, comparisons) >= 0);
        if (j == i) break;
        slots.Swap(i, j);
      }
      if (i > p) --i;
      if (p != j) slots.Swap(p, i);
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

// StoreSort's arguments to an order: the run's call (ascending, from the
// first character, whole texts) gets an order of its own, which the
// compiler can make a few instructions. Gives the comparisons made.
template <typename Slots>
std::uint64_t Sort(const Slots& slots, std::uint32_t last, std::int16_t direction,
                   std::int16_t start, std::int16_t key_length, BoundStack& bound) {
  const auto start_position = static_cast<std::uint16_t>(start);
  const KeyOrder order{direction == store_sort::kDescending,
                       start_position == 0 ? std::size_t{0} : std::size_t{start_position} - 1,
                       static_cast<std::uint16_t>(key_length)};
  return !order.descending && order.start == 0 && order.key_length == 0
             ? SortRange(slots, WholeTextOrder{}, last, bound)
             : SortRange(slots, order, last, bound);
}

}  // namespace twinscan::slot_sort

#endif  // TWINSCAN_STORE_SLOT_SORT_H_
