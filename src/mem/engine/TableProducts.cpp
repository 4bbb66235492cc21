// Products of a direct-summation table with vectors (see TableProducts.h).

#include "mem/engine/TableProducts.h"

#include <cstddef>

#include "base/Avx2Clones.h"

namespace {

// Row i of a table whose rows lie ld values apart.
inline const double* Row(const double* table, long ld, int i) { return table + static_cast<std::ptrdiff_t>(i) * ld; }

// Rows i to i + 3, which a pass takes together.
struct FourRows {
  const double* t0;
  const double* t1;
  const double* t2;
  const double* t3;
};
inline FourRows RowsFrom(const double* table, long ld, int i) {
  const double* t0 = Row(table, ld, i);
  return {t0, t0 + ld, t0 + 2 * ld, t0 + 3 * ld};
}

}  // namespace

KORVANE_AVX2_CLONES void AddWeightedRows(const double* table, long ld, int rows, int count, const double* weights,
                                          double* sums) {
  // Four rows a pass: the sums are read and written once per four rows
  // instead of once per row. Each sum adds the four terms in row order.
  int i = 0;
  for (; i + 4 <= rows; i += 4) {
    const FourRows f = RowsFrom(table, ld, i);
    const double* t0 = f.t0;
    const double* t1 = f.t1;
    const double* t2 = f.t2;
    const double* t3 = f.t3;
    const double w0 = weights[i], w1 = weights[i + 1], w2 = weights[i + 2], w3 = weights[i + 3];
#pragma omp simd
    for (int r = 0; r < count; ++r) sums[r] += w0 * t0[r] + w1 * t1[r] + w2 * t2[r] + w3 * t3[r];
  }
  for (; i < rows; ++i) {
    const double* t = Row(table, ld, i);
    const double w = weights[i];
#pragma omp simd
    for (int r = 0; r < count; ++r) sums[r] += w * t[r];
  }
}

namespace {

constexpr int kLanes = 4;

// Adds t[r] v[r] into lane r mod 4 of acc: sums in an order that the
// vector width of the machine does not change.
inline void AddToLanes(const double* t, const double* v, int r, double* acc) {
#pragma omp simd
  for (int k = 0; k < kLanes; ++k) acc[k] += t[r + k] * v[r + k];
}

// The lanes' total, (lane 0 + lane 1) + (lane 2 + lane 3), and the terms
// from `from` to count.
inline double LaneTotal(const double* acc, const double* t, const double* v, int from, int count) {
  double tail = 0.0;
  for (int r = from; r < count; ++r) tail += t[r] * v[r];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + tail;
}

}  // namespace

KORVANE_AVX2_CLONES void AddRowDots(const double* table, long ld, int rows, int count, const double* v, double* out) {
  const int whole = count - count % kLanes;
  // Four rows a pass share the loads of v; each row keeps its own lanes.
  int i = 0;
  for (; i + 4 <= rows; i += 4) {
    const FourRows f = RowsFrom(table, ld, i);
    double a0[kLanes] = {}, a1[kLanes] = {}, a2[kLanes] = {}, a3[kLanes] = {};
    for (int r = 0; r < whole; r += kLanes) {
      AddToLanes(f.t0, v, r, a0);
      AddToLanes(f.t1, v, r, a1);
      AddToLanes(f.t2, v, r, a2);
      AddToLanes(f.t3, v, r, a3);
    }
    out[i] += LaneTotal(a0, f.t0, v, whole, count);
    out[i + 1] += LaneTotal(a1, f.t1, v, whole, count);
    out[i + 2] += LaneTotal(a2, f.t2, v, whole, count);
    out[i + 3] += LaneTotal(a3, f.t3, v, whole, count);
  }
  for (; i < rows; ++i) {
    const double* t = Row(table, ld, i);
    double a[kLanes] = {};
    for (int r = 0; r < whole; r += kLanes) AddToLanes(t, v, r, a);
    out[i] += LaneTotal(a, t, v, whole, count);
  }
}
