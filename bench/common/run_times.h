#pragma once

// What every benchmark's summary needs: the wall time per iteration of each
// benchmark of the run, in seconds, so the ratios against the peer measured
// in the same run can be printed after the table.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrel_bench {

// A console reporter that also keeps, by benchmark function name, the time
// per iteration in seconds: the "min" aggregate where repetitions compute one
// (the fastest of several runs on a shared machine), else the run itself.
class RunTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const double perIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "min") continue;
        seconds[name] = perIteration;
        fromFastest_.insert(name);
      } else if (!fromFastest_.contains(name)) {
        seconds[name] = perIteration;
      }
    }
  }

  // Seconds per iteration of `name`; none when it did not run.
  std::optional<double> Seconds(const std::string& name) const {
    const auto found = seconds.find(name);
    if (found == seconds.end()) return std::nullopt;
    return found->second;
  }
  // `numerator`'s time over `denominator`'s; none unless both ran.
  std::optional<double> Ratio(const std::string& numerator, const std::string& denominator) const {
    const auto top = Seconds(numerator);
    const auto bottom = Seconds(denominator);
    if (!top || !bottom || *bottom <= 0) return std::nullopt;
    return *top / *bottom;
  }

  std::map<std::string, double> seconds;

 private:
  std::set<std::string> fromFastest_;
};

}  // namespace kestrel_bench
