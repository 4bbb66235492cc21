// The steps of the working set of the analysis: the asymmetric unit of the
// voxel grid, the choice between the FFT and direct summation, the transform
// plans and thread slices, the weight factors of the observed reflections and
// the data summary. The root's MakeThreadData runs them in order; a problem
// found here is returned to it as a message.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/AllocationFailure.h"
#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/engine/FFTPlans.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/ThreadCount.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/GridMemory.h"
#include "mem/engine/GridOrbitCount.h"
#include "mem/engine/VoxelGrid.h"

namespace {

// Number of lattice-centring translations from the lattice letter; a cell
// without a tabulated setting reads as 'P' and keeps 1.
int CentringOf(char letter, int setting, int current) {
  switch (letter) {
    case 'A':
    case 'B':
    case 'C':
    case 'I':
      return 2;
    case 'F':
      return 4;
    case 'R':
      return setting == 1 ? 3 : current;
    default:
      return current;
  }
}

}  // namespace

// The weight factors are formed from the data and the conditions (d* to the
// power -x, the multiplicity to a power): one that is not a finite number,
// or a mean that is not positive, would turn every later sum into NaN.
std::string MEMData3D::UnusableWeightsProblem(double mean) const {
  std::string problem;
  const int nobs = nref1_ + nref2_;
  for (int i = 0; i < nobs; ++i) {
    if (std::isfinite(adhoc_weight_[i])) continue;
    const int* h = reflections_[nlead_ + i]->hkl_[0];
    IO::Sprintf(problem, "The weighting (x = %g, multiplicity exponent %g) gives the reflection %d %d %d the weight factor %g.\n",
                param_.weight_x_, param_.mult_exponent_, h[0], h[1], h[2], adhoc_weight_[i]);
    return problem;
  }
  if (!(std::isfinite(mean) && mean > 0.0))
    IO::Sprintf(problem, "The weighting (x = %g, multiplicity exponent %g) leaves no reflection a positive weight factor.\n",
                param_.weight_x_, param_.mult_exponent_);
  return problem;
}

std::string MEMData3D::GridProblem() {
  const int nlist = nlead_ + nref1_ + nref2_ + nref3_;
  const std::string problem = CheckGridForData(cell_.symOp_, grid_, reflections_, nlist);
  if (!problem.empty()) return problem;
  return GridMemoryProblem(grid_, GridMemoryNeed(grid_, MemoryUse(CurrentShape())), ReadMemoryFigures());
}

int MEMData3D::CentroOfOperators(const ObjVector<MatrixD>& ops) const {
  // Every structure factor is real only when the inversion sits at the origin.
  return cell_.centro_ != 0 && HasOriginInversion(ops) ? 2 : centro_;
}

bool MEMData3D::TransformByFFT(long long nasym, int centro, long long nlist) const {
  switch (transform_choice_) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return param_.fft_mode_ >= 2 || FFTIsCheaper(nasym, nlist, centro, GridPointCount(grid_));
  }
}

MEMData3D::ListShape MEMData3D::CurrentShape() const {
  ListShape shape;
  shape.ops = &cell_.symOp_;
  shape.nlead = nlead_;
  shape.nobs = static_cast<long long>(nref1_) + nref2_;
  shape.nlist = shape.nlead + shape.nobs + nref3_;
  shape.centro = CentroOfOperators(cell_.symOp_);
  return shape;
}

GridMemoryUse MEMData3D::MemoryUse(const ListShape& shape) const {
  GridMemoryUse use;
  use.nsym = static_cast<int>(shape.ops->size());
  const long long n = GridPointCount(grid_);
  // The asymmetric unit is counted from the operators. Where they do not
  // fit the grid or form no group on it, no voxel is ever mapped: the grid
  // check refuses the run (before this count in GridProblem, after the
  // completion's count, which holds what the completion makes apart from
  // the run), and the least possible size stands in.
  const long long orbits = CountGridOrbits(*shape.ops, grid_);
  use.nasym = orbits > 0 ? orbits : (n + use.nsym - 1) / std::max(use.nsym, 1);
  use.fft = TransformByFFT(use.nasym, shape.centro, shape.nlist);
  use.nlist = shape.nlist;
  use.nderiv = shape.nlead + shape.nobs;
  use.nobs = shape.nobs;
  use.acentric = shape.centro != 2;
  use.channels = f000_neg_ != 0.0 ? 2 : 1;
  use.work_vectors = AlgorithmWorkVectors(param_);
  use.densities_files = param_.start_ != 0 || param_.prior_ != 0 ? 1 : 0;
  use.threads = nthreads_;
  return use;
}

