// Slice kernels of the L-BFGS objective. Under that algorithm the slice's
// current-density vectors hold the variables x = sqrt(|m rho|), so that a
// density keeps its channel's sign whatever the minimiser does:
// rho+ = x^2/m and rho- = -x^2/m.

#include <cmath>

#include "base/Assert.h"
#include "mem/engine/ThreadData.h"

namespace {

// One voxel's share of E = sum m |rho| ln(rho/p) and its entropy derivative
// 1 + ln(rho/p). A density of 0 contributes nothing (0 ln 0 = 0); its
// derivative is not finite, but the gradient multiplies it by x = 0, and the
// limit of x ln(x^2) there is 0, so any finite stand-in gives the exact
// gradient 0. Returns the share m rho ln(rho/p); dlog receives the derivative.
inline double EntropyTerm(double rho, double prior, int m, double& dlog) {
  if (rho == 0.0) {
    dlog = 0.0;
    return 0.0;
  }
  const double l = std::log(rho / prior);
  dlog = 1.0 + l;
  return m * rho * l;
}

}  // namespace

void ThreadData::BFGS_calc_pRho(VectorXD& g, double& e, double& s) {
  if (f000_pos_ == 0.0) return;
  const int n = slice_count_;
  KORVANE_ASSERT(g.Dim() == n && rho_pos_.Dim() == n && rho_pos_new_.Dim() == n);
  const double* x = rho_pos_.Data();
  double* rho = rho_pos_new_.Data();
  double* gd = g.Data();
  double se = 0.0, ss = 0.0;
  for (int i = 0; i < n; ++i) {
    const double mrho = x[i] * x[i];  // m rho: the weighted density sum grows by x^2
    ss += mrho;
    rho[i] = mrho / mult_[i];
    se += EntropyTerm(rho[i], prior_pos_[i], mult_[i], gd[i]);
  }
  e += se;
  s += ss;
}

void ThreadData::BFGS_calc_mRho(VectorXD& g, double& e, double& s) {
  if (f000_neg_ == 0.0) return;
  const int n = slice_count_;
  KORVANE_ASSERT(g.Dim() == n && rho_neg_.Dim() == n && rho_neg_new_.Dim() == n);
  const double* x = rho_neg_.Data();
  double* rho = rho_neg_new_.Data();
  double* gd = g.Data();
  double se = 0.0, ss = 0.0;
  for (int i = 0; i < n; ++i) {
    const double mrho = -(x[i] * x[i]);
    ss += mrho;
    rho[i] = mrho / mult_[i];
    // rho and the prior are both negative: m rho ln(rho/p) is minus the
    // channel's share of E-.
    se -= EntropyTerm(rho[i], prior_neg_[i], mult_[i], gd[i]);
  }
  e += se;
  s += ss;
}

void ThreadData::BFGS_Calc_dCdR(int part, VectorXD& g, double a, double b, double c) {
  const int n = slice_count_;
  const VectorXD& xv = part == 0 ? rho_pos_ : rho_neg_;
  KORVANE_ASSERT(g.Dim() == n && xv.Dim() == n && dcdr_.Dim() == n);
  if (n == 0) return;
  const double* x = xv.Data();
  double* gd = g.Data();
  // The negative channel's densities fall as its variables grow, so the
  // constraint and penalty terms enter with the opposite sign. The factor
  // x/4 is one eighth of d(m rho)/dx = 2x: the gradient is one eighth of the
  // exact one, the scale on which the run's stop tests are set.
  const double sign = part == 0 ? 1.0 : -1.0;
  cblas_daxpy(n, sign * a, dcdr_.Data(), 1, gd, 1);
  const double shift = sign * a * c - b;
  for (int i = 0; i < n; ++i) gd[i] = (gd[i] + shift) * x[i] / 4.0;
}
