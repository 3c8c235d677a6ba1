// StoreSort on the inputs that trouble a quicksort (texts all identical,
// already sorted, reversed) against random texts of the same length and
// number, each sorted in the same iteration as its random counterpart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan::bench {
namespace {

constexpr std::int16_t kStore = 1;
constexpr std::int16_t kCount = 13049;
// The index area fits below the heap's first 16-byte boundary at 65,520;
// eight whole heap blocks hold 14,560 texts of 33 characters.
constexpr std::uint32_t kSize = 65520 + 8 * 65536;
constexpr std::size_t kTextLength = 33;

std::vector<std::string> RandomTexts(std::uint32_t seed) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ./-";
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  std::vector<std::string> texts(kCount, std::string(kTextLength, ' '));
  for (std::string& text : texts) {
    for (char& c : text) c = kCharacters[pick(random)];
  }
  return texts;
}

enum class Shape { kIdentical, kSorted, kReversed };

std::vector<std::string> TextsOf(Shape shape) {
  std::vector<std::string> texts = RandomTexts(7);
  switch (shape) {
    case Shape::kIdentical: std::fill(texts.begin(), texts.end(), texts.front()); break;
    case Shape::kSorted: std::sort(texts.begin(), texts.end()); break;
    case Shape::kReversed: std::sort(texts.begin(), texts.end(), std::greater<>()); break;
  }
  return texts;
}

// A store of kCount slots holding `texts` at slots 1 to kCount.
bool Fill(RecordStore& store, const std::vector<std::string>& texts) {
  if (store.StoreAllocate(kStore, kSize, kCount) != 0) return false;
  for (std::size_t n = 0; n < texts.size(); ++n) {
    if (store.StorePut(kStore, static_cast<std::int16_t>(n + 1), texts[n]) != 0) return false;
  }
  return true;
}

// Whether the slots give `texts` in ascending order, each entry still
// pointing back at its slot.
bool SortedAsExpected(RecordStore& store, std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const auto index = static_cast<std::int16_t>(n + 1);
    std::string text(kTextLength, ' ');
    std::int16_t length = 0;
    if (store.StoreGet(length, kStore, index, text) != 0 || text != texts[n]) return false;
    if (store.DebugEntryReference(kStore, index) != 5 * index) return false;
  }
  return true;
}

double TimedSort(RecordStore& store) {
  const auto start = std::chrono::steady_clock::now();
  const ECode code = store.StoreSort(kCount, kStore, store_sort::kAscending,
                                     store_sort::kFromFirstCharacter, store_sort::kWholeText);
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(code);
  return seconds;
}

void BM_StoreSort(benchmark::State& state, Shape shape) {
  const std::vector<std::string> texts = TextsOf(shape);
  const std::vector<std::string> random_texts = RandomTexts(11);
  HeapBlockMemory memory;
  RecordStore store(memory);
  RecordStore random_store(memory);
  Comparison comparison;
  bool checked = false;
  for (auto _ : state) {
    if (!Fill(store, texts) || !Fill(random_store, random_texts)) {
      state.SkipWithError("the texts do not fit the store");
      return;
    }
    const double seconds = TimedSort(store);
    comparison.Program(seconds);
    comparison.Baseline(TimedSort(random_store));
    state.SetIterationTime(seconds);
    if (!checked) {
      if (!SortedAsExpected(store, texts) || !SortedAsExpected(random_store, random_texts)) {
        state.SkipWithError("the sort left the slots out of order");
        return;
      }
      checked = true;
    }
  }
  comparison.Report(state, 5.0);
}

BENCHMARK_CAPTURE(BM_StoreSort, identical, Shape::kIdentical)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSort, sorted, Shape::kSorted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSort, reversed, Shape::kReversed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace twinscan::bench

BENCHMARK_MAIN();
