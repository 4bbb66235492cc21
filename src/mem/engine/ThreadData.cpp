// The thread slice: construction, filling, the direct-summation tables and
// the derivative-spreading terms of the FFT way.

#include "mem/engine/ThreadData.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/AlignedArray.h"
#include "base/Assert.h"
#include "base/StructureFactor.h"

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;
using Complex = std::complex<double>;

inline int Rot(const int* op, int row, int col) { return op[col * 4 + row]; }
inline int Trans(const int* op, int row) { return op[12 + row]; }

inline int Wrap(long long v, int n) {
  long long r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

// True when operator b has the rotation of a and a translation that differs
// from a's by shift (grid steps, modulo the grid).
bool SameBlockOp(const int* a, const int* b, const int* shift, const int* grid) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (Rot(a, r, c) != Rot(b, r, c)) return false;
  for (int r = 0; r < 3; ++r)
    if (Wrap(static_cast<long long>(Trans(b, r)) - Trans(a, r) - shift[r], grid[r]) != 0) return false;
  return true;
}

// True when the list is a primitive block of nsym / centring operators
// followed by its copies shifted by one pure translation per block, as the
// cell's operator lists are built.
bool IsCentredList(const int* ops, int nsym, int centring, const int* grid) {
  if (centring <= 1 || nsym % centring != 0) return false;
  const int p = nsym / centring;
  for (int b = 1; b < centring; ++b) {
    int shift[3];
    for (int r = 0; r < 3; ++r) shift[r] = Trans(ops + 16 * b * p, r) - Trans(ops, r);
    for (int j = 0; j < p; ++j)
      if (!SameBlockOp(ops + 16 * j, ops + 16 * (b * p + j), shift, grid)) return false;
  }
  return true;
}

// True when every operator 2k + 1 below p is operator 2k combined with the
// inversion through the origin.
bool IsPairedWithInversion(const int* ops, int p, const int* grid) {
  if (p % 2 != 0) return false;
  for (int j = 0; j < p; j += 2) {
    const int* a = ops + 16 * j;
    const int* b = ops + 16 * (j + 1);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (Rot(a, r, c) != -Rot(b, r, c)) return false;
    for (int r = 0; r < 3; ++r)
      if (Wrap(static_cast<long long>(Trans(a, r)) + Trans(b, r), grid[r]) != 0) return false;
  }
  return true;
}

// exp(2 pi i h x / n) for h from -hmax to hmax, x a reduced grid coordinate:
// out[h + hmax], read from the table of the n roots of unity.
void AxisPhases(const Complex* roots, int n, int x, int hmax, Complex* out) {
  for (int h = -hmax; h <= hmax; ++h) out[h + hmax] = roots[Wrap(static_cast<long long>(h) * x, n)];
}

}  // namespace

ThreadData::ThreadData(int nref12, int count, int start)
    : slice_count_(count), slice_start_(start), nref12_(nref12) {
  KORVANE_ASSERT(count >= 0 && start >= 0 && nref12 >= 0);
}

ThreadData::~ThreadData() {
  FreeAligned(mult_);
  FreeAligned(prior_pos_);
  FreeAligned(prior_neg_);
  FreeAligned(voxel_place_);
  FreeAligned(partial_a_);
  FreeAligned(partial_b_);
  FreeAligned(cos_table_);
  FreeAligned(sin_table_);
}

