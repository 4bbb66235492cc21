// Planning time of the grid's two transforms: the first run of a grid and
// thread count (measuring, then keeping the wisdom) and the later runs
// (reading it), in a cache folder of its own that is removed at the end.
// Also checks that the plans of the first run and of a later one transform
// alike, to the bit.
//
//   bench_plan_bench [threads] [grid] [later runs]
//
// threads: default all the runtime offers; grid: the divisions of a cubic
// grid (default 128); later runs: default 3.
#include <fftw3.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mem/engine/FFTPlans.h"

namespace {

// The transform pair of the plans on a fixed input: the complex result of
// the forward transform and the real result of the inverse.
std::vector<double> Transformed(const GridPlans& p, double* real, fftw_complex* cplx, long n, long nc) {
  for (long i = 0; i < n; ++i) real[i] = 1.0 / (1.0 + static_cast<double>(i % 97)) + 1e-3 * static_cast<double>(i % 13);
  fftw_execute(p.r2c);
  std::vector<double> out(reinterpret_cast<double*>(cplx), reinterpret_cast<double*>(cplx) + 2 * nc);
  fftw_execute(p.c2r);
  out.insert(out.end(), real, real + n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_max_threads();
  const int g = argc > 2 ? std::atoi(argv[2]) : 128;
  const int later = argc > 3 ? std::atoi(argv[3]) : 3;
  char folder[] = "/tmp/korvane_plan_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("XDG_CACHE_HOME", folder, 1);
  fftw_init_threads();
  fftw_plan_with_nthreads(threads);
  const int grid[3] = {g, g, g};
  const long n = static_cast<long>(g) * g * g, nc = static_cast<long>(g / 2 + 1) * g * g;
  double* real = fftw_alloc_real(static_cast<std::size_t>(n));
  fftw_complex* cplx = fftw_alloc_complex(static_cast<std::size_t>(nc));
  std::printf("Planning a %d^3 grid on %d threads (cache %s)\n", g, threads, folder);
  std::string note;
  double t0 = omp_get_wtime();
  GridPlans first = PlanGridTransforms(grid, real, cplx, note);
  std::printf("first run  %9.3f s%s%s", omp_get_wtime() - t0, note.empty() ? "\n" : "  ", note.c_str());
  const std::vector<double> reference = Transformed(first, real, cplx, n, nc);
  fftw_destroy_plan(first.r2c);
  fftw_destroy_plan(first.c2r);
  bool same = true;
  for (int i = 0; i < later; ++i) {
    t0 = omp_get_wtime();
    GridPlans p = PlanGridTransforms(grid, real, cplx, note);
    std::printf("later run  %9.4f s%s%s", omp_get_wtime() - t0, note.empty() ? "\n" : "  ", note.c_str());
    const std::vector<double> again = Transformed(p, real, cplx, n, nc);
    same = same && std::memcmp(again.data(), reference.data(), sizeof(double) * again.size()) == 0;
    fftw_destroy_plan(p.r2c);
    fftw_destroy_plan(p.c2r);
  }
  std::printf("transforms of the first and later plans %s\n", same ? "identical" : "DIFFER");
  fftw_free(real);
  fftw_free(cplx);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  return same ? 0 : 1;
}
