// The residual histogram of the completion step.

#include "mem/results/ResidualHistogram.h"

#include <cmath>

#include "base/Assert.h"

namespace {

inline bool Counted(float r) {
  const double v = r;
  return std::isfinite(v) && std::fabs(v) <= kMaxHistogramResidual;
}

// The bin of a residual: the product 10 r is formed in single precision, the
// rounding half in double precision.
inline int BinOf(float r) {
  const float p = 10.0f * r;
  return static_cast<int>(std::floor(static_cast<double>(p) + 0.5));
}

}  // namespace

void BuildResidualHistogram(const float* r, int n, std::vector<int>& hist) {
  double lo_r = 1000.0;
  double hi_r = -1000.0;
  int counted = 0;
  for (int k = 0; k < n; ++k) {
    if (!Counted(r[k])) continue;
    const double v = r[k];
    if (v < lo_r) lo_r = v;
    if (v > hi_r) hi_r = v;
    ++counted;
  }
  if (counted == 0) return;
  const int lo = static_cast<int>(std::floor(10.0 * lo_r + 0.5));
  const int hi = static_cast<int>(std::floor(10.0 * hi_r + 0.5));
  const int bins = hi - lo + 3;
  if (bins <= 0) return;
  hist.assign(2 * static_cast<std::size_t>(bins), 0);
  for (int b = 0; b < bins; ++b) hist[2 * static_cast<std::size_t>(b)] = lo - 1 + b;
  for (int k = 0; k < n; ++k) {
    if (!Counted(r[k])) continue;
    const long idx = static_cast<long>(BinOf(r[k])) - (lo - 1);
    KORVANE_ASSERT(idx >= 0 && idx < bins);
    ++hist[2 * static_cast<std::size_t>(idx) + 1];
  }
}
