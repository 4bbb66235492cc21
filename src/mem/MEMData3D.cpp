// Construction and destruction of the three-dimensional MEM data object, and
// the sequence that builds its working set from the engine's steps and the
// densities-file readers.

#include "mem/MEMData3D.h"

#include <fftw3.h>

#include "mem/ExitPrompt.h"

std::string MEMData3D::MakeThreadData() {
  // A grid that the operators do not map onto itself, or that cannot hold a
  // reflection below its Nyquist limit, would give wrong multiplicities or
  // read outside the transform: stop before the analysis.
  const std::string problem = GridProblem();
  if (!problem.empty()) return problem;
  VoxelMap voxels;
  MapAsymmetricUnit(voxels);
  ChooseTransform();
  // Fewer threads for a small run.
  if (fit_threads_) SetThreadCount(FittedThreads());
  MakeSlices(voxels);
  // A refused file falls back to flat densities once the user has seen why.
  run_.restarted = param_.start_ != 0 && ReadRho2() == 0;
  if (param_.start_ != 0 && !run_.restarted) PromptAndWait("Press Enter key to continue.\n");
  run_.prior_read = param_.prior_ != 0 && ReadPrior2() == 0;
  if (param_.prior_ != 0 && !run_.prior_read) PromptAndWait("Press Enter key to continue.\n");
  const std::string weights = WeighObservations();
  if (!weights.empty()) return weights;
  PrintDataSummary();
  return "";
}

MEMData3D::MEMData3D() { cell_.Initialize(); }

MEMData3D::~MEMData3D() {
  if (use_fft_) {
    if (plan_r2c_ != nullptr) fftw_destroy_plan(plan_r2c_);
    if (plan_c2r_ != nullptr) fftw_destroy_plan(plan_c2r_);
    plan_r2c_ = plan_c2r_ = nullptr;
    fftw_cleanup_threads();
  }
}
