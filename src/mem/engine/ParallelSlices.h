#pragma once
// Runs one piece of work per thread slice in one parallel region of the
// recorded thread count. Slice t normally runs on thread t; should the
// runtime grant a smaller team, the threads share the slices out, so every
// slice is still handled exactly once.

#include <omp.h>

template <class F>
void ForEachSlice(int nslices, F&& work) {
#pragma omp parallel num_threads(nslices)
  {
    const int team = omp_get_num_threads();
    for (int t = omp_get_thread_num(); t < nslices; t += team) work(t);
  }
}
