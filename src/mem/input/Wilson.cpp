// The Wilson-type plot of an "alb" run: the single observed reflections binned
// by 1/d in bins of 0.1 per angstrom from the smallest 1/d; per bin the
// logarithm of the mean amplitude R and the mean of s^2/4 = (sin(theta)/lambda)^2
// P; an ordinary least-squares line P = a R + b through the bins that hold
// reflections.

#include <cfloat>
#include <cmath>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Element.h"
#include "mem/MEMData.h"
#include "mem/input/WilsonLine.h"

namespace {

constexpr double kBinWidth = 0.1;

}  // namespace

bool WilsonLine(const std::vector<double>& r, const std::vector<double>& p, double& a, double& b) {
  const double n = static_cast<double>(r.size());
  double sr = 0.0, sp = 0.0, srr = 0.0, srp = 0.0;
  for (std::size_t j = 0; j < r.size(); ++j) {
    sr += r[j];
    sp += p[j];
    srr += r[j] * r[j];
    srp += r[j] * p[j];
  }
  const double den = n * srr - sr * sr;
  // Fewer than two distinct abscissae give no line.
  if (r.size() < 2 || !(std::fabs(den) > 1e-12 * (n * srr))) return false;
  a = (n * srp - sr * sp) / den;
  b = (sp * srr - sr * srp) / den;
  return std::isfinite(a) && std::isfinite(b);
}

bool MEMData::Wilson(double& a, double& b) {
  Element::GetFormFactor(elements_);

  double lo = FLT_MAX, hi = 0.0;
  for (int i = 0; i < nref1_; ++i) {
    const double s = reflections_[static_cast<std::size_t>(nlead_ + i)]->dstar_;
    if (s < lo) lo = s;
    if (s > hi) hi = s;
  }
  const int nbins = nref1_ > 0 ? static_cast<int>(std::floor((hi - lo) / kBinWidth)) + 1 : 0;
  std::vector<double> sum_f(static_cast<std::size_t>(nbins), 0.0), sum_p(sum_f.size(), 0.0);
  std::vector<int> count(sum_f.size(), 0);
  for (int i = 0; i < nref1_; ++i) {
    const double s = reflections_[static_cast<std::size_t>(nlead_ + i)]->dstar_;
    int j = static_cast<int>(std::floor((s - lo) / kBinWidth));
    if (j >= nbins) j = nbins - 1;  // rounding at the top edge
    sum_f[static_cast<std::size_t>(j)] += std::fabs(fobs_re_[i]);
    sum_p[static_cast<std::size_t>(j)] += 0.25 * s * s;
    ++count[static_cast<std::size_t>(j)];
  }
  // A bin without reflections (or with only zero amplitudes, whose logarithm
  // does not exist) is no point of the plot.
  std::vector<double> r, p;
  for (int j = 0; j < nbins; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    if (count[k] == 0 || !(sum_f[k] > 0.0)) continue;
    r.push_back(std::log(sum_f[k] / count[k]));
    p.push_back(sum_p[k] / count[k]);
  }
  if (WilsonLine(r, p, a, b)) return true;
  IO::Printf("Wilson plot: %zu resolution bin(s) with reflections, too few for a line; no scale and Biso.\n",
              r.size());
  return false;
}
