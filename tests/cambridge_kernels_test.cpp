// The Cambridge kernels of a thread slice: the projected trial step keeps
// both F000 totals, an empty channel is never touched, the partition sum of a
// normalised prior is 1, and the one-pass kernels give the bits of the
// separate passes.

#include <gtest/gtest.h>

#include <algorithm>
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
  // reversed: voxel i lies on grid point 7 - i, so the voxels are no block
  // of the grid in grid order.
  Slice(double qpos, double qneg, std::vector<int> mult, bool reversed = false)
      : slice_(0, 8, 0), mult_(std::move(mult)) {
    int grid[3] = {2, 2, 2};
    std::vector<int> xyz;
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) xyz.insert(xyz.end(), {x, y, z});
    std::vector<int> map = {0, 1, 2, 3, 4, 5, 6, 7};
    if (reversed) {
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) std::swap(xyz[3 * i + c], xyz[3 * (7 - i) + c]);
      std::reverse(map.begin(), map.end());
    }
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
  double* Grid() { return real_; }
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

// The trial step's second pass in one loop: projection, entropy and totals
// (into rho_total_ or the transform input) give the bits of the separate
// kernels.
TEST(CambridgeKernels, OnePassProjectionGivesTheBitsOfTheSeparatePasses) {
  const struct {
    double qpos, qneg;
    bool to_grid;
  } cases[] = {{20.0, 0.0, false}, {20.0, 0.0, true}, {20.0, -5.0, false}, {20.0, -5.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.qneg << (c.to_grid ? " into the grid" : " into the totals"));
    const std::vector<int> mult = {1, 2, 1, 1, 2, 1, 4, 2};
    Slice a(c.qpos, c.qneg, mult), b(c.qpos, c.qneg, mult);
    double sa[4], sb[4];
    a->Calc_Next_Rho3(0.5, sa[0], sa[1], sa[2], sa[3]);
    b->Calc_Next_Rho3(0.5, sb[0], sb[1], sb[2], sb[3]);
    double shift_p = (c.qpos - sa[0]) / sa[2];
    double shift_n = c.qneg != 0.0 ? (c.qneg - sa[1]) / sa[3] : 0.0;
    const double sp = shift_p, sn = shift_n;
    a->Normalize3(shift_p, shift_n);
    double ea[2] = {0.0, 0.0}, eb[2] = {0.0, 0.0};
    a->Calc_Partial_Entropy(ea[0], ea[1]);
    for (int i = 0; i < 8; ++i) b->rho_total_[i] = b.Grid()[i] = std::nan("");
    b->Normalize3Entropy(sp, sn, c.to_grid ? b.Grid() : nullptr, eb[0], eb[1]);
    EXPECT_EQ(ea[0], eb[0]);
    EXPECT_EQ(ea[1], eb[1]);
    const double* total = c.to_grid ? b.Grid() : b->rho_total_.Data();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(a->rho_pos_new_[i], b->rho_pos_new_[i]) << i;
      if (c.qneg != 0.0) {
        EXPECT_EQ(a->rho_neg_new_[i], b->rho_neg_new_[i]) << i;
      }
      EXPECT_EQ(a->rho_total_[i], total[i]) << i;
    }
  }
}

// The partition sums with dC/drho read from the grid at the voxels' own
// points (a block, or points in any order) give the bits of Calc_mu2 and
// leave dC/drho in the slice.
TEST(CambridgeKernels, PartitionSumsFromTheGridGiveTheBitsOfTheSliceKernel) {
  for (bool reversed : {false, true}) {
    for (double qneg : {0.0, -5.0}) {
      SCOPED_TRACE(testing::Message() << (reversed ? "points reversed" : "a block") << ", q- " << qneg);
      const std::vector<int> mult = {1, 2, 1, 1, 2, 1, 4, 2};
      Slice a(20.0, qneg, mult, reversed), b(20.0, qneg, mult, reversed);
      for (int i = 0; i < 8; ++i) {
        b.Grid()[reversed ? 7 - i : i] = a->dcdr_[i];
        b->dcdr_[i] = std::nan("");
      }
      double za[2] = {0.0, 0.0}, zb[2] = {0.0, 0.0};
      a->Calc_mu2(0.8, za[0], za[1]);
      b->Calc_mu2_FromGrid(0.8, zb[0], zb[1]);
      EXPECT_EQ(za[0], zb[0]);
      EXPECT_EQ(za[1], zb[1]);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(a->dcdr_[i], b->dcdr_[i]) << i;
    }
  }
}
