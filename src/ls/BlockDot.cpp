// The dot product of two blocks (see BlockDot.h).

#include "ls/BlockDot.h"

#include "base/Avx2Clones.h"

KORVANE_AVX2_CLONES double BlockDotProduct(const double* a, const double* b, int n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  // With n = 10, whole is 8, so elements 8 and 9 go to tail.
  const int whole = n - n % 4;
  for (int k = 0; k < whole; k += 4) {
#pragma omp simd
    for (int j = 0; j < 4; ++j) s[j] += a[k + j] * b[k + j];
  }
  double tail = 0.0;
  for (int k = whole; k < n; ++k) tail += a[k] * b[k];
  // An empty block skips both loops and gives 0.0.
  return ((s[0] + s[1]) + (s[2] + s[3])) + tail;
}
