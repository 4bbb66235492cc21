#pragma once
// Arrays of n values with 16-byte alignment (the vector kernels load them in
// pairs), released with FreeAligned. Nothing is allocated for n = 0: the
// pointer stays null, which every reader of such an array (loops up to n)
// and FreeAligned accept. A size that does not fit or memory that is not
// there throws std::bad_alloc, after noting the failure (AllocationFailure.h).

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/AllocationFailure.h"
#include "base/Assert.h"

template <class T>
T* AlignedArray(long long n) {
  KORVANE_ASSERT(n >= 0);
  if (n == 0) return nullptr;
  const double bytes = static_cast<double>(n) * sizeof(T);
  if (static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T)) ThrowAllocationFailure(bytes);
  void* p = nullptr;
  if (posix_memalign(&p, 16, static_cast<std::size_t>(n) * sizeof(T)) != 0) ThrowAllocationFailure(bytes);
  return static_cast<T*>(p);
}

// The same, every value zero.
template <class T>
T* AlignedZeros(long long n) {
  T* p = AlignedArray<T>(n);
  for (long long i = 0; i < n; ++i) p[i] = T();
  return p;
}

// Releases an array of AlignedArray and leaves the pointer null.
template <class T>
void FreeAligned(T*& p) {
  std::free(p);
  p = nullptr;
}
