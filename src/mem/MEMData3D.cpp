// Construction and destruction of the three-dimensional MEM data object.

#include "mem/MEMData3D.h"

#include <fftw3.h>

MEMData3D::MEMData3D() { cell_.Initialize(); }

MEMData3D::~MEMData3D() {
  if (use_fft_) {
    if (plan_r2c_ != nullptr) fftw_destroy_plan(plan_r2c_);
    if (plan_c2r_ != nullptr) fftw_destroy_plan(plan_c2r_);
    plan_r2c_ = plan_c2r_ = nullptr;
    fftw_cleanup_threads();
  }
}
