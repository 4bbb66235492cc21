// Time of a cycle of each algorithm against its floor, one real-to-complex
// plus one complex-to-real FFT of the whole grid, side by side in one run on
// the same threads, and the peak memory of the run.
//
//   bench_cycle_bench [threads] [cycles] [case] [algorithms]
//
// threads: team size of the run and of the transforms (default: all the
// runtime offers); cycles: cycles (iterations under L-BFGS) per run, the
// start included (default 40); case: one of P1-64, Pm-3m-64, P1-128,
// Pm-3m-128, or Pm-3m-64-direct (default all); algorithms: any of the digits
// 0 (ZSPA), 1 (L-BFGS) and 2 (Cambridge) (default 012).
//
// Data sets are built in memory from Gaussian atoms: P1 with about 2600
// unique reflections (5200 with their Friedel mates) and Pm-3m (48
// operators) with about 2400, each on 64^3 and 128^3 grids; the Pm-3m case
// on 64^3 also with structure factors by direct summation (group "Pm-3m/D";
// its "FFT ms" is still the pair of the grid, for scale). An evaluation is
// one structure-factor step (densities to structure factors, constraint);
// under ZSPA a trial, under L-BFGS an evaluation of objective and gradient,
// under the Cambridge algorithm a trial step. Each run goes in a process of
// its own, so its peak resident memory is its own; the figure per voxel
// includes the program and its libraries (some megabytes). The FFT pair is
// planned as the program plans it.
//
// Parallel regions are counted without a counter in the program: the
// benchmark puts its own GOMP_parallel, GOMP_barrier and fftw_execute in
// front of the runtime's (an executable's definitions come first in the
// dynamic lookup), counts, and calls the runtime's. Regions opened while a
// transform runs are FFTW's own; they are counted apart, with the
// transforms. Columns: "regions" (the program's regions per evaluation that
// wake a team), "serial" (its regions of one thread: num_threads(1), or an
// if clause that is false),
// "fft" (transforms per evaluation), "fft reg" (FFTW's regions per
// evaluation), "barriers" (explicit barriers per evaluation), "cpu" (the
// ratio in processor time of the process; on one thread it is not stretched
// by other processes on the machine).
#include <dlfcn.h>
#include <fftw3.h>
#include <omp.h>
#include <pmmintrin.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../tests/mem_model.h"
#include "base/Allocator.h"
#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/engine/FFTPlans.h"
#include "mem/engine/VoxelGrid.h"

namespace {

std::atomic<long long> g_regions{0};
std::atomic<long long> g_serial_regions{0};
std::atomic<long long> g_transform_regions{0};
std::atomic<long long> g_transforms{0};
std::atomic<long long> g_barriers{0};
std::atomic<bool> g_in_transform{false};

template <class F>
F Next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "%s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags) {
  using Real = void (*)(void (*)(void*), void*, unsigned, unsigned);
  static const Real real = Next<Real>("GOMP_parallel");
  // A region of one thread (num_threads(1), or an if clause that is false)
  // wakes no team: counted apart.
  std::atomic<long long>& count = g_in_transform.load(std::memory_order_relaxed) ? g_transform_regions
                                  : num_threads == 1                                ? g_serial_regions
                                                                                    : g_regions;
  count.fetch_add(1, std::memory_order_relaxed);
  real(fn, data, num_threads, flags);
}

extern "C" void GOMP_barrier() {
  using Real = void (*)();
  static const Real real = Next<Real>("GOMP_barrier");
  if (omp_get_thread_num() == 0) g_barriers.fetch_add(1, std::memory_order_relaxed);
  real();
}

extern "C" void fftw_execute(const fftw_plan plan) {
  using Real = void (*)(const fftw_plan);
  static const Real real = Next<Real>("fftw_execute");
  g_transforms.fetch_add(1, std::memory_order_relaxed);
  g_in_transform.store(true, std::memory_order_relaxed);
  real(plan);
  g_in_transform.store(false, std::memory_order_relaxed);
}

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

// Processor time of the process, all threads: on one thread a measure that a
// loaded machine does not stretch (time the process waits for a processor
// is not counted).
double ProcessSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Seconds per r2c + c2r pair on a grid of this size, the best of several;
// cpu receives the best processor time per pair.
double FFTPair(const int* grid, int threads, double& cpu) {
  const long n = static_cast<long>(grid[0]) * grid[1] * grid[2];
  const long nc = static_cast<long>(grid[0] / 2 + 1) * grid[1] * grid[2];
  double* real = fftw_alloc_real(static_cast<std::size_t>(n));
  fftw_complex* cplx = fftw_alloc_complex(static_cast<std::size_t>(nc));
  fftw_plan_with_nthreads(threads);
  // The run's own plans, kept by its preparation (measured unless the
  // cache cannot be written).
  std::string note;
  const GridPlans plans = PlanGridTransforms(grid, real, cplx, note);
  fftw_plan r2c = plans.r2c, c2r = plans.c2r;
  for (long i = 0; i < n; ++i) real[i] = 1.0 / (1.0 + i % 97);
  double best = 1e30;
  cpu = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const int k = 10;
    const double t0 = omp_get_wtime();
    const double c0 = ProcessSeconds();
    for (int i = 0; i < k; ++i) {
      fftw_execute(r2c);
      fftw_execute(c2r);
    }
    best = std::min(best, (omp_get_wtime() - t0) / k);
    cpu = std::min(cpu, (ProcessSeconds() - c0) / k);
  }
  fftw_destroy_plan(r2c);
  fftw_destroy_plan(c2r);
  fftw_free(real);
  fftw_free(cplx);
  return best;
}