void MEMData3D::MapAsymmetricUnit(VoxelMap& m) {
  const ObjVector<MatrixD>& ops = cell_.symOp_;
  nsym_ = static_cast<int>(ops.size());
  nvox_ = grid_[0] * grid_[1] * grid_[2];
  ncomplex_ = static_cast<long>(grid_[0] / 2 + 1) * grid_[1] * grid_[2];

  centro_ = CentroOfOperators(ops);
  centring_ = CentringOf(cell_.getLatticeLetter(), cell_.spgSetting_, centring_);

  nasym_ = 0;
  GridOperatorTable(ops, grid_, m.table);
  nasym_ = FindAsymmetricUnit(grid_, m.table, nsym_, m.xyz, m.mult, m.map);
}

void MEMData3D::ChooseTransform() {
  const int nlist = nlead_ + nref1_ + nref2_ + nref3_;
  use_fft_ = TransformByFFT(nasym_, centro_, nlist);
  if (param_.fft_mode_ < 2) IO::Printf(use_fft_ ? "\nUse FFT routine.\n" : "\nUse DFT routine.\n");
  if (use_fft_) {
    const std::string slow = SlowGridWarning(cell_.symOp_, grid_, reflections_, nlist);
    if (!slow.empty()) IO::Printf("%s", slow.c_str());
  }
}

int MEMData3D::FittedThreads() const {
  const int nlist = nlead_ + nref1_ + nref2_ + nref3_;
  return FittedThreadCount(nthreads_, CycleWork(use_fft_, nvox_, nasym_, nlist, centro_));
}

void MEMData3D::MakeSlices(VoxelMap& m) {
  const int nlist = nlead_ + nref1_ + nref2_ + nref3_;
  // The entries the constraint needs in every cycle: the leading reflections
  // (pulled towards 0), the singles and the group members.
  const int nderiv = nlead_ + nref1_ + nref2_;
  // With one operator every grid point is its own voxel and the grid is
  // filled block by block: no gather pointers.
  if (use_fft_ && nasym_ != nvox_) grid_place_ = new double*[static_cast<std::size_t>(nvox_)];
  threads_.clear();
  for (int t = 0; t < nthreads_; ++t) {
    const int start = static_cast<int>(static_cast<long long>(t) * nasym_ / nthreads_);
    const int end = static_cast<int>(static_cast<long long>(t + 1) * nasym_ / nthreads_);
    threads_.add(new ThreadData(nderiv, end - start, start));
  }
  ForEachSlice(nthreads_, [&](int t) {
    ThreadData* slice = threads_[t];
    const int start = slice->slice_start_;
    SliceSetup setup;
    setup.grid = grid_;
    setup.qpos = f000_pos_;
    setup.qneg = f000_neg_;
    setup.xyz = m.xyz.data() + 3 * static_cast<std::size_t>(start);
    setup.mult = m.mult.data() + start;
    setup.source = grid_place_;
    setup.map = m.map.data();
    setup.refl = &reflections_;
    setup.nref = nlist;
    setup.ops = m.table.data();
    setup.nsym = nsym_;
    setup.centring = centring_;
    setup.centro = centro_;
    setup.fft = use_fft_;
    slice->Create(setup);
  });
  // The slices hold what the run needs of the voxel lists: their memory goes
  // back before the transform's memory is taken, so that the run's peak is
  // the larger of the two, not their sum.
  for (std::vector<int>* v : {&m.map, &m.xyz, &m.mult}) std::vector<int>().swap(*v);
  if (!use_fft_) return;

  // The derivative spreading, once for all slices, each of which keeps its
  // own range.
  {
    const std::vector<ThreadData::SpreadTerm> spread =
        ThreadData::SpreadList(reflections_, nderiv, m.table.data(), nsym_, grid_);
    ForEachSlice(nthreads_, [&](int t) { threads_[t]->TakeSpreadRange(spread, t, nthreads_); });
  }

  fftw_init_threads();
  fftw_plan_with_nthreads(nthreads_);
  real_grid_ = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(nvox_)));
  if (real_grid_ == nullptr) ThrowAllocationFailure(sizeof(double) * static_cast<double>(nvox_));
  // One complex array serves both transforms: the structure factors are
  // read from it right after each real-to-complex transform, before a
  // derivative step fills it again.
  fft_out_ = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<std::size_t>(ncomplex_)));
  if (fft_out_ == nullptr) ThrowAllocationFailure(sizeof(fftw_complex) * static_cast<double>(ncomplex_));
  fft_in_ = fft_out_;
  for (int t = 0; t < nthreads_; ++t) threads_[t]->cell_grid_ = real_grid_;
  // Measured plans, the same in every run of this grid and thread count on
  // this machine (see FFTPlans.h). Measuring overwrites both arrays, which
  // are filled only after this.
  std::string note;
  const GridPlans plans = PlanGridTransforms(grid_, real_grid_, fft_out_, note, planned_results_);
  plan_r2c_ = plans.r2c;
  plan_c2r_ = plans.c2r;
  if (!note.empty()) IO::Printf("%s", note.c_str());
}

