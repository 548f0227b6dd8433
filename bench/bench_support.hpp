// Small helpers shared by the C++ benchmark drivers: Arrow arrays from
// vectors, and the best time of a few repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <arrow/api.h>

namespace korvane::bench {

// An array built with `Builder` from `values`; aborts on an Arrow error.
template <class Builder, class T>
std::shared_ptr<arrow::Array> build_array(const std::vector<T>& values) {
  Builder builder;
  if (!builder.AppendValues(values).ok()) std::abort();
  std::shared_ptr<arrow::Array> array;
  if (!builder.Finish(&array).ok()) std::abort();
  return array;
}

// The shortest of `repeat` runs of `run` in seconds; `outcome` holds the
// last run's result.
template <class Run, class Outcome>
double best_seconds(const Run& run, int repeat, Outcome& outcome) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    outcome = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace korvane::bench
