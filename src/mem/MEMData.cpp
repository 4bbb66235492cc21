// Construction, destruction and the reflection arrays of the MEM data object.

#include "mem/MEMData.h"

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/AlignedArray.h"
#include "base/Assert.h"
#include "mem/engine/ThreadCount.h"
#include "mem/input/ReflectionColumns.h"

namespace {

void FreeFFT(fftw_complex*& p) {
  if (p != nullptr) fftw_free(p);
  p = nullptr;
}

void CopyInto(double* dst, const std::vector<double>& src) {
  for (std::size_t i = 0; i < src.size(); ++i) dst[i] = src[i];
}

}  // namespace

MEMData::MEMData() {
  std::snprintf(title_, sizeof title_, "%s", "MEM data calculated by Korvane.");
  // Every later parallel region indexes the thread slices by thread number,
  // so the team size of the runtime's default region is recorded here. The
  // runtime may not shrink a team by its own choice (OMP_DYNAMIC): the
  // slices, the order of the sums and so the result files follow the thread
  // count, which must be the one asked for, whatever the machine's load.
  omp_set_dynamic(0);
  nthreads_ = RuntimeTeamSize();
  // Room for the notes of the four result files, taken now: a file that
  // memory, run out, does not let the run write is still listed.
  files_written_.reserve(4);
  files_not_written_.reserve(4);
  written_by_run_.reserve(4);
}

void MEMData::SetThreadCount(int n) {
  nthreads_ = n;
  omp_set_num_threads(n);
}

MEMData::~MEMData() {
  FreeArrays();
  // The two transform arrays may be one (see MakeThreadData).
  if (fft_in_ == fft_out_) fft_in_ = nullptr;
  FreeFFT(fft_out_);
  for (fftw_complex*& p : fft_out_extra_) FreeFFT(p);
  FreeFFT(fft_in_);
  for (fftw_complex*& p : fft_in_extra_) FreeFFT(p);
  if (real_grid_ != nullptr) fftw_free(real_grid_);
  real_grid_ = nullptr;
  delete[] grid_place_;
  grid_place_ = nullptr;
}

void MEMData::FreeArrays() {
  FreeAligned(gobs_);
  FreeAligned(gcalc_);
  FreeAligned(gweight_);
  FreeAligned(fobs_re_);
  FreeAligned(fobs_im_);
  FreeAligned(flnr_re_);
  FreeAligned(flnr_im_);
  FreeAligned(resid_x_);
  FreeAligned(resid_y_);
  FreeAligned(weight_);
  FreeAligned(deriv_re_);
  FreeAligned(deriv_im_);
  FreeAligned(adhoc_weight_);
}

void MEMData::AllocateMemory() {
  KORVANE_ASSERT(nlead_ >= 0 && nref1_ >= 0 && nref2_ >= 0 && ngroups_ >= 0 && nref3_ >= 0);
  FreeArrays();
  const long long observed = static_cast<long long>(nref1_) + nref2_;
  if (ngroups_ >= 1) {
    gobs_ = AlignedArray<double>(ngroups_);
    gcalc_ = AlignedArray<double>(ngroups_);
    gweight_ = AlignedArray<double>(ngroups_);
  }
  fobs_re_ = AlignedArray<double>(nref1_);
  fobs_im_ = AlignedArray<double>(nref1_);
  AllocateListArrays();
  resid_x_ = AlignedArray<double>(observed);
  resid_y_ = AlignedArray<double>(observed);
  weight_ = AlignedArray<double>(observed);
  adhoc_weight_ = AlignedArray<double>(observed);
  group_mult_.resize(static_cast<std::size_t>(ngroups_), 0);
  for (long long i = 0; i < observed; ++i) resid_x_[i] = resid_y_[i] = 0.0;
}

void MEMData::AllocateListArrays() {
  KORVANE_ASSERT(nlead_ >= 0 && nref1_ >= 0 && nref2_ >= 0 && nref3_ >= 0);
  FreeAligned(flnr_re_);
  FreeAligned(flnr_im_);
  FreeAligned(deriv_re_);
  FreeAligned(deriv_im_);
  const long long derived = static_cast<long long>(nlead_) + nref1_ + nref2_;
  const long long all = derived + nref3_;
  flnr_re_ = AlignedArray<double>(all);
  flnr_im_ = AlignedArray<double>(all);
  deriv_re_ = AlignedArray<double>(derived);
  deriv_im_ = AlignedArray<double>(derived);
}

void MEMData::StoreColumns(const ReflectionColumns& c) {
  const std::size_t observed = static_cast<std::size_t>(nref1_) + static_cast<std::size_t>(nref2_);
  KORVANE_ASSERT(c.fobs_re.size() == static_cast<std::size_t>(nref1_));
  KORVANE_ASSERT(c.fobs_im.size() == static_cast<std::size_t>(nref1_));
  KORVANE_ASSERT(c.weight.size() == observed && c.adhoc_weight.size() == observed);
  KORVANE_ASSERT(c.gobs.size() == static_cast<std::size_t>(ngroups_));
  KORVANE_ASSERT(c.gweight.size() == static_cast<std::size_t>(ngroups_));
  AllocateMemory();
  CopyInto(fobs_re_, c.fobs_re);
  CopyInto(fobs_im_, c.fobs_im);
  CopyInto(weight_, c.weight);
  CopyInto(adhoc_weight_, c.adhoc_weight);
  if (ngroups_ >= 1) {
    CopyInto(gobs_, c.gobs);
    CopyInto(gweight_, c.gweight);
  }
}
