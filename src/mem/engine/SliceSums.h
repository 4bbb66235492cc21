#pragma once
// Sums over the thread slices, formed in one parallel region of the recorded
// thread count and added up in slice order afterwards, so that the totals do
// not depend on the timing of the threads.

#include <vector>

#include "mem/MEMData.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/ThreadData.h"

// Calls work(slice, a, b) for every slice with two private sums that start at
// 0, and adds the slices' sums into a and b.
template <class F>
void SumOverSlices(MEMData& d, double& a, double& b, F work) {
  const std::size_t n = d.threads_.size();
  std::vector<double> pa(n, 0.0), pb(n, 0.0);
  ForEachSlice(d.nthreads_, [&](int t) {
    const std::size_t s = static_cast<std::size_t>(t);
    work(*d.threads_[s], pa[s], pb[s]);
  });
  for (std::size_t s = 0; s < n; ++s) {
    a += pa[s];
    b += pb[s];
  }
}

// The entropies S+ and S- of the densities in the slices' trial vectors into
// entropy_pos_ and entropy_neg_.
inline void StoreTrialEntropies(MEMData& d) {
  double sp = 0.0, sn = 0.0;
  SumOverSlices(d, sp, sn, [](ThreadData& t, double& a, double& b) { t.Calc_Partial_Entropy(a, b); });
  d.entropy_pos_ = sp;
  d.entropy_neg_ = sn;
}
