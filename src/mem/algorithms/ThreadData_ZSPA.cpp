// The slice kernels of the ZSPA cycle (trial densities, normalisation).
//
// A channel whose F000 total is exactly 0 is not touched: its sums stay as
// they are and its vectors keep their (flat zero) values.

#include <cmath>

#include "mem/engine/ThreadData.h"
#include "mem/engine/VectorExp.h"
#include "mem/algorithms/ZSPAKernels.h"

namespace {

// rho_new = rho exp(c dcdr); returns the multiplicity-weighted sum of
// rho_new. The body is compiled twice, for the baseline instruction set and
// for AVX2 with FMA, and the processor picks (the exponential dominates the
// cost of a cycle outside the transforms on a large grid).
inline __attribute__((always_inline)) double NextRhoBody(const double* rho, const double* dcdr, const int* mult,
                                                          double c, double* rho_new, int n) {
  double s = 0.0;
#pragma omp simd reduction(+ : s)
  for (int i = 0; i < n; ++i) {
    const double r = rho[i] * VectorExp(c * dcdr[i]);
    rho_new[i] = r;
    s += mult[i] * r;
  }
  return s;
}

__attribute__((target("avx2,fma"))) double NextRhoAVX2(const double* rho, const double* dcdr, const int* mult,
                                                       double c, double* rho_new, int n) {
  return NextRhoBody(rho, dcdr, mult, c, rho_new, n);
}

double NextRhoBaseline(const double* rho, const double* dcdr, const int* mult, double c, double* rho_new, int n) {
  return NextRhoBody(rho, dcdr, mult, c, rho_new, n);
}

double NextRho(const double* rho, const double* dcdr, const int* mult, double c, double* rho_new, int n) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2 ? NextRhoAVX2(rho, dcdr, mult, c, rho_new, n) : NextRhoBaseline(rho, dcdr, mult, c, rho_new, n);
}

}  // namespace

void ThreadData::ZSPA_Calc_Next_Rho1(double lambda, double& spos, double& sneg) {
  spos = 0.0;
  sneg = 0.0;
  // Each channel moves by the share of its F000 magnitude in the total; the
  // negative channel, whose total is negative, moves the opposite way.
  const double e = std::fabs(f000_pos_) + std::fabs(f000_neg_);
  const int n = slice_count_;
  if (f000_pos_ != 0.0)
    spos = NextRho(rho_pos_.Data(), dcdr_.Data(), mult_, -(f000_pos_ / e) * lambda, rho_pos_new_.Data(), n);
  if (f000_neg_ != 0.0)
    sneg = NextRho(rho_neg_.Data(), dcdr_.Data(), mult_, -(f000_neg_ / e) * lambda, rho_neg_new_.Data(), n);
}

void ThreadData::ZSPA_Normalize(double a, double b) { ZSPA_NormalizeInto(*this, a, b, nullptr); }

void ZSPA_NormalizeInto(ThreadData& s, double a, double b, double* grid) {
  const int n = s.slice_count_;
  double* p = s.rho_pos_new_.Data();
  double* t = grid != nullptr ? grid : s.rho_total_.Data();
  // A channel whose F000 total is 0 keeps its values.
  const bool pos = s.f000_pos_ != 0.0;
  if (!s.HasNegative()) {
    // The total is the positive channel alone (adding the absent channel's
    // zeros would change no bit).
    for (int i = 0; i < n; ++i) {
      if (pos) p[i] *= a;
      t[i] = p[i];
    }
    return;
  }
  double* m = s.rho_neg_new_.Data();
  for (int i = 0; i < n; ++i) {
    if (pos) p[i] *= a;
    m[i] *= b;
    t[i] = p[i] + m[i];
  }
}
