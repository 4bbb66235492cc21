// The L-BFGS run on prepared data objects: convergence on the P1 example
// with each channel's weighted sum at its F000; repeated minimiser runs that
// fail before their first iteration end at the cycle limit; after a failed
// line search the kept state is that of the restored point; the restart's
// lambda after a root-search warning.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/StructureFactor.h"
#include "lbfgs_engine_fixture.h"
#include "mem/algorithms/LBFGSControl.h"
#include "mem/algorithms/LBFGSRun.h"
#include "test_files.h"

namespace {

using lbfgs_test::Engine;
using lbfgs_test::Refl;

const std::string kP1 = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.mem";

using test_files::CountStarts;

class LbfgsRunP1 : public ::testing::TestWithParam<double> {};

TEST_P(LbfgsRunP1, ConvergesWithEachChannelAtItsF000) {
  const double qneg = GetParam();
  Engine e(kP1, 1, qneg);
  ASSERT_TRUE(e.ok());
  MEMData3D& d = e.d();
  d.cycle_ = 0;
  // The cycle count depends on the measured FFT plans (from 720 to over 1000
  // on this example); what is tested is where the run converges, so the
  // limit leaves room for plans measured on a busy machine.
  d.run_.max_cycles = 5000;
  ::testing::internal::CaptureStdout();
  d.L_BFGS();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("start lbfgs optimization\n"), 0u);
  EXPECT_LT(d.cycle_, d.run_.max_cycles);
  EXPECT_EQ(CountStarts(out, " CYCLE "), d.cycle_);
  EXPECT_LE(std::fabs(d.constr_ - 1.0), d.param_.tolerance_);
  const double total = d.f000_pos_ - d.f000_neg_;
  const double spos = e.WeightedSum(true), sneg = e.WeightedSum(false);
  EXPECT_LE(std::fabs(spos - d.f000_pos_) + std::fabs(sneg - d.f000_neg_), 1e-5 * total);
  EXPECT_NEAR(d.sum_rho_pos_, spos, 1e-10 * total);
  EXPECT_NEAR(d.sum_rho_neg_, sneg, 1e-10 * total);
  if (qneg == 0.0) {
    EXPECT_EQ(sneg, 0.0);
  }
  EXPECT_DOUBLE_EQ(d.lambda_cur_, 1.0 / d.multipliers_[0]);
  // Maximum entropy under the constraint: at the solution ln(rho/prior) +
  // sign D/alpha is one constant per channel (D = dC/drho, the sign that of
  // the channel), up to the gradient the run stopped at; ln(rho/prior)
  // itself spans several units.
  for (int channel = 0; channel < (qneg == 0.0 ? 1 : 2); ++channel) {
    const double sign = channel == 0 ? 1.0 : -1.0;
    double w = 0.0, mean = 0.0, mean_l = 0.0;
    std::vector<double> r, l, m;
    for (int t = 0; t < d.nthreads_; ++t) {
      ThreadData* th = d.threads_[t];
      for (int i = 0; i < th->slice_count_; ++i) {
        const double rho = channel == 0 ? th->rho_pos_new_[i] : th->rho_neg_new_[i];
        const double p = channel == 0 ? th->prior_pos_[i] : th->prior_neg_[i];
        l.push_back(std::log(rho / p));
        r.push_back(l.back() + sign * th->dcdr_[i] / d.multipliers_[0]);
        m.push_back(th->mult_[i] * std::fabs(rho));
        w += m.back();
        mean += m.back() * r.back();
        mean_l += m.back() * l.back();
      }
    }
    mean /= w;
    mean_l /= w;
    double spread = 0.0, spread_l = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      spread += m[i] * (r[i] - mean) * (r[i] - mean);
      spread_l += m[i] * (l[i] - mean_l) * (l[i] - mean_l);
    }
    spread = std::sqrt(spread / w);
    spread_l = std::sqrt(spread_l / w);
    // Measured: spread 6e-4 against 1.7 (positive) and 0.37 (negative).
    EXPECT_LT(spread, 2e-3) << "channel " << channel;
    EXPECT_GT(spread_l, 0.3) << "channel " << channel;
  }
  // The densities at the atoms against the model that generated the data:
  // Gaussian atoms Z (2 pi s^2)^(-3/2) exp(-r^2 / (2 s^2)), per voxel. The
  // data end at sin(theta)/lambda = 0.6 /A, so the peaks are broadened.
  const int n = d.grid_[0];
  auto density = [&](int x, int y, int z) {
    const int v = x + n * (y + n * z);
    return e.Density(v, true) + (qneg != 0.0 ? e.Density(v, false) : 0.0);
  };
  const double kPi = 3.141592653589793;
  auto peak = [&](double z, double s) { return z * std::pow(2 * kPi * s * s, -1.5) * d.voxel_volume_; };
  // Measured: one channel +3 % and +2 %; with 2 electrons moved into a flat
  // negative prior the total peaks lie 9 % low.
  const double tol = qneg == 0.0 ? 0.05 : 0.12;
  EXPECT_NEAR(density(6, 6, 6), peak(8, 0.40), tol * peak(8, 0.40));
  EXPECT_NEAR(density(15, 14, 16), peak(6, 0.45), tol * peak(6, 0.45));
  for (int dx : {-1, 1}) {
    EXPECT_GT(density(6, 6, 6), density(6 + dx, 6, 6));
    EXPECT_GT(density(15, 14, 16), density(15, 14 + dx, 16));
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, LbfgsRunP1, ::testing::Values(0.0, -2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return info.param == 0.0 ? "OneChannel" : "TwoChannels";
                         });

