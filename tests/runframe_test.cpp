// The frame of an analysis: the preparation (constraints, penalty weight,
// R-factor denominators, cycle 0 and its line), the dispatch to the
// algorithms, and the completion step (generalized constraint values,
// residual histogram with the observations after the leading reflections).

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/engine/Constraint.h"
#include "mem/MEMData.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "mem_model.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

// The program's messages collect here; Count counts overlapping occurrences.
std::string& g_out = print_capture::Text();
using print_capture::Capture;
int Count(const std::string& text, const std::string& what) { return test_files::CountStarts(text, what); }

void Tick(void* data, long& ms) { ++*static_cast<int*>(data); }

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_out.clear();
    IO::Printf = Capture;
    IO::PrintError = Capture;
  }
};

mem_model::ModelSetup TwoAtoms() {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z"};
  s.centring = {{0, 0, 0}};
  s.grid[0] = s.grid[1] = s.grid[2] = 12;
  s.atoms = {{0.25, 0.25, 0.25, 8.0, 0.40}, {0.5, 0.5833333333333333, 0.6666666666666666, -3.0, 0.45}};
  s.smax = 0.45;
  return s;
}

TEST_F(Frame, PreparationSetsUpCycleZero) {
  MEMData3D d;
  d.transform_choice_ = 1;
  ASSERT_TRUE(mem_model::Build(d, TwoAtoms()));
  d.nthreads_ = 2;
  int ticks = 0;
  d.PrepareCalculation(Tick, &ticks);
  EXPECT_EQ(ticks, 1);
  ASSERT_EQ(d.constraints_.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(d.constraints_[k]->order_, 2 * k + 2);
    EXPECT_EQ(d.constraints_[k]->nref1_, d.nref1_);
  }
  // W is normalised to a mean of 1, so w0 is the mean statistical weight.
  double w = 0.0, fo = 0.0, wfo2 = 0.0;
  for (int i = 0; i < d.nref1_; ++i) {
    w += d.adhoc_weight_[i] * d.weight_[i];
    const double f2 = d.fobs_re_[i] * d.fobs_re_[i] + d.fobs_im_[i] * d.fobs_im_[i];
    fo += std::sqrt(f2);
    wfo2 += d.weight_[i] * f2;
  }
  EXPECT_NEAR(d.penalty_weight_, w / d.nref1_, 1e-12 * d.penalty_weight_);
  EXPECT_NEAR(d.sum_fo_, fo, 1e-12 * fo);
  EXPECT_NEAR(d.sum_wfo2_, wfo2, 1e-12 * wfo2);
  EXPECT_EQ(d.sum_go_, 0.0);
  // The flat start: every calculated structure factor is 0, so RF = 1.
  EXPECT_NEAR(d.rf_, 1.0, 1e-12);
  EXPECT_EQ(d.rf0_, d.rf_);
  EXPECT_EQ(d.constr0_, d.constr_);
  EXPECT_EQ(d.conf0_, d.conf_);
  // F000 powers by the recurrence against the binomial forms.
  const double a = d.f000_pos_, b = d.f000_neg_;
  for (int k = 2; k <= 8; ++k) {
    const double e = (std::pow(a + b, k) + std::pow(a - b, k)) / 2.0;
    const double o = (std::pow(a + b, k) - std::pow(a - b, k)) / 2.0;
    EXPECT_NEAR(d.f000_powers_[2 * (k - 2)], e, 1e-12 * std::pow(std::fabs(a) + std::fabs(b), k));
    EXPECT_NEAR(d.f000_powers_[2 * (k - 2) + 1], o, 1e-12 * std::pow(std::fabs(a) + std::fabs(b), k));
  }
  char line[200];
  std::snprintf(line, sizeof line, " CYCLE 0:\n CONSTR = %15.7E CONF = %15.7E CONG = %15.7E\n", d.constr_, d.conf_,
                d.cong_);
  EXPECT_NE(g_out.find(line), std::string::npos);
  std::snprintf(line, sizeof line, "  DELTA = %15.7E   RF = %15.6f  wRF = %15.6f\n\n", 0.0, d.rf_, d.wrf_);
  EXPECT_NE(g_out.find(line), std::string::npos);
}

