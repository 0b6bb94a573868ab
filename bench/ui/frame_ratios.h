#pragma once

// What the frame benchmarks share: each figure is the fastest of five runs
// (the machine may be shared), in milliseconds, and the results print as
// frames per second beside one full-frame copy measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/run_times.h"
#include "engine/raster/image.h"

namespace kestrel_bench {

inline double Fastest(const std::vector<double>& samples) {
  return *std::min_element(samples.begin(), samples.end());
}

#define FRAME_BENCHMARK(name)         \
  BENCHMARK(name)                     \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->MinTime(0.3)                  \
      ->Repetitions(5)                \
      ->DisplayAggregatesOnly(true)   \
      ->ComputeStatistics("min", kestrel_bench::Fastest)

// One copy of a whole frame per iteration: the floor any renderer pays to
// hand a frame on.
inline void CopyFrames(benchmark::State& state, int width, int height) {
  const engine::Image source(width, height, {20, 20, 30, 255});
  engine::Image frame(width, height);
  for (auto _ : state) {
    std::copy(source.Pixels().begin(), source.Pixels().end(), frame.Pixels().begin());
    benchmark::DoNotOptimize(frame.Bytes().data());
    benchmark::ClobberMemory();
  }
}

// The run's times, with the frame summary line.
class FastestReporter : public RunTimes {
 public:
  // One line: the time of `name`, how many a second, and its ratio to `floor`.
  void PrintAgainst(const std::string& floor, const std::string& name, const std::string& what) const {
    const auto measured = seconds.find(name);
    const auto copy = seconds.find(floor);
    if (measured == seconds.end() || copy == seconds.end()) {
      std::printf("%s: not measured\n", what.c_str());
      return;
    }
    std::printf("%-52s %8.2f ms  %6.0f per second  %6.1fx a frame copy\n", what.c_str(), measured->second * 1e3,
                1.0 / measured->second, measured->second / copy->second);
  }
};

}  // namespace kestrel_bench