// A data object whose structure factors are not a number in a chosen range
// of structure-factor steps (counted once armed), so that the minimiser's
// line searches fail there.
class PoisonedData : public MEMData3D {
 public:
  void CalcFcalc_impl(int all) override {
    MEMData3D::CalcFcalc_impl(all);
    if (!armed_) return;
    ++calls_;
    if (calls_ >= first_ && calls_ <= last_) reflections_[nlead_]->fcalcA_ = NAN;
    // A run that does not end would call this without end.
    if (calls_ > 100) throw std::runtime_error("the run does not end");
  }
  bool armed_ = false;
  int calls_ = 0;
  int first_ = INT_MAX;
  int last_ = INT_MAX;
};

class LbfgsRunFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = lbfgs_test::CentredDataSet("run_immm.mem");
    auto obj = std::make_unique<PoisonedData>();
    data_ = obj.get();
    engine_ = std::make_unique<Engine>(path_, 1, 0.0, std::move(obj));
    ASSERT_TRUE(engine_->ok());
    data_->cycle_ = 0;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_;
  PoisonedData* data_ = nullptr;
  std::unique_ptr<Engine> engine_;
};

TEST_F(LbfgsRunFailures, MinimiserRunsWithoutProgressCountTowardsTheCycleLimit) {
  // Every evaluation fails: each minimiser run ends in its first line search
  // without an iteration. The run must still end at the cycle limit.
  data_->run_.max_cycles = 3;
  data_->armed_ = true;
  data_->first_ = 1;
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(data_->L_BFGS());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(data_->cycle_, 3);
  // (Its gradient is not a number either, so the minimiser refuses the
  // first step at once.)
  EXPECT_EQ(CountStarts(out, "L-BFGS optimization terminated with status code = -"), 3) << out;
  EXPECT_EQ(CountStarts(out, " CYCLE "), 0);
}