void ThreadData::Create(const SliceSetup& setup) {
  const int dim = setup.dim;
  int* grid = setup.grid;
  const double qpos = setup.qpos, qneg = setup.qneg;
  int* xyz = setup.xyz;
  int* mult = setup.mult;
  double* real = setup.real;
  double** source = setup.source;
  int* map = setup.map;
  ObjVector<StructureFactor>& refl = *setup.refl;
  const int nref = setup.nref;
  int* ops = setup.ops;
  const int nsym = setup.nsym, centring = setup.centring, centro = setup.centro;
  const bool fft = setup.fft;
  KORVANE_ASSERT(dim == 3);
  KORVANE_ASSERT(nref >= nref12_);
  for (int i = 0; i < 3; ++i) grid_[i] = grid[i];
  f000_pos_ = qpos;
  f000_neg_ = qneg;
  nref_ = nref;
  nvox_ = grid_[0] * grid_[1] * grid_[2];

  const int n = slice_count_;
  FreeAligned(voxel_place_);
  FreeAligned(mult_);
  FreeAligned(prior_pos_);
  FreeAligned(prior_neg_);
  mult_ = AlignedArray<int>(n);
  prior_pos_ = AlignedArray<double>(n);
  // A data set without a negative channel (X-ray data) holds no memory for
  // it: every kernel skips a channel whose F000 total is 0. (The Cambridge
  // work vectors are sized when a Cambridge run starts.)
  for (VectorXD* v : {&rho_pos_, &rho_pos_new_, &rho_total_, &dcdr_}) v->Resize(n);
  if (HasNegative()) {
    prior_neg_ = AlignedArray<double>(n);
    rho_neg_.Resize(n);
    rho_neg_new_.Resize(n);
  }

  // Grid elements are int-indexed: nvox_ is an int.
  auto grid_index = [&](int i) {
    const int* x = xyz + 3 * i;
    return x[0] + grid_[0] * (x[1] + grid_[1] * x[2]);
  };
  bool in_order = true;
  for (int i = 0; i < n && in_order; ++i) in_order = grid_index(i) == slice_start_ + i;
  if (!in_order) {
    voxel_place_ = AlignedArray<int>(n);
    for (int i = 0; i < n; ++i) voxel_place_[i] = grid_index(i);
  }
  for (int i = 0; i < n; ++i) mult_[i] = mult[i];

  // Flat start: the multiplicities add up to N, so each channel's weighted
  // sum is its F000 total.
  const double p = qpos / nvox_;
  const double q = qneg / nvox_;
  for (int i = 0; i < n; ++i) {
    rho_pos_[i] = rho_pos_new_[i] = prior_pos_[i] = p;
    rho_total_[i] = p + q;
  }
  if (HasNegative())
    for (int i = 0; i < n; ++i) rho_neg_[i] = rho_neg_new_[i] = prior_neg_[i] = q;

  use_fft_ = fft;
  if (fft) {
    cell_grid_ = real;
    // Each slice points the grid entries of its own voxels' orbits at its
    // total densities; together the slices fill the whole gather array
    // (none with one operator).
    double* total = rho_total_.Data();
    for (long long v = 0; source != nullptr && v < nvox_; ++v) {
      int k = map[v] - slice_start_;
      if (k >= 0 && k < n) source[v] = total + k;
    }
  } else {
    MakePhaseTable(refl, ops, nsym, centring, centro);
  }
}

void ThreadData::MakePhaseTable(ObjVector<StructureFactor>& refl, int* ops, int nsym, int centring, int centro) {
  KORVANE_ASSERT(nsym >= 1 && static_cast<std::size_t>(nref_) <= refl.size());
  const int n = slice_count_;
  const int nref = nref_;
  const bool acentric = centro != 2;
  FreeAligned(cos_table_);
  FreeAligned(sin_table_);
  FreeAligned(partial_a_);
  FreeAligned(partial_b_);
  cos_table_ = AlignedArray<double>(static_cast<long long>(n) * nref);
  partial_a_ = AlignedArray<double>(nref);
  if (acentric) {
    sin_table_ = AlignedArray<double>(static_cast<long long>(n) * nref);
    partial_b_ = AlignedArray<double>(nref);
  }
  for (long long e = 0; e < static_cast<long long>(n) * nref; ++e) {
    cos_table_[e] = 0.0;
    if (acentric) sin_table_[e] = 0.0;
  }
  for (int r = 0; r < nref; ++r) {
    partial_a_[r] = 0.0;
    if (acentric) partial_b_[r] = 0.0;
  }
  if (n == 0 || nref == 0) return;

  // The sum over the orbit is the sum over the primitive operators times
  // the centring sum, which is the number of centring translations for an
  // allowed reflection and 0 for a reflection that the lattice forbids.
  // Lists that are not one primitive block followed by its centred copies
  // are summed over every operator.
  if (!IsCentredList(ops, nsym, centring, grid_)) centring = 1;
  const int p = nsym / centring;
  std::vector<int> hkl(3 * static_cast<std::size_t>(nref));
  int hmax[3] = {0, 0, 0};
  std::vector<double> lattice(nref, 1.0);
  for (int r = 0; r < nref; ++r) {
    const int* h = refl[r]->hkl_[0];
    for (int c = 0; c < 3; ++c) {
      hkl[3 * r + c] = h[c];
      hmax[c] = std::max(hmax[c], std::abs(h[c]));
    }
    double sum = 0.0;
    for (int b = 0; b < centring; ++b) {
      const int* op = ops + 16 * b * p;
      double turns = 0.0;
      for (int c = 0; c < 3; ++c)
        turns += static_cast<double>(h[c]) * Wrap(static_cast<long long>(Trans(op, c)) - Trans(ops, c), grid_[c]) / grid_[c];
      sum += std::cos(kTwoPi * turns);
    }
    lattice[r] = std::floor(sum + 0.5) / centring;
  }

  // In a centrosymmetric group each operator and its inversion mate give the
  // same cosine; when the list pairs them, every second one is enough.
  int stride = 1;
  double factor = static_cast<double>(centring) / nsym;
  if (!acentric && IsPairedWithInversion(ops, p, grid_)) {
    stride = 2;
    factor *= 2.0;
  }

  std::vector<Complex> roots[3];
  for (int c = 0; c < 3; ++c) {
    roots[c].resize(grid_[c]);
    for (int x = 0; x < grid_[c]; ++x) roots[c][x] = std::polar(1.0, kTwoPi * x / grid_[c]);
  }
  std::vector<Complex> ex(2 * hmax[0] + 1), ey(2 * hmax[1] + 1), ez(2 * hmax[2] + 1);
  std::vector<Complex> sum(nref);
  for (int i = 0; i < n; ++i) {
    std::fill(sum.begin(), sum.end(), Complex(0.0, 0.0));
    int x[3];
    Coordinates(i, x);
    for (int j = 0; j < p; j += stride) {
      const int* op = ops + 16 * j;
      int xr[3];
      for (int c = 0; c < 3; ++c)
        xr[c] = Wrap(static_cast<long long>(Rot(op, c, 0)) * x[0] + static_cast<long long>(Rot(op, c, 1)) * x[1] +
                         static_cast<long long>(Rot(op, c, 2)) * x[2] + Trans(op, c),
                     grid_[c]);
      AxisPhases(roots[0].data(), grid_[0], xr[0], hmax[0], ex.data());
      AxisPhases(roots[1].data(), grid_[1], xr[1], hmax[1], ey.data());
      AxisPhases(roots[2].data(), grid_[2], xr[2], hmax[2], ez.data());
      for (int r = 0; r < nref; ++r) {
        const int* h = &hkl[3 * r];
        sum[r] += ex[h[0] + hmax[0]] * ey[h[1] + hmax[1]] * ez[h[2] + hmax[2]];
      }
    }
    const double w = factor * mult_[i];
    double* crow = cos_table_ + static_cast<long long>(i) * nref;
    for (int r = 0; r < nref; ++r) crow[r] = w * lattice[r] * sum[r].real();
    if (acentric) {
      double* srow = sin_table_ + static_cast<long long>(i) * nref;
      for (int r = 0; r < nref; ++r) srow[r] = w * lattice[r] * sum[r].imag();
    }
  }
}

