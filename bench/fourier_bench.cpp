// Times the Fourier steps of one cycle (structure factors of the observed
// reflections, then the derivatives back onto the voxels, the FFT way)
// against their floor, one real-to-complex plus one complex-to-real FFTW
// transform of the same grid on the same threads.
//
//   bench_fourier_bench [repetitions]
//
// Data sets are built in memory: P 1 and F m -3 m (192 operators) on 64^3 and
// 128^3 grids, each with a few thousand reflections.

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Matrix4D.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"

namespace {

int Quiet(const char*, ...) { return 0; }

void AddOp(ObjVector<MatrixD>& ops, const int perm[3], int signs, const double* shift) {
  double m[16] = {};
  for (int r = 0; r < 3; ++r) {
    m[perm[r] * 4 + r] = (signs & (1 << r)) ? -1.0 : 1.0;
    m[12 + r] = shift[r];
  }
  m[15] = 1.0;
  ops.add(new Matrix4D(m));
}

// P 1, or F m -3 m: the 48 signed permutations, then their F-centred copies.
void MakeGroup(bool cubic, ObjVector<MatrixD>& ops) {
  const double shifts[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  if (!cubic) {
    AddOp(ops, perms[0], 0, shifts[0]);
    return;
  }
  for (const auto& s : shifts)
    for (const auto& p : perms)
      for (int signs = 0; signs < 8; ++signs) AddOp(ops, p, signs, s);
}

struct Timing {
  int nasym;
  int nref;
  double pair_ms;
  double fcalc_ms;
  double deriv_ms;
  double cycle_ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Timing Measure(bool cubic, int n, int hmax, int reps) {
  auto d = std::make_unique<MEMData3D>();
  MakeGroup(cubic, d->cell_.symOp_);
  d->cell_.centro_ = cubic ? 1 : 0;
  std::snprintf(d->cell_.spgName_, sizeof d->cell_.spgName_, "%s", cubic ? "F m -3 m" : "P 1");
  d->cell_.latticeType_ = cubic ? 4 : 1;
  for (int i = 0; i < 3; ++i) d->grid_[i] = n;
  StructureFactor proto(3);
  const int box[3] = {hmax, hmax, hmax};
  StructureFactor::CreateReflectionList(d->reflections_, proto, d->cell_.symOp_, d->cell_.orthoInv_, box, 0.0, 0.0,
                                        true, 3);
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3,
                                        cubic ? 0 : 1);
  d->nref1_ = static_cast<int>(d->reflections_.size());
  d->AllocateMemory();
  for (int i = 0; i < d->nref1_; ++i) {
    d->adhoc_weight_[i] = d->weight_[i] = 1.0;
    d->fobs_re_[i] = d->fobs_im_[i] = 0.0;
  }
  d->f000_pos_ = 1000.0;
  d->transform_choice_ = 1;
  d->MakeThreadData();
  for (int r = 0; r < d->nref1_; ++r) {
    d->deriv_re_[r] = 1e-3 * (r % 7);
    d->deriv_im_[r] = -1e-3 * (r % 5);
  }

  std::vector<double> pair, fcalc, deriv, cycle;
  for (int k = 0; k < reps + 1; ++k) {
    double t0 = omp_get_wtime();
    fftw_execute(d->plan_r2c_);
    fftw_execute(d->plan_c2r_);
    double t1 = omp_get_wtime();
    d->CalcFcalc(0);
    double tm = omp_get_wtime();
    d->DFT_Derivatives();
    double t2 = omp_get_wtime();
    if (k > 0) {  // the first round warms the caches
      pair.push_back((t1 - t0) * 1e3);
      fcalc.push_back((tm - t1) * 1e3);
      deriv.push_back((t2 - tm) * 1e3);
      cycle.push_back((t2 - t1) * 1e3);
    }
  }
  return {d->nasym_, d->nref1_, Median(pair), Median(fcalc), Median(deriv), Median(cycle)};
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  IO::Printf = Quiet;
  IO::PrintError = Quiet;
  std::printf("threads %d, median of %d\n", omp_get_max_threads(), reps);
  std::printf("%-6s %5s %8s %5s %11s %9s %9s %10s %6s\n", "group", "grid", "NASYM", "NREF", "FFT pair ms",
              "Fcalc ms", "dCdR ms", "both ms", "ratio");
  struct Case {
    bool cubic;
    int n;
    int hmax;
  };
  const Case cases[] = {{false, 64, 9}, {true, 64, 30}, {false, 128, 9}, {true, 128, 50}};
  for (const Case& c : cases) {
    const Timing t = Measure(c.cubic, c.n, c.hmax, reps);
    std::printf("%-6s %5d %8d %5d %11.3f %9.3f %9.3f %10.3f %6.2f\n", c.cubic ? "Fm-3m" : "P1", c.n, t.nasym,
                t.nref, t.pair_ms, t.fcalc_ms, t.deriv_ms, t.cycle_ms, t.cycle_ms / t.pair_ms);
  }
  return 0;
}