const char* const kNames[3] = {"ZSPA", "L-BFGS", "Cambridge"};

// One run of `algorithm` for `cycles` cycles from the prepared state, with
// its figures printed; runs in a process of its own.
void Measure(const char* name, const mem_model::ModelSetup& s, int threads, int cycles, int algorithm, bool direct) {
  MEMData3D d;
  d.transform_choice_ = direct ? 2 : 1;
  if (!mem_model::Build(d, s)) {
    std::fprintf(stderr, "the data set could not be built\n");
    std::exit(1);
  }
  d.nthreads_ = threads;
  d.param_.max_cycles_ = cycles;
  d.param_.algorithm_ = algorithm;
  double start = omp_get_wtime();
  d.PrepareCalculation(timer_function::check_timer, &start);
  const long long e0 = d.evaluations_;
  g_rejections = 0;
  const long long r0 = g_regions, s0 = g_serial_regions, f0 = g_transforms, fr0 = g_transform_regions, b0 = g_barriers;
  const double c0 = ProcessSeconds();
  const double t0 = omp_get_wtime();
  if (algorithm == 0) d.ZSPA(cycles);
  if (algorithm == 1) d.L_BFGS();
  if (algorithm == 2) d.Cambridge();
  const double t = omp_get_wtime() - t0;
  const double c = ProcessSeconds() - c0;
  const double regions = static_cast<double>(g_regions - r0);
  const double serial_regions = static_cast<double>(g_serial_regions - s0);
  const double transforms = static_cast<double>(g_transforms - f0);
  const double transform_regions = static_cast<double>(g_transform_regions - fr0);
  const double barriers = static_cast<double>(g_barriers - b0);
  // The final structure-factor step of every reflection is not a cycle's.
  const long long evals = d.evaluations_ - e0 - 1;
  // Cycles done: L-BFGS counts its iterations; ZSPA and the Cambridge
  // algorithm count from 1 and stand one past their last accepted cycle.
  const int done = std::max(1, algorithm == 1 ? d.cycle_ : d.cycle_ - 1);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double bytes_per_voxel = 1024.0 * static_cast<double>(ru.ru_maxrss) / d.nvox_;
  double fft_cpu = 0.0;
  const double fft = FFTPair(s.grid, threads, fft_cpu);
  const double per_eval = evals > 0 ? t / static_cast<double>(evals) : 0.0;
  // Counts per evaluation; the final step of every reflection is left in
  // them (one evaluation's worth spread over the run).
  const double ne = evals > 0 ? static_cast<double>(evals) : 1.0;
  std::printf("%-7s %4d^3 %-9s %9d %6d %8.3f %9.3f %6.2f %9.2f %5d %9.0f %7.2f %6.2f %5.2f %7.2f %8.2f %6.2f\n", name,
              s.grid[0], kNames[algorithm], d.nasym_, static_cast<int>(d.reflections_.size()), fft * 1e3,
              per_eval * 1e3, per_eval / fft, static_cast<double>(evals) / done, done, bytes_per_voxel, regions / ne,
              serial_regions / ne, transforms / ne, transform_regions / ne, barriers / ne, c / ne / fft_cpu);
  std::fflush(stdout);
}

void Case(const char* name, const mem_model::ModelSetup& s, int threads, int cycles, const std::string& algorithms,
          bool direct = false) {
  for (char c : algorithms) {
    const int algorithm = c - '0';
    if (algorithm < 0 || algorithm > 2) continue;
    const pid_t pid = fork();
    if (pid == 0) {
      Measure(name, s, threads, cycles, algorithm, direct);
      std::_Exit(0);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs: denormal results and inputs flushed to zero, set
  // before the first parallel region so that every worker takes it over.
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  // The allocator as the program sets it.
  SettleAllocator();
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_max_threads();
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 40;
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string algorithms = argc > 4 ? argv[4] : "012";
  IO::Printf = CountRejections;
  IO::PrintError = CountRejections;
  fftw_init_threads();
  std::printf("Time per evaluation against one r2c + c2r FFT pair, %d threads, %d cycles\n", threads, cycles);
  std::printf("%-7s %6s %-9s %9s %6s %8s %9s %6s %9s %5s %9s %7s %6s %5s %7s %8s %6s\n", "group", "grid", "algorithm", "NASYM",
              "NREF", "FFT ms", "eval ms", "ratio", "evals/cyc", "cyc", "bytes/vox", "regions", "serial", "fft", "fft reg",
              "barriers", "cpu");
  std::fflush(stdout);
  for (int grid : {64, 128}) {
    const std::string g = std::to_string(grid);
    if (only.empty() || only == "all" || only == "P1-" + g) Case("P1", P1Case(grid), threads, cycles, algorithms);
    if (only.empty() || only == "all" || only == "Pm-3m-" + g)
      Case("Pm-3m", CubicCase(grid), threads, cycles, algorithms);
    if (grid == 64 && (only.empty() || only == "all" || only == "Pm-3m-64-direct"))
      Case("Pm-3m/D", CubicCase(grid), threads, cycles, algorithms, true);
  }
  return 0;
}
