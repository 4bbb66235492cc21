// The Fourier kernels of a thread slice: densities to partial structure
// factors, ln(rho/prior), and the derivatives back onto the voxels.

#include <cmath>
#include <cstring>

#include "base/Assert.h"
#include "mem/engine/TableProducts.h"
#include "mem/engine/ThreadData.h"

void ThreadData::Add_Rho12() {
  const int n = slice_count_;
  double* total = rho_total_.Data();
  const double* pos = rho_pos_new_.Data();
  if (!HasNegative()) {
    for (int i = 0; i < n; ++i) total[i] = pos[i];
    return;
  }
  const double* neg = rho_neg_new_.Data();
  for (int i = 0; i < n; ++i) total[i] = pos[i] + neg[i];
}

void ThreadData::Calc_Partial_Fcalc(int all) {
  const int count = all != 0 ? nref_ : nref12_;
  const int n = slice_count_;
  if (count <= 0) return;
  // partial[r] = sum_i rho_i table[i][r]: the transposed table times the
  // densities, rows of nref_ values per voxel.
  for (int r = 0; r < count; ++r) partial_a_[r] = 0.0;
  if (sin_table_ != nullptr)
    for (int r = 0; r < count; ++r) partial_b_[r] = 0.0;
  if (n == 0) return;
  AddWeightedRows(cos_table_, nref_, n, count, rho_total_.Data(), partial_a_);
  if (sin_table_ != nullptr) AddWeightedRows(sin_table_, nref_, n, count, rho_total_.Data(), partial_b_);
}

void ThreadData::CalcLnRho() {
  const int n = slice_count_;
  for (int i = 0; i < n; ++i) rho_total_[i] = 0.0;
  // Each channel enters with the sign of its entropy derivative.
  if (f000_pos_ != 0.0)
    for (int i = 0; i < n; ++i) rho_total_[i] -= std::log(rho_pos_new_[i] / prior_pos_[i]);
  if (f000_neg_ != 0.0)
    for (int i = 0; i < n; ++i) rho_total_[i] += std::log(rho_neg_new_[i] / prior_neg_[i]);
}

void ThreadData::Calc_dCdR_FFT() {
  const int n = slice_count_;
  if (n == 0) return;
  // Voxels that lie on consecutive grid points (one operator) are one block.
  if (GridIndex(n - 1) - GridIndex(0) == n - 1) {
    std::memcpy(dcdr_.Data(), cell_grid_ + GridIndex(0), sizeof(double) * static_cast<std::size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) dcdr_[i] = cell_grid_[voxel_place_[i]];
}

void ThreadData::Calc_dCdR_DFT(const double* re, const double* im) {
  const int n = slice_count_;
  if (n == 0) return;
  double* d = dcdr_.Data();
  for (int i = 0; i < n; ++i) d[i] = 0.0;
  if (nref12_ > 0) {
    AddRowDots(cos_table_, nref_, n, nref12_, re, d);
    if (sin_table_ != nullptr) AddRowDots(sin_table_, nref_, n, nref12_, im, d);
  }
  // The tables carry the voxel's multiplicity; the derivative is that of one
  // point of the orbit, as the FFT way reads it.
  for (int i = 0; i < n; ++i) d[i] /= mult_[i];
}

void ThreadData::Spread_dCdR(const double* re, const double* im, fftw_complex* in, double scale) const {
  // The transform destroys its input: every element starts again from 0.
  if (clear_end_ > clear_begin_)
    std::memset(in + clear_begin_, 0, sizeof(fftw_complex) * static_cast<std::size_t>(clear_end_ - clear_begin_));
  for (const SpreadTerm& t : spread_) {
    const int entry = t.code >> 2;
    const int mode = t.code & 3;
    const double dr = scale * re[entry];
    const double di = mode == 0 ? scale * im[entry] : (mode == 1 ? -scale * im[entry] : 0.0);
    in[t.index][0] += t.sr * dr + t.si * di;
    in[t.index][1] += t.si * dr - t.sr * di;
  }
}
