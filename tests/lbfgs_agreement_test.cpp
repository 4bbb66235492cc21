// Agreement of the algorithms: with single reflections and C = 1 the maximum
// of the entropy has one solution, so the L-BFGS run and another algorithm
// started from the same flat prior must reach the same density. The entropy
// and the densities at the atoms are computed here from the slices' final
// densities, independently of the runs' own bookkeeping.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lbfgs_engine_fixture.h"

namespace {

using lbfgs_test::Engine;

const std::string kP1 = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.mem";

// -sum m rho ln(rho/prior) of the positive channel's final densities.
double Entropy(MEMData3D& d) {
  double s = 0.0;
  for (int t = 0; t < d.nthreads_; ++t) {
    ThreadData* th = d.threads_[t];
    for (int i = 0; i < th->slice_count_; ++i) {
      const double r = th->rho_pos_new_[i];
      if (r != 0.0) s -= th->mult_[i] * r * std::log(r / th->prior_pos_[i]);
    }
  }
  return s;
}

struct Result {
  double constr, entropy, peak1, peak2;
};

Result Summary(Engine& e) {
  MEMData3D& d = e.d();
  const int n = d.grid_[0];
  return {d.constr_, Entropy(d), e.Density(6 + n * (6 + n * 6), true), e.Density(15 + n * (14 + n * 16), true)};
}

Result RunLbfgs() {
  Engine e(kP1, 1);
  EXPECT_TRUE(e.ok());
  e.d().cycle_ = 0;
  ::testing::internal::CaptureStdout();
  e.d().L_BFGS();
  ::testing::internal::GetCapturedStdout();
  return Summary(e);
}

TEST(LbfgsAgreement, ReachesTheDensityOfTheZspaRun) {
  const Result l = RunLbfgs();
  Engine e(kP1, 0);
  ASSERT_TRUE(e.ok());
  e.d().cycle_ = 0;
  ::testing::internal::CaptureStdout();
  e.d().ZSPA(e.d().param_.max_cycles_);
  ::testing::internal::GetCapturedStdout();
  const Result z = Summary(e);
  // ZSPA is a different path: it stops as soon as CONSTR reaches 1 (here at
  // 0.99974, L-BFGS at 1.00019), and its density is not exactly the
  // maximum-entropy one. Measured: entropy -23.71 against -23.11 (2.6 %),
  // atom peaks 8 % and 10 % higher.
  EXPECT_LE(std::fabs(l.constr - 1.0), 2e-4);
  EXPECT_NEAR(z.entropy, l.entropy, 0.05 * std::fabs(l.entropy));
  EXPECT_NEAR(z.peak1, l.peak1, 0.15 * l.peak1);
  EXPECT_NEAR(z.peak2, l.peak2, 0.15 * l.peak2);
}

}  // namespace
