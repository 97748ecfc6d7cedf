// Timing for the benchmarks: the best of several runs, which is the least
// disturbed measurement on a machine that is doing other work too.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>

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

}  // namespace bench
