// Timing for the benchmarks. Contenders are timed in alternating rounds, so a
// machine busy with other work slows each alike, and each one's median round
// counts: a figure that the next run on the same machine will most likely
// give again, where the best round would flatter the busier contender.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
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

// The middle of the values (the mean of the middle two for an even count).
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds per call of each piece of work: `rounds` alternating rounds of one
// run of `calls` calls each; the median round of each counts.
inline std::vector<double> InterleavedMedianSecondsPerCall(int rounds, int calls,
                                                            const std::vector<std::function<void()>>& works) {
  std::vector<std::vector<double>> seen(works.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < works.size(); ++k) seen[k].push_back(BestSecondsPerCall(1, calls, works[k]));
  std::vector<double> median;
  for (const auto& s : seen) median.push_back(Median(s));
  return median;
}

// "met" or "missed", as every benchmark prints its goals.
inline const char* Verdict(bool met) { return met ? "met" : "missed"; }

// The one line every goal gets: what was measured, its ratio to the peer or
// floor, the goal and whether it was met. `atMost`: the ratio must not
// exceed the goal (else it must reach it).
inline bool PrintGoal(const char* what, double ratio, bool atMost, double goal) {
  const bool met = atMost ? ratio <= goal : ratio >= goal;
  std::printf("GOAL %-52s ratio %6.2f  goal %s %5.2f  %s\n", what, ratio, atMost ? "<=" : ">=", goal, Verdict(met));
  return met;
}

}  // namespace bench