std::string MEMData3D::WeighObservations() {
  // Weight factors W of the observed reflections; observation i belongs to
  // list position NLEAD + i.
  const int nobs = nref1_ + nref2_;
  double sum = 0.0;
  for (int i = 0; i < nobs; ++i) {
    const double dstar = reflections_[nlead_ + i]->dstar_;
    if (param_.weight_x_ >= 0.0)
      adhoc_weight_[i] *= std::pow(dstar, -param_.weight_x_);
    else
      adhoc_weight_[i] *= std::exp(param_.weight_x_ * std::sqrt(dstar));
    sum += adhoc_weight_[i];
  }
  if (param_.mult_exponent_ > 0.0) {
    sum = 0.0;
    for (int i = 0; i < nobs; ++i) {
      const StructureFactor* sf = reflections_[nlead_ + i];
      const double m = static_cast<double>(sf->phase_.size() / sf->phaseWidth_);
      adhoc_weight_[i] *= std::pow(m, param_.mult_exponent_);
      sum += adhoc_weight_[i];
    }
    if (ngroups_ > 0) {
      // Members share their group's mean weight, and a group counts once.
      sum = 0.0;
      for (int i = 0; i < nref1_; ++i) sum += adhoc_weight_[i];
      int first = nref1_;
      for (int g = 0; g < ngroups_; ++g) {
        const int size = group_size_[g];
        double mean = 0.0;
        for (int j = first; j < first + size; ++j) mean += adhoc_weight_[j];
        mean /= size;
        for (int j = first; j < first + size; ++j) adhoc_weight_[j] = mean;
        sum += mean;
        first += size;
      }
    }
  }
  sum /= (nref1_ + ngroups_);
  const std::string problem = UnusableWeightsProblem(sum);
  if (!problem.empty()) return problem;
  for (int i = 0; i < nobs; ++i) adhoc_weight_[i] /= sum;
  return problem;
}

void MEMData3D::PrintDataSummary() const {
  const std::string title(title_, strnlen(title_, sizeof title_));
  const float* p = cell_.latticeParam_;
  IO::Printf("\n  Title: %s\n\n", title.c_str());
  IO::Printf("  Lattice parameters:\n");
  IO::Printf("         a = %9.5f     b = %9.5f      c = %9.5f\n", p[0], p[1], p[2]);
  IO::Printf("     alpha = %9.5f  beta = %9.5f  gamma = %9.5f\n", p[3], p[4], p[5]);
  IO::Printf("         V = %.4f\n\n", cell_.ortho_.Determinant());
  IO::Printf("  Space group: %s\n", cell_.spgName_);
  IO::Printf("  Space group number: %d\n", cell_.spgNumber_);
  IO::Printf("  Setting number: %d\n\n", cell_.spgSetting_);
  IO::Printf("  Numbers of reflections used in MEM analysis:\n");
  IO::Printf("     NREF1(F) = %d\n", nref1_);
  IO::Printf("     NREF2(G) = %d\n", nref2_);
  IO::Printf("     NREF3(E) = %d\n\n", nref3_);
  IO::Printf("  Number of voxels in the asymmetric unit = %d\n", nasym_);
  IO::Printf("        Number of voxels in the unit cell = %d (%d X %d X %d)\n\n", nvox_, grid_[0], grid_[1],
             grid_[2]);
}
