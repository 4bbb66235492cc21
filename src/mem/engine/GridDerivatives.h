#pragma once
// Helpers for the algorithms' one-pass kernels on the FFT way, where a
// kernel reads or writes the whole-cell grid itself instead of a separate
// pass doing it.

#include <fftw3.h>

#include "mem/MEMData.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/ThreadData.h"

// The derivative step without its last pass: dC/drho of the merged
// derivatives stays in the whole-cell grid, and the next kernel that needs
// it reads it from there at the voxels' own points (and keeps it in the
// slices). Until then the grid must not be written.
inline void DerivativesIntoGrid(MEMData& d) {
  ForEachSlice(d.nthreads_, [&d](int t) { d.threads_[t]->Spread_dCdR(d.deriv_re_, d.deriv_im_, d.fft_in_, 1.0); });
  fftw_execute(d.plan_c2r_);
}

// True when every grid point is its own voxel and the structure factors come
// from the transform: a slice's voxels are then a block of the grid, in grid
// order, which a kernel can fill directly.
inline bool FillsGridBlocks(const MEMData& d) { return d.use_fft_ && d.nasym_ == d.nvox_; }

// The structure factors of the first entries (as CalcFcalc(0)) once the
// kernels have filled the grid blocks themselves.
inline void FcalcOfFilledGrid(MEMData& d) {
  fftw_execute(d.plan_r2c_);
  d.CalcFcalc_impl(0);
}