std::vector<ThreadData::SpreadTerm> ThreadData::SpreadList(ObjVector<StructureFactor>& refl, int nentries,
                                                             const int* ops, int nsym, const int* grid) {
  KORVANE_ASSERT(nsym >= 1 && nentries >= 0 && nentries < (1 << 29) && static_cast<std::size_t>(nentries) <= refl.size());
  const int nx = grid[0], ny = grid[1], nz = grid[2];
  const long long half = nx / 2 + 1;
  // Element of the frequency k, taken modulo the grid (on the grid, k and
  // k + N are the same frequency); its first index a must be stored.
  auto index = [&](const int* k) {
    const int a = Wrap(k[0], nx);
    KORVANE_ASSERT(2LL * a <= nx);
    return a + half * (Wrap(k[1], ny) + static_cast<long long>(ny) * Wrap(k[2], nz));
  };
  std::vector<SpreadTerm> mine, all;
  auto keep = [&](long long idx, int entry, bool conjugate, Complex s) {
    mine.push_back({static_cast<int>(idx), 4 * entry + (conjugate ? 1 : 0), s.real(), s.imag()});
  };
  std::vector<int> freq;
  std::vector<Complex> weight;
  for (int r = 0; r < nentries; ++r) {
    const int* h = refl[r]->hkl_[0];
    // The symmetrised gradient of A and B of h: over all operators (R, t),
    // exp(2 pi i h.t) / nsym at the frequency R^T h, merged per frequency.
    freq.clear();
    weight.clear();
    mine.clear();
    for (int j = 0; j < nsym; ++j) {
      const int* op = ops + 16 * j;
      int k[3];
      double turns = 0.0;
      for (int c = 0; c < 3; ++c) {
        k[c] = Rot(op, 0, c) * h[0] + Rot(op, 1, c) * h[1] + Rot(op, 2, c) * h[2];
        turns += static_cast<double>(h[c]) * Trans(op, c) / grid[c];
      }
      Complex s = std::polar(1.0 / nsym, kTwoPi * (turns - std::floor(turns)));
      std::size_t m = 0;
      while (m < weight.size() && !(freq[3 * m] == k[0] && freq[3 * m + 1] == k[1] && freq[3 * m + 2] == k[2])) ++m;
      if (m == weight.size()) {
        freq.insert(freq.end(), k, k + 3);
        weight.push_back(s);
      } else {
        weight[m] += s;
      }
    }
    // dC/drho(x) = sum over frequencies k of Re[(dR - i dI) S_k exp(2 pi i k.x)];
    // the real part is c/2 at k and conj(c)/2 = conj(S_k)/2 (dR + i dI) at -k,
    // and the half-complex array stores one of the two (both on the planes of
    // first index 0 and, for even Nx, Nx/2, which it holds whole).
    for (std::size_t m = 0; m < weight.size(); ++m) {
      Complex s = weight[m];
      if (std::abs(s) < 1e-12) continue;  // the orbit cancels at this frequency
      const int* k = &freq[3 * m];
      const int neg[3] = {-k[0], -k[1], -k[2]};
      const Complex a = 0.5 * s;
      // An image beyond the grid's range (a hexagonal equivalent of a
      // reflection near the limit) is its alias within it: exact on the grid.
      const int first = Wrap(k[0], nx);
      if (first == 0 || 2 * first == nx) {
        // Planes that the half-complex array holds whole: both halves.
        keep(index(k), r, false, a);
        keep(index(neg), r, true, std::conj(a));
      } else if (2 * first < nx) {
        keep(index(k), r, false, a);
      } else {
        keep(index(neg), r, true, std::conj(a));
      }
    }
    // A frequency reached both directly and as the conjugate of its negative
    // with the same factor (every frequency of a group with the inversion at
    // the origin) takes one term, which B's derivative does not enter.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const SpreadTerm& x, const SpreadTerm& y) { return x.index < y.index; });
    for (std::size_t m = 0; m < mine.size(); ++m) {
      SpreadTerm t = mine[m];
      if (m + 1 < mine.size()) {
        const SpreadTerm& u = mine[m + 1];
        const double size = std::max(std::hypot(t.sr, t.si), std::hypot(u.sr, u.si));
        if (u.index == t.index && (t.code & 3) != (u.code & 3) &&
            std::hypot(t.sr - u.sr, t.si - u.si) <= 1e-13 * size) {
          t = {t.index, (t.code & ~3) | 2, t.sr + u.sr, t.si + u.si};
          ++m;
        }
      }
      all.push_back(t);
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const SpreadTerm& x, const SpreadTerm& y) { return x.index < y.index; });
  return all;
}

