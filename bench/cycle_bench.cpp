// Time of a ZSPA cycle against its floor, one real-to-complex plus one
// complex-to-real FFT of the whole grid, side by side in one run on the same
// threads.
//
//   bench_cycle_bench [threads] [cycles] [case]
//
// threads: team size of the run and of the transforms (default: all the
// runtime offers); cycles: ZSPA trials timed per case (default 40); case:
// one of P1-64, Pm-3m-64, P1-128, Pm-3m-128 (default all).
//
// Data sets are built in memory from Gaussian atoms: P1 with about 2600
// unique reflections (5200 with their Friedel mates) and Pm-3m (48
// operators) with about 2400, each on 64^3 and 128^3 grids. A trial costs the
// density pass, the normalisation, the structure factors and the constraint;
// an accepted trial adds the exchange and the derivatives. The time per
// trial is (time of a run of 1 + K cycles - time of a run of 1 cycle) / K, so
// the run's end step is not counted, and the accepted share is printed.
#include <fftw3.h>
#include <omp.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/mem_model.h"
#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/engine/VoxelGrid.h"

namespace {

int g_rejections = 0;

int CountRejections(const char* format, ...) {
  if (std::string(format).find("A new value of lambda") != std::string::npos) ++g_rejections;
  return 0;
}

mem_model::ModelSetup P1Case(int grid) {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z"};
  s.centring = {{0, 0, 0}};
  const float cell[6] = {8.0f, 9.0f, 10.0f, 88.0f, 95.0f, 92.0f};
  for (int i = 0; i < 6; ++i) s.cell[i] = cell[i];
  s.grid[0] = s.grid[1] = s.grid[2] = grid;
  s.atoms = {{0.10, 0.20, 0.30, 8.0, 0.35}, {0.55, 0.40, 0.70, 6.0, 0.40}, {0.80, 0.75, 0.15, 7.0, 0.40},
             {0.30, 0.85, 0.60, 8.0, 0.35}};
  s.smax = 0.6;
  return s;
}

mem_model::ModelSetup CubicCase(int grid) {
  mem_model::ModelSetup s;
  s.raw_ops = mem_model::CubicHolohedry();
  s.name = "P m -3 m";
  s.number = 221;
  s.centro = true;
  const float cell[6] = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f};
  for (int i = 0; i < 6; ++i) s.cell[i] = cell[i];
  s.grid[0] = s.grid[1] = s.grid[2] = grid;
  s.atoms = {{0.0, 0.0, 0.0, 20.0, 0.30}, {0.5, 0.5, 0.5, 8.0, 0.35}, {0.25, 0.0, 0.0, 6.0, 0.40}};
  s.smax = 1.5;
  return s;
}

// Seconds per r2c + c2r pair on a grid of this size, the best of several.
double FFTPair(const int* grid, int threads) {
  const long n = static_cast<long>(grid[0]) * grid[1] * grid[2];
  const long nc = static_cast<long>(grid[0] / 2 + 1) * grid[1] * grid[2];
  double* real = fftw_alloc_real(static_cast<std::size_t>(n));
  fftw_complex* cplx = fftw_alloc_complex(static_cast<std::size_t>(nc));
  fftw_plan_with_nthreads(threads);
  fftw_plan r2c = fftw_plan_dft_r2c_3d(grid[2], grid[1], grid[0], real, cplx, FFTW_MEASURE);
  fftw_plan c2r = fftw_plan_dft_c2r_3d(grid[2], grid[1], grid[0], cplx, real, FFTW_MEASURE);
  for (long i = 0; i < n; ++i) real[i] = 1.0 / (1.0 + i % 97);
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const int k = 10;
    const double t0 = omp_get_wtime();
    for (int i = 0; i < k; ++i) {
      fftw_execute(r2c);
      fftw_execute(c2r);
    }
    best = std::min(best, (omp_get_wtime() - t0) / k);
  }
  fftw_destroy_plan(r2c);
  fftw_destroy_plan(c2r);
  fftw_free(real);
  fftw_free(cplx);
  return best;
}

// Seconds of a ZSPA run of maxc cycles from the prepared state of s.
double ZSPARun(const mem_model::ModelSetup& s, int threads, int maxc, int& accepted, int& trials, int& nasym,
               int& nref) {
  MEMData3D d;
  if (!mem_model::Build(d, s)) {
    std::fprintf(stderr, "the data set could not be built\n");
    std::exit(1);
  }
  d.nthreads_ = threads;
  d.param_.max_cycles_ = maxc;
  double start = omp_get_wtime();
  d.PrepareCalculation(timer_function::check_timer, &start);
  nasym = d.nasym_;
  nref = static_cast<int>(d.reflections_.size());
  g_rejections = 0;
  const double t0 = omp_get_wtime();
  d.ZSPA(maxc);
  const double t = omp_get_wtime() - t0;
  accepted = d.cycle_ - 1;
  trials = accepted + g_rejections;
  return t;
}

void Case(const char* name, const mem_model::ModelSetup& s, int threads, int cycles) {
  int acc = 0, trials = 0, acc0 = 0, trials0 = 0, nasym = 0, nref = 0;
  double best = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    const double t1 = ZSPARun(s, threads, 1 + cycles, acc, trials, nasym, nref);
    const double t0 = ZSPARun(s, threads, 1, acc0, trials0, nasym, nref);
    if (trials > 0) best = std::min(best, (t1 - t0) / trials);
  }
  const double fft = FFTPair(s.grid, threads);
  std::printf("%-6s %4d^3 %9d %6d %8.3f %8.3f %6.2f   %d/%d\n", name, s.grid[0], nasym, nref, fft * 1e3, best * 1e3,
              best / fft, acc, trials);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs: denormal results and inputs flushed to zero, set
  // before the first parallel region so that every worker takes it over.
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_max_threads();
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 40;
  IO::Printf = CountRejections;
  IO::PrintError = CountRejections;
  SetTransformOverride(1);
  fftw_init_threads();
  std::printf("ZSPA cycle against one r2c + c2r FFT pair, %d threads\n", threads);
  std::printf("%-6s %6s %9s %6s %8s %8s %6s   %s\n", "group", "grid", "NASYM", "NREF", "FFT ms", "cycle ms",
              "ratio", "accepted/trials");
  const std::string only = argc > 3 ? argv[3] : "";
  for (int grid : {64, 128}) {
    const std::string g = std::to_string(grid);
    if (only.empty() || only == "P1-" + g) Case("P1", P1Case(grid), threads, cycles);
    if (only.empty() || only == "Pm-3m-" + g) Case("Pm-3m", CubicCase(grid), threads, cycles);
  }
  return 0;
}
