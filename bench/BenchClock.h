// Timing for the benchmarks: the best of several runs, which is the least
// disturbed measurement on a machine that is doing other work too.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

inline double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// Seconds per call of `work`, best of `repeats` runs of `calls` calls each.
// GDI batches drawing calls: the flush makes each run pay for its own.
inline double BestSecondsPerCall(int repeats, int calls, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) work();
    GdiFlush();
    best = std::min(best, (Now() - t0) / calls);
  }
  return best;
}

// Seconds per call of each piece of work, timed in alternating rounds (one
// run of `calls` calls of each per round), so that a machine busy with other
// work slows every contender alike; the best round of each counts.
inline std::vector<double> InterleavedBestSecondsPerCall(int rounds, int calls,
                                                          const std::vector<std::function<void()>>& works) {
  std::vector<double> best(works.size(), 1e300);
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < works.size(); ++k) best[k] = std::min(best[k], BestSecondsPerCall(1, calls, works[k]));
  return best;
}

// "met" or "missed", as every benchmark prints its goals.
inline const char* Verdict(bool met) { return met ? "met" : "missed"; }

}  // namespace bench
