#pragma once
// Runs one piece of work per thread slice in one parallel region of the
// recorded thread count. Slice t normally runs on thread t; should the
// runtime grant a smaller team, the threads share the slices out, so every
// slice is still handled exactly once.
//
// An exception cannot leave a parallel region: the runtime would end the
// process on the spot. A slice whose work throws (memory that is not there)
// is noted, the other slices finish, and the first exception noted is thrown
// again after the region, for the caller to handle like any other.

#include <omp.h>

#include <exception>

template <class F>
void ForEachSlice(int nslices, F&& work) {
  std::exception_ptr failure;
#pragma omp parallel num_threads(nslices)
  {
    const int team = omp_get_num_threads();
    for (int t = omp_get_thread_num(); t < nslices; t += team) {
      try {
        work(t);
      } catch (...) {
#pragma omp critical(korvane_slice_failure)
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}