TEST_F(Frame, AlgorithmsWithoutTheirRunEndCleanlyWithAMessage) {
  struct Case {
    int algorithm;
    bool cambridge;  // a Cambridge run (its first root search prints)
  } cases[] = {{1, false}, {2, true}, {3, true}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    g_out.clear();
    MEMData3D d;
    d.transform_choice_ = 2;
    ASSERT_TRUE(mem_model::Build(d, TwoAtoms()));
    d.nthreads_ = 2;
    d.param_.algorithm_ = c.algorithm;
    d.param_.max_cycles_ = 3;
    int ticks = 0;
    d.PrepareCalculation(Tick, &ticks);
    d.MaxEnt();
    EXPECT_EQ(Count(g_out, "not available yet"), 0);
    EXPECT_EQ(Count(g_out, "      C = ") > 0, c.cambridge);
    // One completion step, plus the intermediate one of "ZSPA then Cambridge".
    EXPECT_EQ(ticks, 1 + (c.algorithm == 3 ? 2 : 1));
    // The L-BFGS run prints every iteration up to the cycle limit.
    EXPECT_EQ(Count(g_out, ": step = "), c.algorithm == 1 ? 3 : 0);
    EXPECT_EQ(d.cycle_, c.algorithm == 7 ? 0 : 3);
    // The completion step always fills the generalized constraint values.
    EXPECT_NEAR(d.cn_[0], d.constr_, 1e-12 * d.constr_);
    EXPECT_EQ(d.cn_orders_[7], 16);
  }
}

// The completion step alone, on a list with leading reflections.
class Completion : public MEMData {
 public:
  bool ReadFobs() override { return false; }
  void CalcFcalc_impl(int) override {}
  int WriteOutputFiles() override { return 5; }
  void CalcFlnR() override {}
  void DFT_Derivatives() override {}
  std::string MakeThreadData() override { return {}; }
};

TEST(CompletionStep, HistogramPairsEachObservationWithItsListEntry) {
  Completion d;
  d.nlead_ = 2;
  d.nref1_ = 4;
  d.AllocateMemory();
  const double fcalc[6] = {1e6, -1e6, 3.0, 4.0, 5.0, 6.0};  // the leading entries far off
  for (int p = 0; p < 6; ++p) {
    StructureFactor* sf = new StructureFactor();
    sf->phase_.assign(2, 0.0);
    sf->fcalcA_ = fcalc[p];
    d.reflections_.add(sf);
  }
  const double fobs[4] = {3.0, 4.0, 5.05, -6.0};  // |Fo| - |Fc| = 0, 0, 0.05, 0
  for (int i = 0; i < 4; ++i) {
    d.fobs_re_[i] = fobs[i];
    d.fobs_im_[i] = 0.0;
    d.weight_[i] = 4.0;  // residual 0.05 x 2 = 0.1: bin 1
    d.resid_x_[i] = 1.0;
  }
  Constraint* c = new Constraint();
  c->Create(2, 4, 0, 0, 2, 0);
  d.constraints_.add(c);
  d.param_.algorithm_ = 1;  // the entropy is the algorithm's own
  int ticks = 0;
  d.callback_ = Tick;
  d.callback_data_ = &ticks;
  EXPECT_EQ(d.PostCalculation(), 5);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(d.histogram_, (std::vector<int>{-1, 0, 0, 3, 1, 1, 2, 0}));
  // Unit residuals: each generalized value is 1/(n - 1)!!.
  double dfact = 1.0;
  for (int k = 0; k < 8; ++k) {
    if (k > 0) dfact *= 2 * k + 1;
    EXPECT_NEAR(d.cn_[k], 1.0 / dfact, 1e-15);
  }
}

}  // namespace
