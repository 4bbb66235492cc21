// The Cambridge kernels of a thread slice: the projected trial step keeps
// both F000 totals, an empty channel is never touched, and the partition sum
// of a normalised prior is 1.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/StructureFactor.h"
#include "mem/engine/ThreadData.h"
#include "negative_channel.h"

namespace {

// A slice of all 8 voxels of a 2x2x2 grid with the given multiplicities
// (FFT addressing into a local grid, no tables), densities and priors set
// from smooth non-flat patterns whose weighted sums are the totals.
class Slice {
 public:
  Slice(double qpos, double qneg, std::vector<int> mult) : slice_(0, 8, 0), mult_(std::move(mult)) {
    int grid[3] = {2, 2, 2};
    std::vector<int> xyz;
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) xyz.insert(xyz.end(), {x, y, z});
    std::vector<int> map = {0, 1, 2, 3, 4, 5, 6, 7};
    ObjVector<StructureFactor> refl;
    SliceSetup setup;
    setup.grid = grid;
    setup.qpos = qpos;
    setup.qneg = qneg;
    setup.xyz = xyz.data();
    setup.mult = mult_.data();
    setup.real = real_;
    setup.source = source_;
    setup.map = map.data();
    setup.refl = &refl;
    setup.nsym = 1;
    setup.fft = true;
    slice_.Create(setup);
    slice_.AllocateCambridgeVectors();
    Fill(slice_.rho_pos_, qpos, 0.3);
    if (qneg != 0.0) Fill(slice_.rho_neg_, qneg, 0.7);
    for (int i = 0; i < 8; ++i) {
      slice_.prior_pos_[i] = qpos / Weight();
      if (qneg != 0.0) slice_.prior_neg_[i] = qneg / Weight();
      slice_.dcdr_[i] = std::sin(1.3 * i + 0.2);
    }
  }

  ThreadData& operator*() { return slice_; }
  ThreadData* operator->() { return &slice_; }

  double Weight() const {
    double w = 0.0;
    for (int m : mult_) w += m;
    return w;
  }
  double WeightedSum(const VectorXD& v) const {
    double s = 0.0;
    for (int i = 0; i < 8; ++i) s += mult_[i] * v[i];
    return s;
  }

 private:
  // v_i proportional to 1 + 0.5 cos(phase + i), scaled to sum_i m_i v_i = q.
  void Fill(VectorXD& v, double q, double phase) {
    for (int i = 0; i < 8; ++i) v[i] = 1.0 + 0.5 * std::cos(phase + i);
    const double s = WeightedSum(v);
    for (int i = 0; i < 8; ++i) v[i] *= q / s;
  }

  ThreadData slice_;
  std::vector<int> mult_;
  double real_[8] = {};
  double* source_[8] = {};
};

TEST(CambridgeKernels, ProjectedTrialStepKeepsBothTotals) {
  const double qpos = 10.0, qneg = -3.0;
  Slice s(qpos, qneg, {1, 2, 1, 3, 1, 1, 4, 2});
  double a = 0.0, b = 0.0;
  s->Calc_dQdL(0.7, 0.3, 0.1, -0.2, a, b);
  EXPECT_GT(a, 0.0);
  EXPECT_GT(b, 0.0);
  double sp = 1, sn = 1, hp = 1, hn = 1;  // the kernel sets them
  s->Calc_Next_Rho3(1.5, sp, sn, hp, hn);
  EXPECT_NEAR(sp, s.WeightedSum(s->rho_pos_new_), 1e-12);
  EXPECT_NEAR(sn, s.WeightedSum(s->rho_neg_new_), 1e-12);
  EXPECT_NEAR(hp, s.WeightedSum(s->step_pos_), 1e-12);
  EXPECT_NEAR(hn, s.WeightedSum(s->step_neg_), 1e-12);
  EXPECT_GT(hp, 0.0);
  EXPECT_LT(hn, 0.0) << "the negative channel's curvature and step are negative";
  double shift_p = (qpos - sp) / hp, shift_n = (qneg - sn) / hn;
  s->Normalize3(shift_p, shift_n);
  EXPECT_NEAR(s.WeightedSum(s->rho_pos_new_), qpos, 1e-12);
  EXPECT_NEAR(s.WeightedSum(s->rho_neg_new_), qneg, 1e-12);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(s->rho_pos_new_[i], 0.0);
    EXPECT_LT(s->rho_neg_new_[i], 0.0);
    EXPECT_EQ(s->rho_total_[i], s->rho_pos_new_[i] + s->rho_neg_new_[i]);
  }
}