TEST_F(LbfgsRunFailures, KeepsTheStateOfTheRestoredPointAfterAFailedLineSearch) {
  // The start evaluation is sound, the 40 trials of the first line search
  // fail; the minimiser restores the start point.
  std::vector<double> start;
  ThreadData* first = data_->threads_[0];
  for (int i = 0; i < first->slice_count_; ++i) start.push_back(std::sqrt(first->mult_[i] * first->rho_pos_[i]));
  data_->run_.max_cycles = 1;
  data_->armed_ = true;
  data_->first_ = 2;
  data_->last_ = 41;
  ::testing::internal::CaptureStdout();
  data_->L_BFGS();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(CountStarts(out, "status code = -998\n"), 1);
  EXPECT_EQ(data_->cycle_, 1);
  // The variables are those of the start point ...
  const VectorXD& x = data_->variables_.Block(0);
  for (int i = 0; i < x.Dim(); ++i) ASSERT_DOUBLE_EQ(x[i], start[i]) << i;
  // ... and everything the run keeps describes that point, as a fresh
  // evaluation there shows.
  ASSERT_TRUE(std::isfinite(data_->constr_));
  struct Kept {
    double constr, cgen, spos, epos, q, fcalc;
    std::vector<double> rho;
  };
  auto snapshot = [&] {
    Kept k{data_->constr_, data_->cgen_, data_->sum_rho_pos_, data_->entropy_pos_, data_->q_,
           data_->reflections_[data_->nlead_]->fcalcA_, {}};
    for (int t = 0; t < data_->nthreads_; ++t) {
      ThreadData* th = data_->threads_[t];
      for (int i = 0; i < th->slice_count_; ++i) k.rho.push_back(th->rho_pos_new_[i]);
    }
    return k;
  };
  const Kept kept = snapshot();
  data_->armed_ = false;
  VectorXDMP g;
  g.Resize(data_->variables_);
  MEMData::_evaluate(data_, data_->variables_, g, data_->nasym_, 0.0);
  const Kept fresh = snapshot();
  EXPECT_NEAR(kept.constr, fresh.constr, 1e-12 * fresh.constr);
  EXPECT_NEAR(kept.cgen, fresh.cgen, 1e-12 * fresh.cgen);
  EXPECT_NEAR(kept.spos, fresh.spos, 1e-12 * fresh.spos);
  EXPECT_NEAR(kept.epos, fresh.epos, 1e-12 * (std::fabs(fresh.epos) + 1));
  EXPECT_NEAR(kept.q, fresh.q, 1e-12 * std::fabs(fresh.q));
  EXPECT_NEAR(kept.fcalc, fresh.fcalc, 1e-12 * (std::fabs(fresh.fcalc) + 1));
  ASSERT_EQ(kept.rho.size(), fresh.rho.size());
  for (std::size_t i = 0; i < kept.rho.size(); ++i) ASSERT_DOUBLE_EQ(kept.rho[i], fresh.rho[i]) << i;
}

// Callbacks of the root search with known roots.
double SqrtMinusHalf(void*, double x) { return std::sqrt(std::fabs(x)) - 0.5; }
double SquareMinusFour(void*, double x) { return x * x - 4.0; }
// x^2 - 4 with a bump around the root: the parabola point 2 is worse than
// the outer point on its side, so the search returns the middle point 1 and
// leaves 2, its last evaluation, behind.
double SquareWithBump(void*, double x) { return x * x - 4.0 + (std::fabs(x - 2.0) < 0.5 ? 50.0 : 0.0); }

TEST(LbfgsRestartLambda, TakesTheReturnedRootAfterAWarning) {
  // From 1 the triple is (0.25, 1, 4) with the root exactly at 0.25: both
  // parabola roots count as outside the triple, the search warns, returns the
  // middle point 1 and leaves 0.25 behind, a point it did not evaluate last.
  double lambda = 1.0;
  ::testing::internal::CaptureStdout();
  LbfgsRestartLambda(SqrtMinusHalf, nullptr, lambda);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(out.find("Oops! Something is wrong!"), std::string::npos) << out;
  EXPECT_EQ(lambda, 1.0);
}

TEST(LbfgsRestartLambda, KeepsTheLastEvaluatedPointOtherwise) {
  for (LineSearchFunc f : {SquareMinusFour, SquareWithBump}) {
    double lambda = 1.0;
    ::testing::internal::CaptureStdout();
    LbfgsRestartLambda(f, nullptr, lambda);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(lambda, 2.0, 1e-4);
  }
}

}  // namespace
