// Time per L-BFGS iteration on a large separable quadratic laid out as the
// MEM run lays out its variables: two blocks per thread (one per density
// channel), thread t owning blocks t and t+T.
//
//   bench_lbfgs_quadratic [variables per channel, default 2000000] [iterations, default 30]
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ls/lbfgs.h"

namespace {

// Sums 0.5·a·(x−1)² over the variables and writes the gradient a·(x−1), so the minimum is f = 0
// with every x at 1. The stride of T covers each block exactly once whatever the team size. Each
// gradient block therefore has one writer, and only f needs the reduction.
double Evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step) {
  double f = 0.0;
  const int nb = x.NumBlocks();
#pragma omp parallel reduction(+ : f)
  {
    const int t = omp_get_thread_num(), T = omp_get_num_threads();
    for (int i = t; i < nb; i += T) {
      const double* xv = x.Block(i).Data();
      double* gv = g.Block(i).Data();
      const int len = x.Block(i).Dim();
      for (int k = 0; k < len; ++k) {
        // k % 13 runs from 0 to 12, so a goes from 1.0 to 1.0 + 0.5·12 = 7.0.
        const double a = 1.0 + 0.5 * (k % 13);  // curvatures 1 to 7
        const double r = xv[k] - 1.0;
        gv[k] = a * r;
        f += 0.5 * a * r * r;
      }
    }
  }
  return f;
}

// Leaves the latest iteration number in main's `done`, passed as the instance pointer; returning
// zero lets the minimiser go on.
int Iterations(void* instance, const VectorXDMP&, const VectorXDMP&, double, double, double, double,
               int, int k, int) {
  *static_cast<int*>(instance) = k;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int per_channel = argc > 1 ? std::atoi(argv[1]) : 2000000;
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 30;
  const int max_threads = omp_get_max_threads();
  std::printf("variables %d (two channels), %d iterations, m = 6, sufficient-decrease search\n",
              2 * per_channel, iterations);
  std::printf("%8s %12s %14s\n", "threads", "seconds", "ms/iteration");
  // Team sizes double, so a maximum of 12 threads gives runs at 1, 2, 4 and 8.
  for (int T = 1; T <= max_threads; T *= 2) {
    omp_set_num_threads(T);
    VectorXDMP x;
    for (int b = 0; b < 2 * T; ++b) {
      // The first per_channel % T blocks of each channel take one extra variable: 10 variables on
      // 4 threads give 3, 3, 2, 2, then the same again for the second channel.
      const int len = per_channel / T + (b % T < per_channel % T ? 1 : 0);
      VectorXD* block = new VectorXD(len);
      for (int k = 0; k < len; ++k) (*block)[k] = (k % 7) - 3.0;
      x.AddBlock(block);
    }
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.linesearch = LBFGS_LINESEARCH_BACKTRACKING_ARMIJO;
    // With a zero tolerance the gradient test cannot end the run early unless the gradient
    // vanishes, so the iteration limit normally decides its length.
    param.epsilon = 0.0;
    param.max_iterations = iterations;
    int done = 0;
    double fx = 0.0;
    const double t0 = omp_get_wtime();
    const int status = lbfgs(per_channel, x, &fx, Evaluate, Iterations, &done, &param);
    const double seconds = omp_get_wtime() - t0;
    std::printf("%8d %12.3f %14.2f   (%d iterations, status %d, f %.3g)\n", T, seconds,
                1e3 * seconds / (done > 0 ? done : 1), done, status, fx);
  }
  return 0;
}
