// The Fourier steps: structure factors from the densities, the Fourier
// coefficients of ln(rho/prior), and the constraint derivatives back onto the
// voxels, by one whole-cell FFT or by the slices' direct sums.

#include <fftw3.h>

#include <cstring>

#include "base/Assert.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/ThreadData.h"

namespace {

// Element of the half-complex transform arrays that holds F(h) for the
// reflection h = (h, k, l): F(h) = conj(X(h)) = X(-h), X the real-to-complex
// transform. The stored half has a non-negative first index; the sign s turns
// the imaginary part of the stored element into B.
struct TransformElement {
  long index;
  double sign;
};

// Below this many reflections the structure factors are read from the
// transform on one thread.
constexpr long kParallelReads = 16384;

TransformElement ElementOf(const int* h, const int* grid) {
  const int nx = grid[0], ny = grid[1], nz = grid[2];
  auto wrap = [](long v, int n) { return static_cast<int>(((v % n) + n) % n); };
  const long half = nx / 2 + 1;
  const int a = wrap(h[0], nx);
  if (a > 0 && 2 * a <= nx) return {a + half * (wrap(h[1], ny) + static_cast<long>(ny) * wrap(h[2], nz)), -1.0};
  return {wrap(-h[0], nx) + half * (wrap(-h[1], ny) + static_cast<long>(ny) * wrap(-h[2], nz)), 1.0};
}

}  // namespace

// The whole-cell grid from the asymmetric unit. When every grid point is its
// own voxel (one operator), the voxels are the grid in order and each slice
// copies its block; otherwise every point takes its value through its gather
// pointer.
static void GatherGrid(MEMData& d) {
  if (d.nasym_ == d.nvox_) {
    ForEachSlice(d.nthreads_, [&d](int t) {
      const ThreadData* slice = d.threads_[t];
      if (slice->slice_count_ > 0)
        std::memcpy(d.real_grid_ + slice->slice_start_, slice->rho_total_.Data(),
                    sizeof(double) * static_cast<std::size_t>(slice->slice_count_));
    });
    return;
  }
  double* real = d.real_grid_;
  double* const* place = d.grid_place_;
  const long n = d.nvox_;
#pragma omp parallel for num_threads(d.nthreads_) schedule(static)
  for (long k = 0; k < n; ++k) real[k] = *place[k];
}

void MEMData::CalcFcalc(int all) {
  if (use_fft_) {
    GatherGrid(*this);
    fftw_execute(plan_r2c_);
  } else {
    ForEachSlice(nthreads_, [this, all](int t) {
      threads_[t]->Add_Rho12();
      threads_[t]->Calc_Partial_Fcalc(all);
    });
  }
  CalcFcalc_impl(all);
}

void MEMData3D::CalcFcalc_impl(int all) {
  ++evaluations_;
  const long count = static_cast<long>(nlead_) + nref1_ + nref2_ + (all != 0 ? nref3_ : 0);
  KORVANE_ASSERT(count <= static_cast<long>(reflections_.size()));
  const bool centric = centro_ == 2;
  if (use_fft_) {
    // Reading a few thousand values costs less than waking the threads.
#pragma omp parallel for num_threads(nthreads_) schedule(static) if (count > kParallelReads)
    for (long j = 0; j < count; ++j) {
      StructureFactor* sf = reflections_[j];
      const TransformElement e = ElementOf(sf->hkl_[0], grid_);
      sf->fcalcA_ = fft_out_[e.index][0];
      sf->fcalcB_ = centric ? 0.0 : e.sign * fft_out_[e.index][1];
    }
  } else {
    // Slice after slice for every entry, so the sums do not depend on the
    // thread timing.
    const int nslices = static_cast<int>(threads_.size());
#pragma omp parallel for num_threads(nthreads_) schedule(static)
    for (long j = 0; j < count; ++j) {
      double a = 0.0, b = 0.0;
      for (int t = 0; t < nslices; ++t) {
        const ThreadData* slice = threads_[t];
        a += slice->partial_a_[j];
        if (!centric) b += slice->partial_b_[j];
      }
      StructureFactor* sf = reflections_[j];
      sf->fcalcA_ = a;
      sf->fcalcB_ = b;
    }
  }
}

void MEMData3D::CalcFlnR() {
  ForEachSlice(nthreads_, [this](int t) { threads_[t]->CalcLnRho(); });
  const long n = static_cast<long>(nlead_) + nref1_ + nref2_;
  const bool centric = centro_ == 2;
  if (use_fft_) {
    GatherGrid(*this);
    fftw_execute(plan_r2c_);
    for (long i = 0; i < n; ++i) {
      const TransformElement e = ElementOf(reflections_[i]->hkl_[0], grid_);
      flnr_re_[i] = fft_out_[e.index][0];
      flnr_im_[i] = centric ? 0.0 : e.sign * fft_out_[e.index][1];
    }
  } else {
    ForEachSlice(nthreads_, [this](int t) { threads_[t]->Calc_Partial_Fcalc(0); });
    for (long i = 0; i < n; ++i) flnr_re_[i] = flnr_im_[i] = 0.0;
    for (std::size_t t = 0; t < threads_.size(); ++t) {
      const ThreadData* slice = threads_[t];
      for (long i = 0; i < n; ++i) {
        flnr_re_[i] += slice->partial_a_[i];
        if (!centric) flnr_im_[i] += slice->partial_b_[i];
      }
    }
  }
  // rho_total_ now holds the logarithms; the next density step rebuilds it.
}

// The derivative step clears the complex-to-real input itself (each slice its
// own range, in the region that spreads the terms): the transform destroys
// its input, and a structure-factor step that is not followed by a
// derivative step (a rejected trial) then costs no clearing pass.
void MEMData3D::DFT_Derivatives() {
  if (use_fft_) {
    ForEachSlice(nthreads_, [this](int t) { threads_[t]->Spread_dCdR(deriv_re_, deriv_im_, fft_in_, 1.0); });
    fftw_execute(plan_c2r_);
    ForEachSlice(nthreads_, [this](int t) { threads_[t]->Calc_dCdR_FFT(); });
  } else {
    ForEachSlice(nthreads_, [this](int t) { threads_[t]->Calc_dCdR_DFT(deriv_re_, deriv_im_); });
  }
}

void MEMData3D::Calc_dCdR_QUIB(double x) {
  if (!use_fft_) {
    DFT_Derivatives();
    return;
  }
  ForEachSlice(nthreads_, [this, x](int t) { threads_[t]->Spread_dCdR(deriv_re_, deriv_im_, fft_in_, x); });
  // The F000 multiplier and penalty enter at the zero frequency.
  const double mu_pos = multipliers_.Dim() >= 2 ? multipliers_[1] : 0.0;
  fft_in_[0][0] += -mu_pos - 2.0 * x * penalty_weight_ * (f000_pos_ - sum_rho_pos_);
  fftw_execute(plan_c2r_);
  ForEachSlice(nthreads_, [this](int t) { threads_[t]->Calc_dCdR_FFT(); });
}
