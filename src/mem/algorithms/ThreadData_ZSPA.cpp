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

// Where the one-channel trial reads dC/drho: the slice's own vector, the
// slice's block of the whole-cell grid, or the grid at each voxel's point.
enum TrialSource { kFromVector, kFromBlock, kFromPlaces };

// out[i] = rho_new[i] = rho[i] exp(c d[i]); returns the weighted sum of
// rho_new. d[i] is dcdr[i] or the grid value of the voxel, which is then also
// kept in dcdr[i]. out may be the grid block itself (one operator): each of
// its elements is read before it is written, by the same thread.
template <int kSource>
inline __attribute__((always_inline)) double TrialFillBody(const double* rho, double* dcdr, const double* grid,
                                                             const int* place, const int* mult, double c,
                                                             double* rho_new, double* out, int n) {
  double s = 0.0;
#pragma omp simd reduction(+ : s)
  for (int i = 0; i < n; ++i) {
    double g;
    if (kSource == kFromVector) {
      g = dcdr[i];
    } else {
      g = kSource == kFromBlock ? grid[i] : grid[place[i]];
      dcdr[i] = g;
    }
    const double r = rho[i] * VectorExp(c * g);
    rho_new[i] = r;
    out[i] = r;
    s += mult[i] * r;
  }
  return s;
}

template <int kSource>
__attribute__((target("avx2,fma"))) double TrialFillAVX2(const double* rho, double* dcdr, const double* grid,
                                                         const int* place, const int* mult, double c,
                                                         double* rho_new, double* out, int n) {
  return TrialFillBody<kSource>(rho, dcdr, grid, place, mult, c, rho_new, out, n);
}

template <int kSource>
double TrialFillBaseline(const double* rho, double* dcdr, const double* grid, const int* place, const int* mult,
                         double c, double* rho_new, double* out, int n) {
  return TrialFillBody<kSource>(rho, dcdr, grid, place, mult, c, rho_new, out, n);
}

template <int kSource>
double TrialFill(const double* rho, double* dcdr, const double* grid, const int* place, const int* mult, double c,
                 double* rho_new, double* out, int n) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2 ? TrialFillAVX2<kSource>(rho, dcdr, grid, place, mult, c, rho_new, out, n)
              : TrialFillBaseline<kSource>(rho, dcdr, grid, place, mult, c, rho_new, out, n);
}

}  // namespace

double ThreadData::ZSPA_TrialFill(double lambda, double* out, bool derivatives_in_grid) {
  const int n = slice_count_;
  if (f000_pos_ == 0.0 || n == 0) return 0.0;
  // The channel moves against dC/drho in the direction of its total's sign.
  const double c = -(f000_pos_ / std::fabs(f000_pos_)) * lambda;
  const double* rho = rho_pos_.Data();
  double* rho_new = rho_pos_new_.Data();
  double* dcdr = dcdr_.Data();
  if (!derivatives_in_grid) return TrialFill<kFromVector>(rho, dcdr, nullptr, nullptr, mult_, c, rho_new, out, n);
  // Voxels on consecutive grid points (one operator) are read as one block.
  if (GridIndex(n - 1) - GridIndex(0) == n - 1)
    return TrialFill<kFromBlock>(rho, dcdr, cell_grid_ + GridIndex(0), nullptr, mult_, c, rho_new, out, n);
  return TrialFill<kFromPlaces>(rho, dcdr, cell_grid_, voxel_place_, mult_, c, rho_new, out, n);
}

void ThreadData::ScaleTrialPositive(double a) {
  if (f000_pos_ == 0.0 || a == 1.0) return;
  double* p = rho_pos_new_.Data();
  for (int i = 0; i < slice_count_; ++i) p[i] *= a;
}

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
