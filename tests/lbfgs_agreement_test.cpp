// Agreement of the algorithms: with single reflections the maximum of the
// entropy under C = 1 has one solution, so the L-BFGS run and the Cambridge
// run started from the same flat prior must reach the same density; ZSPA,
// which stops on the way there, comes close. The entropy and the densities
// at the atoms are computed here from the slices' final densities,
// independently of the runs' own bookkeeping.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "mem_model.h"

namespace {

using mem_model::ModelSetup;

int Quiet(const char*, ...) { return 0; }

struct Result {
  double constr, entropy, peak1, peak2;
  int cycles;
};

// Runs one algorithm from the flat prior on a fresh data object.
Result RunAlgorithm(int algorithm) {
  IO::Printf = Quiet;
  IO::PrintError = Quiet;
  MEMData3D d;
  EXPECT_TRUE(mem_model::Build(d, mem_model::P1TwoAtoms()));
  // One thread: a converging Cambridge run takes thousands of cycles, which
  // would crawl on a machine whose cores other test programs keep busy. The
  // minimiser's own regions take the default team, so it is set as well.
  omp_set_num_threads(1);
  d.nthreads_ = 1;
  d.param_.algorithm_ = algorithm;
  d.param_.max_cycles_ = 20000;
  double start = 0.0;
  d.PrepareCalculation(timer_function::check_timer, &start);
  d.cycle_ = 0;
  ::testing::internal::CaptureStdout();
  if (algorithm == 0) d.ZSPA(d.param_.max_cycles_);
  if (algorithm == 1) d.L_BFGS();
  if (algorithm == 2) d.Cambridge();
  ::testing::internal::GetCapturedStdout();

  // -sum m rho ln(rho/prior) of the final densities, and the densities at
  // the two atoms.
  const ThreadData* th = d.threads_[0];
  double s = 0.0;
  for (int i = 0; i < th->slice_count_; ++i) {
    const double r = th->rho_pos_new_[i];
    if (r != 0.0) s -= th->mult_[i] * r * std::log(r / th->prior_pos_[i]);
  }
  const double p1 = th->rho_pos_new_[4 + 16 * (4 + 16 * 4)];
  const double p2 = th->rho_pos_new_[10 + 16 * (9 + 16 * 11)];
  return {d.constr_, s, p1, p2, d.cycle_};
}

TEST(LbfgsAgreement, ReachesTheDensityOfTheCambridgeRun) {
  const Result l = RunAlgorithm(1), c = RunAlgorithm(2);
  // Both converged: L-BFGS within its tolerance 2e-4 of C = 1 (here
  // 1.0002), the Cambridge run within 1e-4 (here 0.9999994).
  EXPECT_LE(std::fabs(l.constr - 1.0), 2e-4);
  EXPECT_LE(std::fabs(c.constr - 1.0), 1e-4);
  EXPECT_LT(c.cycles, 20000);
  // Measured: entropies 1.8e-5 apart (relative), the peaks 9e-4 and 1e-4.
  EXPECT_NEAR(l.entropy, c.entropy, 1e-3 * std::fabs(c.entropy));
  EXPECT_NEAR(l.peak1, c.peak1, 1e-2 * c.peak1);
  EXPECT_NEAR(l.peak2, c.peak2, 1e-2 * c.peak2);
}

TEST(LbfgsAgreement, ComesCloseToTheZspaRun) {
  const Result l = RunAlgorithm(1), z = RunAlgorithm(0);
  // ZSPA stops once CONSTR - 1 is at most 1e-5, here at 0.9926: a tighter
  // fit than the L-BFGS solution at 1.0002, so by the maximum property its
  // entropy is lower. Measured: entropies 2.2 % apart, peaks 2.5 % and 3.0 %.
  ASSERT_LE(z.constr, l.constr);
  EXPECT_LT(z.entropy, l.entropy);
  EXPECT_NEAR(z.entropy, l.entropy, 0.05 * std::fabs(l.entropy));
  EXPECT_NEAR(z.peak1, l.peak1, 0.05 * l.peak1);
  EXPECT_NEAR(z.peak2, l.peak2, 0.05 * l.peak2);
}

}  // namespace
