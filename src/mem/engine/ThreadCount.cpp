// The thread count that fits a run's size.

#include "mem/engine/ThreadCount.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

// Estimates a cycle's work in floating point, so large products cannot overflow an integer, and
// converts work into a bounded thread count.
double CycleWork(bool fft, long long nvox, long long nasym, long long nref, int centro) {
  if (fft) return static_cast<double>(nvox);
  return static_cast<double>(nasym) * static_cast<double>(nref) * static_cast<double>(3 - centro);
}

int FittedThreadCount(int available, double work) {
  // The negated comparison also sends a NaN work to one thread.
  if (available <= 1 || !(work > 0.0)) return 1;
  const double fit = std::floor(work / kWorkPerThread);
  // Comparing before the cast keeps huge values out of int; work 40000 gives 2, 10000 gives 0,
  // raised to 1.
  return fit >= available ? available : std::max(1, static_cast<int>(fit));
}

int RuntimeTeamSize() {
  int n = 1;
#pragma omp parallel
  {
#pragma omp atomic write
    // n is shared, so the threads' simultaneous stores must be atomic.
    n = omp_get_num_threads();
  }
  return n;
}
