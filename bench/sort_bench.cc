// StoreSort on the inputs that trouble a quicksort (texts all identical,
// already sorted, reversed) against random texts of the same length and
// number, each sorted in the same iteration as its random counterpart: in
// the block store at its 13,049 records and in the wide store at 1,000,000.
// And the wide store's growth: a sort of 1,000,000 random texts against
// one of 250,000, set against n log n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "store/block_memory.h"
#include "store/record_store.h"
#include "store/text_store.h"
#include "store/wide_store.h"

namespace twinscan::bench {
namespace {

constexpr std::int16_t kStore = 1;
constexpr std::int32_t kBlockCount = 13049;
// The index area fits below the heap's first 16-byte boundary at 65,520;
// eight whole heap blocks hold 14,560 texts of 33 characters.
constexpr std::uint32_t kBlockSize = 65520 + 8 * 65536;
constexpr std::int32_t kWideCount = 1000000;
// Enough records that both sorts share their ranges out among threads.
constexpr std::int32_t kWideGrowthBase = kWideCount / 4;
constexpr std::size_t kTextLength = 33;

std::vector<std::string> RandomTexts(std::uint32_t seed, std::int32_t count) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ./-";
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  std::vector<std::string> texts(static_cast<std::size_t>(count), std::string(kTextLength, ' '));
  for (std::string& text : texts) {
    for (char& c : text) c = kCharacters[pick(random)];
  }
  return texts;
}

enum class Shape { kIdentical, kSorted, kReversed };

std::vector<std::string> TextsOf(Shape shape, std::int32_t count) {
  std::vector<std::string> texts = RandomTexts(7, count);
  switch (shape) {
    case Shape::kIdentical: std::fill(texts.begin(), texts.end(), texts.front()); break;
    case Shape::kSorted: std::sort(texts.begin(), texts.end()); break;
    case Shape::kReversed: std::sort(texts.begin(), texts.end(), std::greater<>()); break;
  }
  return texts;
}

// One kind of store as the benchmarks set it up for `count` texts.
struct Kind {
  std::unique_ptr<TextStore> (*make)(BlockMemory& memory);
  ECode (*allocate)(TextStore& store, std::int32_t count);
};

const Kind kBlock{[](BlockMemory& memory) -> std::unique_ptr<TextStore> {
                    return std::make_unique<RecordStore>(memory);
                  },
                  [](TextStore& store, std::int32_t count) {
                    return static_cast<RecordStore&>(store).StoreAllocate(
                        kStore, kBlockSize, static_cast<std::int16_t>(count));
                  }};

const Kind kWide{[](BlockMemory& memory) -> std::unique_ptr<TextStore> {
                   return std::make_unique<WideStore>(memory);
                 },
                 [](TextStore& store, std::int32_t count) {
                   return static_cast<WideStore&>(store).StoreAllocate(kStore, count);
                 }};

// A store of `texts.size()` slots holding `texts` at slots 1 to that.
bool Fill(const Kind& kind, TextStore& store, const std::vector<std::string>& texts) {
  const auto count = static_cast<std::int32_t>(texts.size());
  if (kind.allocate(store, count) != 0) return false;
  for (std::int32_t n = 0; n < count; ++n) {
    if (store.StorePut(kStore, n + 1, texts[static_cast<std::size_t>(n)]) != 0) return false;
  }
  return true;
}

// Whether the slots give `texts` in ascending order, each entry of the
// block store still pointing back at its slot.
bool SortedAsExpected(TextStore& store, std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  const auto* block_store = dynamic_cast<const RecordStore*>(&store);
  std::string text(kTextLength, ' ');
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const auto index = static_cast<std::int32_t>(n + 1);
    std::int16_t length = 0;
    if (store.StoreGet(length, kStore, index, text) != 0 || text != texts[n]) return false;
    if (block_store != nullptr &&
        block_store->DebugEntryReference(kStore, static_cast<std::int16_t>(index)) != 5 * index) {
      return false;
    }
  }
  return true;
}

double TimedSort(TextStore& store, std::int32_t count) {
  const auto start = std::chrono::steady_clock::now();
  const ECode code = store.StoreSort(count, kStore, store_sort::kAscending,
                                     store_sort::kFromFirstCharacter, store_sort::kWholeText);
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(code);
  return seconds;
}

void BM_Sort(benchmark::State& state, const Kind& kind, std::int32_t count, Shape shape) {
  const std::vector<std::string> texts = TextsOf(shape, count);
  const std::vector<std::string> random_texts = RandomTexts(11, count);
  HeapBlockMemory memory;
  std::unique_ptr<TextStore> store = kind.make(memory);
  std::unique_ptr<TextStore> random_store = kind.make(memory);
  Comparison comparison;
  bool checked = false;
  for (auto _ : state) {
    if (!Fill(kind, *store, texts) || !Fill(kind, *random_store, random_texts)) {
      state.SkipWithError("the texts do not fit the store");
      return;
    }
    const double seconds = TimedSort(*store, count);
    comparison.Program(seconds);
    comparison.Baseline(TimedSort(*random_store, count));
    state.SetIterationTime(seconds);
    if (!checked) {
      if (!SortedAsExpected(*store, texts) || !SortedAsExpected(*random_store, random_texts)) {
        state.SkipWithError("the sort left the slots out of order");
        return;
      }
      checked = true;
    }
  }
  comparison.Report(state, 5.0);
}

void BM_StoreSort(benchmark::State& state, Shape shape) {
  BM_Sort(state, kBlock, kBlockCount, shape);
}

void BM_WideStoreSort(benchmark::State& state, Shape shape) {
  BM_Sort(state, kWide, kWideCount, shape);
}

// 1,000,000 random texts against 250,000: the growth of the sort's time,
// divided by that of n log n, which is 1 where the sort grows as n log n.
// The run's order in the wide store is a radix sort, which compares texts
// only where their heads agree (for random texts hardly ever), so its
// comparisons, beside the ratio, no longer measure its work.
void BM_WideStoreSortGrowth(benchmark::State& state) {
  const std::vector<std::string> texts = RandomTexts(13, kWideCount);
  const std::vector<std::string> base_texts = RandomTexts(17, kWideGrowthBase);
  HeapBlockMemory memory;
  WideStore store(memory);
  WideStore base_store(memory);
  Comparison times;
  for (auto _ : state) {
    if (!Fill(kWide, store, texts) || !Fill(kWide, base_store, base_texts)) {
      state.SkipWithError("the texts do not fit the store");
      return;
    }
    const double seconds = TimedSort(store, kWideCount);
    times.Program(seconds);
    times.Baseline(TimedSort(base_store, kWideGrowthBase));
    state.SetIterationTime(seconds);
  }
  times.Report(state, 0);
  const auto n_log_n = [](double n) { return n * std::log2(n); };
  const auto comparisons = static_cast<double>(store.DebugSortComparisons());
  const auto base_comparisons = static_cast<double>(base_store.DebugSortComparisons());
  const double expected = n_log_n(kWideCount) / n_log_n(kWideGrowthBase);
  state.counters["program_comparisons"] = comparisons;
  state.counters["baseline_comparisons"] = base_comparisons;
  state.counters["ratio"] = state.counters["ratio"] / expected;
  state.counters["target"] = 1.2;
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
BENCHMARK_CAPTURE(BM_WideStoreSort, identical, Shape::kIdentical)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WideStoreSort, sorted, Shape::kSorted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WideStoreSort, reversed, Shape::kReversed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_WideStoreSortGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace twinscan::bench

BENCHMARK_MAIN();
