#pragma once
// Sums over the thread slices, formed in one parallel region of the recorded
// thread count and added up in slice order afterwards, so that the totals do
// not depend on the timing of the threads (the same input and thread count
// give the same bits in every run).

#include <array>
#include <cstddef>
#include <vector>

#include "mem/MEMData.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/ThreadData.h"

// Runs work(t, sums) on every slice t with a private, zeroed array of K sums
// and returns the slices' sums added up in slice order.
template <std::size_t K, class F>
std::array<double, K> SumSlicesByIndex(MEMData& d, F&& work) {
  std::vector<std::array<double, K>> part(static_cast<std::size_t>(d.nthreads_), std::array<double, K>{});
  ForEachSlice(d.nthreads_, [&](int t) { work(t, part[static_cast<std::size_t>(t)]); });
  std::array<double, K> total{};
  for (const auto& p : part)
    for (std::size_t k = 0; k < K; ++k) total[k] += p[k];
  return total;
}

// The same with work(slice, sums).
template <std::size_t K, class F>
std::array<double, K> SumSlices(MEMData& d, F&& work) {
  return SumSlicesByIndex<K>(d, [&](int t, std::array<double, K>& p) { work(*d.threads_[static_cast<std::size_t>(t)], p); });
}

// Calls work(slice, a, b) for every slice with two private sums that start at
// 0, and adds the slices' sums into a and b.
template <class F>
void SumOverSlices(MEMData& d, double& a, double& b, F work) {
  const std::array<double, 2> s = SumSlices<2>(d, [&](ThreadData& slice, std::array<double, 2>& p) { work(slice, p[0], p[1]); });
  a += s[0];
  b += s[1];
}

// The entropies S+ and S- of the densities in the slices' trial vectors into
// entropy_pos_ and entropy_neg_.
inline void StoreTrialEntropies(MEMData& d) {
  double sp = 0.0, sn = 0.0;
  SumOverSlices(d, sp, sn, [](ThreadData& t, double& a, double& b) { t.Calc_Partial_Entropy(a, b); });
  d.entropy_pos_ = sp;
  d.entropy_neg_ = sn;
}