TEST(CambridgeKernels, StepOfAStationaryDensityIsZero) {
  // rho = prior exp(-lambda D) / Z is the maximum of S - lambda sum m D rho
  // under a fixed total: the gradient, with mu1 = ln Z, vanishes, and the
  // trial step leaves the densities where they are.
  const double q = 5.0, lambda = 0.4;
  Slice s(q, 0.0, {1, 1, 2, 1, 1, 1, 1, 1});
  double z = 0.0, unused = 0.0;
  s->Calc_mu2(lambda, z, unused);
  for (int i = 0; i < 8; ++i) s->rho_pos_[i] = s->prior_pos_[i] * std::exp(-lambda * s->dcdr_[i]) / z;
  EXPECT_NEAR(s.WeightedSum(s->rho_pos_), q, 1e-12);
  double g2 = 0.0;
  s->Calc_dQdL(lambda, 0.0, std::log(z), 0.0, g2, unused);
  EXPECT_LT(g2, 1e-26);
  double sp, sn, hp, hn;
  s->Calc_Next_Rho3(1.0, sp, sn, hp, hn);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(s->rho_pos_new_[i], s->rho_pos_[i], 1e-14);
}

TEST(CambridgeKernels, EmptyChannelIsNeverTouched) {
  // The slice holds no vectors for the absent channel (a kernel that
  // touched them would read or write through a null pointer).
  Slice s(6.0, 0.0, {1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(HoldsNoNegativeChannel(*s));
  double a = 0.0, b = 7.0;
  s->Calc_mu2(0.5, a, b);
  EXPECT_EQ(b, 7.0);
  s->Calc_dQdL(0.5, 0.1, 0.0, 0.0, a, b);
  EXPECT_EQ(b, 7.0);
  double sp, sn = 9, hp, hn = 9;
  s->Calc_Next_Rho3(1.0, sp, sn, hp, hn);
  EXPECT_EQ(sn, 0.0);
  EXPECT_EQ(hn, 0.0);
  double shift_p = (6.0 - sp) / hp, shift_n = 0.0;
  s->Normalize3(shift_p, shift_n);
  s->Calc_mu1(a, b);
  EXPECT_EQ(b, 7.0);
  EXPECT_TRUE(HoldsNoNegativeChannel(*s));
  EXPECT_NEAR(s.WeightedSum(s->rho_pos_new_), 6.0, 1e-12);
}

TEST(CambridgeKernels, PartitionSumOfTheNormalisedPriorIsOne) {
  // At lambda = 0, sum m prior/q is 1 for each channel, negative included.
  Slice s(4.0, -2.5, {2, 1, 1, 1, 3, 1, 1, 1});
  double zp = 0.0, zn = 0.0;
  s->Calc_mu2(0.0, zp, zn);
  EXPECT_NEAR(zp, 1.0, 1e-14);
  EXPECT_NEAR(zn, 1.0, 1e-14);
  // mu1 of the trial densities: -sum m ln(rho/prior), 0 at the prior.
  for (int i = 0; i < 8; ++i) {
    s->rho_pos_new_[i] = s->prior_pos_[i];
    s->rho_neg_new_[i] = s->prior_neg_[i];
  }
  double a = 0.0, b = 0.0;
  s->Calc_mu1(a, b);
  EXPECT_NEAR(a, 0.0, 1e-14);
  EXPECT_NEAR(b, 0.0, 1e-14);
}

}  // namespace
