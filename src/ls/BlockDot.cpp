// The dot product of two blocks (see BlockDot.h).

#include "ls/BlockDot.h"

// A second version for processors with AVX2, chosen when the program loads
// (not in a ThreadSanitizer build, whose runtime is not ready then). Neither
// target has a fused multiply-add, and both add in the order the code gives,
// so the two give the same bits.
#if defined(__SANITIZE_THREAD__)
#define KORVANE_BLOCK_KERNEL
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_BLOCK_KERNEL
#endif
#endif
#ifndef KORVANE_BLOCK_KERNEL
#define KORVANE_BLOCK_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

KORVANE_BLOCK_KERNEL double BlockDotProduct(const double* a, const double* b, int n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  const int whole = n - n % 4;
  for (int k = 0; k < whole; k += 4) {
#pragma omp simd
    for (int j = 0; j < 4; ++j) s[j] += a[k + j] * b[k + j];
  }
  double tail = 0.0;
  for (int k = whole; k < n; ++k) tail += a[k] * b[k];
  return ((s[0] + s[1]) + (s[2] + s[3])) + tail;
}
