// The L-BFGS objective and its gradient on prepared data objects: the
// gradient against central finite differences of the objective (it is one
// eighth of the exact derivative), on P1 with the FFT and on a centred,
// centrosymmetric cell with direct summation, each with one and with two
// density channels; the densities, sums and entropies of the evaluated point;
// variables of 0 and of either sign.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lbfgs_engine_fixture.h"
#include "mem/algorithms/LBFGSControl.h"
#include "mem/algorithms/LBFGSRun.h"
#include "negative_channel.h"

namespace {

using lbfgs_test::Engine;
using lbfgs_test::Refl;

const std::string kP1 = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.mem";

struct Case {
  const char* name;
  bool centred;
  double qneg;  // 0: one channel
};

// Messages name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LbfgsObjective : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& s = GetParam();
    path_ = s.centred ? lbfgs_test::CentredDataSet("immm.mem") : kP1;
    engine_ = std::make_unique<Engine>(path_, 1, s.qneg);
    ASSERT_TRUE(engine_->ok());
    MEMData3D& d = engine_->d();
    ASSERT_EQ(d.use_fft_, !s.centred);  // both Fourier ways are covered
    LbfgsAssembleVariables(d);
    d.multipliers_.Resize(3);
    d.multipliers_[0] = LbfgsStartAlpha(d.cgen_, d.nref1_ + d.ngroups_, d.param_.tolerance_);
    d.multipliers_[1] = 0.3;
    d.multipliers_[2] = -0.2;
    // Away from the flat start, so that every term of f has a gradient
    // (entropy, channel sums off their F000, constraint).
    for (int b = 0; b < d.variables_.NumBlocks(); ++b) {
      VectorXD& x = d.variables_.Block(b);
      for (int i = 0; i < x.Dim(); ++i) x[i] *= 1.0 + 0.4 * std::sin(0.7 * (d.variables_.Offset(b) + i) + 0.3 * b);
    }
    g_.Resize(d.variables_);
  }
  void TearDown() override {
    if (GetParam().centred) std::remove(path_.c_str());
  }

  double F() { return MEMData::_evaluate(&engine_->d(), engine_->d().variables_, g_, engine_->d().nasym_, 0.0); }

  std::string path_;
  std::unique_ptr<Engine> engine_;
  VectorXDMP g_;
};

TEST_P(LbfgsObjective, GradientIsOneEighthOfTheFiniteDifferences) {
  // Voxels spread over every block (both channels, every slice).
  const double worst = lbfgs_test::CheckGradient(engine_->d(), g_, [this]() { return F(); }, 4);
  RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST_P(LbfgsObjective, EvaluatedPointHoldsItsDensitiesSumsAndEntropies) {
  MEMData3D& d = engine_->d();
  const double f = F();
  const bool two = GetParam().qneg != 0.0;
  const int nt = d.nthreads_;
  ASSERT_EQ(d.variables_.NumBlocks(), two ? 2 * nt : nt);
  double sx2[2] = {0.0, 0.0}, e[2] = {0.0, 0.0};
  for (int b = 0; b < d.variables_.NumBlocks(); ++b) {
    const bool positive = b < nt;
    ThreadData* th = d.threads_[b % nt];
    const VectorXD& x = d.variables_.Block(b);
    const VectorXD& rho = positive ? th->rho_pos_new_ : th->rho_neg_new_;
    const double* prior = positive ? th->prior_pos_ : th->prior_neg_;
    for (int i = 0; i < x.Dim(); ++i) {
      const double r = (positive ? 1.0 : -1.0) * x[i] * x[i] / th->mult_[i];
      EXPECT_NEAR(rho[i], r, 1e-15 * std::fabs(r));
      EXPECT_NEAR(th->rho_total_[i], th->rho_pos_new_[i] + NegativeTrial(*th, i), 1e-15);
      sx2[positive ? 0 : 1] += x[i] * x[i];
      e[positive ? 0 : 1] += th->mult_[i] * std::fabs(r) * std::log(r / prior[i]);
    }
  }
  // S+ is the sum of x^2 whatever the multiplicities; S- its negative.
  EXPECT_NEAR(d.sum_rho_pos_, sx2[0], 1e-12 * sx2[0]);
  EXPECT_NEAR(d.sum_rho_neg_, -sx2[1], 1e-12 * (sx2[1] + 1));
  EXPECT_NEAR(d.entropy_pos_, -e[0], 1e-10 * (std::fabs(e[0]) + 1));
  EXPECT_NEAR(d.entropy_neg_, -e[1], 1e-10 * (std::fabs(e[1]) + 1));
  if (!two) {
    EXPECT_EQ(d.sum_rho_neg_, 0.0);
    EXPECT_EQ(d.entropy_neg_, 0.0);
    EXPECT_FALSE(std::signbit(d.entropy_neg_)) << "printed as -0";
  }
  const double alpha = d.multipliers_[0];
  const double expected = e[0] + e[1] + (d.penalty_ - 1.0 + d.cgen_) / alpha +
                          0.3 * (d.f000_pos_ - d.sum_rho_pos_) + 0.2 * (d.f000_neg_ - d.sum_rho_neg_);
  EXPECT_NEAR(f, expected, 1e-10 * std::fabs(expected));
  EXPECT_EQ(d.q_, f);
}

TEST_P(LbfgsObjective, VariablesOfZeroAndOfEitherSign) {
  MEMData3D& d = engine_->d();
  const int last = d.variables_.NumBlocks() - 1;
  VectorXD& xb = d.variables_.Block(last);
  ASSERT_GE(xb.Dim(), 3);
  // A variable of 0 is a density of 0: 0 ln 0 counts as 0, and the exact
  // gradient there is 0.
  xb[0] = 0.0;
  const double f0 = F();
  EXPECT_TRUE(std::isfinite(f0));
  EXPECT_EQ(g_.Block(last)[0], 0.0);
  for (int b = 0; b <= last; ++b)
    for (int i = 0; i < g_.Block(b).Dim(); ++i) ASSERT_TRUE(std::isfinite(g_.Block(b)[i])) << b << " " << i;
  // The objective is even in every variable; its gradient element is odd.
  const double g2 = g_.Block(last)[2];
  ASSERT_NE(g2, 0.0);
  xb[2] = -xb[2];
  EXPECT_NEAR(F(), f0, 1e-12 * std::fabs(f0));
  EXPECT_NEAR(g_.Block(last)[2], -g2, 1e-9 * std::fabs(g2));
}

INSTANTIATE_TEST_SUITE_P(Cases, LbfgsObjective,
                         ::testing::Values(Case{"P1OneChannel", false, 0.0}, Case{"P1TwoChannels", false, -2.0},
                                           Case{"CentredOneChannel", true, 0.0},
                                           Case{"CentredTwoChannels", true, -3.0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