void ThreadData::TakeSpreadRange(const std::vector<SpreadTerm>& list, int thread, int nthreads) {
  KORVANE_ASSERT(thread >= 0 && thread < nthreads);
  // The complex-to-real input is cut into equal ranges, one per slice, on
  // cache-line bounds (four complex values); each slice clears its range and
  // adds the terms that fall in it, so one parallel region without a barrier
  // prepares the whole input, and every element receives its terms in list
  // order from one thread.
  const long long ncomplex = static_cast<long long>(grid_[0] / 2 + 1) * grid_[1] * grid_[2];
  auto bound = [&](int t) {
    if (t >= nthreads) return ncomplex;
    return std::min(ncomplex, (ncomplex * t / nthreads) / 4 * 4);
  };
  clear_begin_ = bound(thread);
  clear_end_ = bound(thread + 1);
  auto before = [](const SpreadTerm& x, long long v) { return x.index < v; };
  const auto lo = std::lower_bound(list.begin(), list.end(), clear_begin_, before);
  const auto hi = std::lower_bound(list.begin(), list.end(), clear_end_, before);
  spread_.assign(lo, hi);
}

namespace {

// sum of m rho ln(rho / prior); a voxel of density 0 adds 0 (0 ln 0 = 0).
double RhoLnRho(const double* rho, const double* prior, const int* mult, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    if (rho[i] == 0.0) continue;
    s += mult[i] * rho[i] * std::log(rho[i] / prior[i]);
  }
  return s;
}

inline double Sign(double q) { return q / std::fabs(q); }

}  // namespace

// The slice's entropy and the exchange of current and trial densities, which
// every algorithm uses. A channel whose F000 total is exactly 0 is not
// touched.
void ThreadData::Calc_Partial_Entropy(double& spos, double& sneg) {
  const int n = slice_count_;
  // S = sign(q) (-sum m rho ln(rho/prior)): for the negative channel, whose
  // densities and priors are both negative, the entropy of the magnitudes.
  if (f000_pos_ != 0.0) spos += Sign(f000_pos_) * -RhoLnRho(rho_pos_new_.Data(), prior_pos_, mult_, n);
  if (f000_neg_ != 0.0) sneg += Sign(f000_neg_) * -RhoLnRho(rho_neg_new_.Data(), prior_neg_, mult_, n);
}

void ThreadData::SwapRho() {
  if (f000_pos_ != 0.0) rho_pos_.Swap(rho_pos_new_);
  if (f000_neg_ != 0.0) rho_neg_.Swap(rho_neg_new_);
}

void ThreadData::CopyRho() {
  if (f000_pos_ != 0.0) rho_pos_.Init(rho_pos_new_.Data(), rho_pos_new_.Dim());
  if (f000_neg_ != 0.0) rho_neg_.Init(rho_neg_new_.Data(), rho_neg_new_.Dim());
}
