#pragma once
// The histogram of the normalised residuals of the single reflections, as
// consecutive (bin, count) pairs in ascending bin order; bin b holds the
// residuals r with b = floor(10 r + 0.5), so its centre is b / 10.

#include <vector>

// Residuals beyond this magnitude (and those that are not numbers) are left
// out of the counts: they say only that the fit failed, and counting them
// would need one bin per tenth of their range, which for a residual of 1e30
// is more than memory holds (and more bins than an int counts).
constexpr double kMaxHistogramResidual = 1.0e4;

// Fills hist from the n residuals r. The bins run from one below the bin of
// min(1000, smallest counted residual) to one above the bin of
// max(-1000, largest counted residual). When no residual is counted hist is
// left as it was.
void BuildResidualHistogram(const float* r, int n, std::vector<int>& hist);
