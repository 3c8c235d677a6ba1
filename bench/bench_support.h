// What the benchmarks share: the program and its baseline timed in the same
// iteration, so that a noisy machine slows both and the ratio holds.
#ifndef TWINSCAN_BENCH_BENCH_SUPPORT_H_
#define TWINSCAN_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace twinscan::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of each side over the iterations: the time the work takes
// when nothing else gets in its way.
class Comparison {
 public:
  void Program(double seconds) { program_ = std::min(program_, seconds); }
  void Baseline(double seconds) { baseline_ = std::min(baseline_, seconds); }

  // Counters in milliseconds, and the ratio that bench/run.sh tabulates.
  void Report(benchmark::State& state, double target) const {
    state.counters["program_ms"] = program_ * 1e3;
    state.counters["baseline_ms"] = baseline_ * 1e3;
    state.counters["ratio"] = program_ / baseline_;
    state.counters["target"] = target;
  }

 private:
  double program_ = std::numeric_limits<double>::infinity();
  double baseline_ = std::numeric_limits<double>::infinity();
};

}  // namespace twinscan::bench

#endif  // TWINSCAN_BENCH_BENCH_SUPPORT_H_
