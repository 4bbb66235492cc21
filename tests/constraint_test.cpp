// Generalized F constraints: the normalisation by (n - 1)!!, the agreement
// statistics, the weights of the orders, the derivatives against finite
// differences, the leading reflections, and the residual histogram.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bare_data.h"
#include "base/StructureFactor.h"
#include "mem/engine/Constraint.h"
#include "mem/MEMData.h"
#include "mem/results/ResidualHistogram.h"

namespace {

const double kDfact[8] = {1, 3, 15, 105, 945, 10395, 135135, 2027025};

// A data set in memory: nlead leading entries, nref1 singles, the groups
// with the given sizes, random structure factors, observations, weights and
// numbers of equivalents (1 to 6).
struct DataCase {
  int nlead = 0;
  int nref1 = 0;
  std::vector<int> groups;
  int mode = 0;       // group mode
  int algorithm = 1;  // fractions used as they are
  bool unit_W = false;
  // Members of one group with different weight factors (as the weighting by
  // lattice-plane spacing gives them).
  bool member_W_differ = false;
  unsigned seed = 1;
};

std::unique_ptr<BareData> MakeData(const DataCase& s) {
  std::unique_ptr<BareData> d(new BareData);
  std::mt19937 rng(s.seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  d->nlead_ = s.nlead;
  d->nref1_ = s.nref1;
  d->ngroups_ = static_cast<int>(s.groups.size());
  d->nref2_ = 0;
  for (int g : s.groups) d->nref2_ += g;
  d->group_size_ = s.groups;
  d->AllocateMemory();
  d->param_.hkl0_flag_ = s.mode;
  d->param_.algorithm_ = s.algorithm;
  const int nlist = s.nlead + s.nref1 + d->nref2_;
  for (int p = 0; p < nlist; ++p) {
    StructureFactor* sf = new StructureFactor();
    const int m = 1 + static_cast<int>(rng() % 6);
    sf->phase_.assign(2 * static_cast<std::size_t>(m), 0.0);
    sf->fcalcA_ = 10.0 * u(rng);
    sf->fcalcB_ = 10.0 * u(rng);
    d->reflections_.add(sf);
  }
  for (int i = 0; i < s.nref1; ++i) {
    d->fobs_re_[i] = 10.0 * u(rng);
    d->fobs_im_[i] = 10.0 * u(rng);
  }
  int j = s.nref1;
  for (std::size_t g = 0; g < s.groups.size(); ++g) {
    d->gobs_[g] = 5.0 + 5.0 * u(rng);
    d->gweight_[g] = 0.5 + 0.4 * u(rng);
    // Members carry their group's weight and one weight factor, as the
    // readers and the weighting step give them.
    const double W = s.unit_W ? 1.0 : 1.0 + 0.5 * u(rng);
    for (int k = 0; k < s.groups[g]; ++k, ++j) {
      d->weight_[j] = d->gweight_[g];
      d->adhoc_weight_[j] = s.member_W_differ ? W * (1.0 + 0.6 * k) : W;
    }
  }
  for (int i = 0; i < s.nref1; ++i) {
    d->weight_[i] = 0.2 + 0.15 * (u(rng) + 1.0);
    d->adhoc_weight_[i] = s.unit_W ? 1.0 : 1.0 + 0.5 * u(rng);
  }
  d->sum_fo_ = 100.0;
  d->sum_wfo2_ = 300.0;
  d->sum_go_ = 20.0;
  d->sum_wgo2_ = 40.0;
  for (int n = 2; n <= 16; n += 2) {
    Constraint* c = new Constraint();
    c->Create(d->nlead_, d->nref1_, d->nref2_, d->ngroups_, n, 1000);
    d->constraints_.add(c);
  }
  return d;
}

void SetFractions(MEMData& d, std::initializer_list<double> f) {
  int k = 0;
  for (double v : f) d.param_.fraction_[k++] = v;
}

// C of the data object's current structure factors, computed here from the
// definitions: normalised residuals, group values, the weights of the orders.
double BruteForceC(MEMData& d) {
  const double nobs = d.nref1_ + d.ngroups_;
  std::vector<double> s1(static_cast<std::size_t>(d.nref1_));
  double constr = 0.0;
  for (int i = 0; i < d.nref1_; ++i) {
    const StructureFactor* sf = d.reflections_[static_cast<std::size_t>(d.nlead_ + i)];
    const double dA = d.fobs_re_[i] - sf->fcalcA_, dB = d.fobs_im_[i] - sf->fcalcB_;
    s1[static_cast<std::size_t>(i)] = d.weight_[i] * (dA * dA + dB * dB);
    constr += s1[static_cast<std::size_t>(i)];
  }
  std::vector<double> xg;
  int j = d.nref1_;
  for (int g = 0; g < d.ngroups_; ++g) {
    double num = 0.0, den = 0.0;
    for (int k = 0; k < d.group_size_[g]; ++k) {
      const StructureFactor* sf = d.reflections_[static_cast<std::size_t>(d.nlead_ + j + k)];
      const double m = static_cast<double>(sf->phase_.size() / 2);
      num += d.param_.hkl0_flag_ == 0 ? m * (sf->fcalcA_ * sf->fcalcA_ + sf->fcalcB_ * sf->fcalcB_) : m * sf->fcalcA_;
      den += m;
    }
    const double gc = d.param_.hkl0_flag_ == 0 ? std::sqrt(num / den) : num / den;
    const double x = (d.gobs_[g] - gc) * std::sqrt(d.gweight_[g]);
    xg.push_back(x);
    constr += x * x;
    j += d.group_size_[g];
  }
  constr /= nobs;
  double C = 0.0;
  for (int k = 0; k < 8; ++k) {
    const int n = 2 * k + 2;
    double lambda = d.param_.fraction_[k];
    if (d.param_.algorithm_ == 0) lambda /= std::pow(constr, k);
    double sum = 0.0;
    for (int i = 0; i < d.nref1_; ++i) sum += d.adhoc_weight_[i] * std::pow(s1[static_cast<std::size_t>(i)], n / 2);
    int first = d.nref1_;
    for (int g = 0; g < d.ngroups_; ++g) {
      double gs = 0.0;
      for (int k2 = 0; k2 < d.group_size_[g]; ++k2) gs += d.adhoc_weight_[first + k2] * std::pow(xg[g] * xg[g], n / 2);
      sum += gs / d.group_size_[g];
      first += d.group_size_[g];
    }
    C += lambda * sum / (nobs * kDfact[k]);
  }
  return C;
}

TEST(GeneralizedConstraints, UnitResidualsGiveTheInverseDoubleFactorial) {
  // 2000 singles: (NREF1 + NGROUP) (n - 1)!! exceeds 2^31 at order 16, so
  // the normalisation must be formed in double precision.
  for (int nref1 : {5, 2000}) {
    const std::vector<int> groups = {2, 3, 1};
    Constraint c;
    c.Create(0, nref1, 6, 3, 2, 0);
    std::vector<double> x(static_cast<std::size_t>(nref1 + 6)), y(x.size(), 0.0);
    for (int i = 0; i < nref1; ++i) {
      const double a = 0.37 * i;  // s_i = x^2 + y^2 = 1 in every direction
      x[static_cast<std::size_t>(i)] = std::cos(a);
      y[static_cast<std::size_t>(i)] = std::sin(a);
    }
    const double gx[6] = {1, 1, -1, -1, -1, 1};
    for (int k = 0; k < 6; ++k) x[static_cast<std::size_t>(nref1 + k)] = gx[k];
    std::vector<int> sizes = groups;
    int orders[8] = {2, 4, 6, 8, 10, 12, 14, 16};
    double out[8];
    c.Calc_CFn(out, orders, 8, x.data(), y.data(), sizes);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], 1.0 / kDfact[k], 1e-14 / kDfact[k]) << "order " << orders[k];
  }
}

TEST(GeneralizedConstraints, CreateSetsTheDoubleFactorialAndZeroDerivatives) {
  for (int k = 0; k < 8; ++k) {
    Constraint c;
    c.Create(1, 3, 2, 1, 2 * k + 2, 0);
    EXPECT_EQ(c.dfact_, static_cast<int>(kDfact[k]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.grad_re_[i] + c.grad_im_[i], 0.0);
  }
  Constraint c0;
  c0.Create(0, 1, 0, 0, 0, 0);
  EXPECT_EQ(c0.dfact_, 1);
}

struct WeightCase {
  const char* name;
  int algorithm;
  int mode;
  std::initializer_list<double> fractions;
};

TEST(GeneralizedConstraints, ValueAndStatisticsMatchTheDefinitions) {
  const WeightCase cases[] = {
      {"default fractions", 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"ZSPA weights fraction/CONSTR^k", 0, 0, {0.5, 0.3, 0.0, 0.2, 0.1, 0.0, 0.05, 0.02}},
      {"ZSPA, group mode 1", 0, 1, {0.5, 0.3, 0.0, 0.2, 0.1, 0.0, 0.05, 0.02}},
      {"fractions as they are", 1, 0, {0.5, 0.3, 0.0, 0.2, 0.1, 0.0, 0.05, 0.02}},
      {"fractions as they are, group mode 1", 2, 1, {0.0, 0.3, 0.7, 0.0, 0.0, 0.0, 0.0, 0.01}},
  };
  for (const WeightCase& wc : cases) {
    SCOPED_TRACE(wc.name);
    DataCase s;
    s.nref1 = 40;
    s.groups = {2, 3, 1, 4};
    s.mode = wc.mode;
    s.algorithm = wc.algorithm;
    s.seed = 7;
    auto d = MakeData(s);
    SetFractions(*d, wc.fractions);
    d->Calc_Constraint(0);
    const double C = BruteForceC(*d);
    EXPECT_NEAR(d->cgen_, C, 1e-12 * std::fabs(C));
    // CONSTR and C2 are the same sum: with W = 1 and only order 2, C = CONSTR.
    double out[8];
    int orders[1] = {2};
    d->constraints_[0]->Calc_CFn(out, orders, 1, d->resid_x_, d->resid_y_, d->group_size_);
    EXPECT_NEAR(out[0], d->constr_, 1e-13 * d->constr_);
    EXPECT_NEAR(d->constr_, (d->conf_ + d->cong_) / (s.nref1 + 4), 1e-15 * d->constr_);
    EXPECT_NEAR(d->wrf_, std::sqrt((d->conf_ + d->cong_) / 340.0), 1e-15);
    EXPECT_GT(d->cong_, 0.0);
    // Every member of a group carries the group's residual; y stays 0.
    for (int j = s.nref1; j < s.nref1 + d->nref2_; ++j) EXPECT_EQ(d->resid_y_[j], 0.0);
    EXPECT_EQ(d->resid_x_[40], d->resid_x_[41]);
  }
}

TEST(GeneralizedConstraints, DefaultFractionsWithUnitWeightFactorsGiveCEqualToCONSTR) {
  DataCase s;
  s.nref1 = 30;
  s.groups = {2, 2};
  s.unit_W = true;
  s.algorithm = 0;
  auto d = MakeData(s);
  d->Calc_Constraint(0);
  EXPECT_NEAR(d->cgen_, d->constr_, 1e-13 * d->constr_);
  // Only order 2 contributes derivatives.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 34; ++i) EXPECT_EQ(d->constraints_[k]->grad_re_[i], 0.0);
}

// The merged derivatives of every list entry, the leading ones included,
// against central differences of C + P: the constraint and the penalty, as
// the L-BFGS objective holds them.
void CheckDerivatives(const DataCase& s, std::initializer_list<double> fractions) {
  auto d = MakeData(s);
  SetFractions(*d, fractions);
  d->penalty_weight_ = 0.7;
  d->Calc_Constraint(0);
  const int n = d->nlead_ + d->nref1_ + d->nref2_;
  std::vector<double> dre(d->deriv_re_, d->deriv_re_ + n), dim(d->deriv_im_, d->deriv_im_ + n);
  const double h = 1e-5;
  for (int p = 0; p < n; ++p) {
    StructureFactor* sf = d->reflections_[static_cast<std::size_t>(p)];
    for (int part = 0; part < 2; ++part) {
      double& v = part == 0 ? sf->fcalcA_ : sf->fcalcB_;
      const double v0 = v;
      v = v0 + h;
      d->Calc_Constraint(0);
      const double cp = d->cgen_ + d->penalty_;
      v = v0 - h;
      d->Calc_Constraint(0);
      const double cm = d->cgen_ + d->penalty_;
      v = v0;
      const double fd = (cp - cm) / (2 * h);
      const double an = part == 0 ? dre[p] : dim[p];
      // Rounding of C + P itself (huge at the high orders) bounds the
      // accuracy of the difference quotient.
      const double rounding = 1e-14 * std::fabs(cp) / h;
      EXPECT_NEAR(an, fd, 1e-6 * (1.0 + std::fabs(fd)) + rounding) << "entry " << p << (part == 0 ? " A" : " B");
    }
  }
}

TEST(GeneralizedConstraints, DerivativesMatchFiniteDifferences) {
  DataCase plain;
  plain.nref1 = 12;
  plain.groups = {2, 3, 1};
  plain.seed = 3;
  // A group's term is the mean of its members' weight factors times the
  // shared residual's power, so each member's derivative carries that mean;
  // the leading reflections' derivatives are those of their penalty term.
  DataCase lead_unequal_W;
  lead_unequal_W.nlead = 4;
  lead_unequal_W.nref1 = 9;
  lead_unequal_W.groups = {3, 2, 4};
  lead_unequal_W.member_W_differ = true;
  lead_unequal_W.seed = 5;
  for (DataCase s : {plain, lead_unequal_W}) {
    SCOPED_TRACE(s.nlead);
    for (int mode : {0, 1}) {
      SCOPED_TRACE(mode);
      s.mode = mode;
      CheckDerivatives(s, {1, 0, 0, 0, 0, 0, 0, 0});
      CheckDerivatives(s, {0.6, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.001});
    }
  }
  // Under ZSPA the order weights depend on CONSTR, which the derivatives hold
  // fixed; with order 2 alone the weight is its fraction.
  plain.algorithm = 0;
  plain.mode = 0;
  CheckDerivatives(plain, {1, 0, 0, 0, 0, 0, 0, 0});
}

TEST(GeneralizedConstraints, LeadingReflectionsComeFirstInTheMergedDerivatives) {
  DataCase s;
  s.nlead = 3;
  s.nref1 = 10;
  s.groups = {2, 2};
  s.seed = 11;
  auto d = MakeData(s);
  d->penalty_weight_ = 0.5;
  d->f000_pos_ = 10.0;
  d->sum_rho_pos_ = 9.0;
  d->Calc_Constraint(0);
  double lead = 0.0;
  for (int r = 0; r < 3; ++r) {
    const StructureFactor* sf = d->reflections_[static_cast<std::size_t>(r)];
    // The derivative of the penalty term w0 (A^2 + B^2) / (NREF1 + NGROUP).
    EXPECT_DOUBLE_EQ(d->deriv_re_[r], 2.0 * 0.5 * sf->fcalcA_ / 12.0);
    EXPECT_DOUBLE_EQ(d->deriv_im_[r], 2.0 * 0.5 * sf->fcalcB_ / 12.0);
    lead += sf->fcalcA_ * sf->fcalcA_ + sf->fcalcB_ * sf->fcalcB_;
  }
  EXPECT_NEAR(d->penalty_, 0.5 * 1.0 + 0.5 * lead / 12.0, 1e-12 * d->penalty_);
  // The observations start at list position NLEAD, their values agree with
  // the definitions, and their derivatives with finite differences.
  EXPECT_NEAR(d->cgen_, BruteForceC(*d), 1e-12 * d->cgen_);
  CheckDerivatives(s, {1, 0.5, 0, 0, 0, 0, 0, 0});
  // A weight of 0 for order 2 does not release the leading reflections.
  SetFractions(*d, {0, 1, 0, 0, 0, 0, 0, 0});
  d->Calc_Constraint(0);
  EXPECT_DOUBLE_EQ(d->deriv_re_[0], 2.0 * 0.5 * d->reflections_[0]->fcalcA_ / 12.0);
}

TEST(GeneralizedConstraints, OrdersOfWeightZeroContributeExactlyNothing) {
  DataCase s;
  s.nref1 = 8;
  s.groups = {2};
  s.algorithm = 0;
  auto d = MakeData(s);
  // A huge but finite residual: its 16th power overflows.
  d->fobs_re_[3] = 1e40;
  d->Calc_Constraint(0);
  EXPECT_TRUE(std::isfinite(d->cgen_));
  for (int p = 0; p < 10; ++p) EXPECT_TRUE(std::isfinite(d->deriv_re_[p]));
  // With a weight (fractions as they are) the overflow shows, as it should.
  d->param_.algorithm_ = 1;
  SetFractions(*d, {1, 0, 0, 0, 0, 0, 0, 1e-3});
  d->Calc_Constraint(0);
  EXPECT_FALSE(std::isfinite(d->cgen_));
  // An order whose weight returns to 0 leaves no stale derivatives behind.
  d->fobs_re_[3] = 1.0;
  d->Calc_Constraint(0);
  SetFractions(*d, {1, 0, 0, 0, 0, 0, 0, 0});
  d->Calc_Constraint(0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d->constraints_[7]->grad_re_[i], 0.0);
  EXPECT_NEAR(d->cgen_, BruteForceC(*d), 1e-12 * d->cgen_);
}

TEST(GeneralizedConstraints, GroupWithZeroCalculatedValueKeepsFiniteDerivatives) {
  DataCase s;
  s.nref1 = 4;
  s.groups = {2};
  s.mode = 0;
  auto d = MakeData(s);
  d->Calc_Constraint(0);
  const double before = d->deriv_re_[4];
  for (int p = 4; p < 6; ++p) d->reflections_[static_cast<std::size_t>(p)]->fcalcA_ = d->reflections_[static_cast<std::size_t>(p)]->fcalcB_ = 0.0;
  d->Calc_Constraint(0);
  EXPECT_EQ(d->gcalc_[0], 0.0);
  EXPECT_EQ(d->deriv_re_[4], before);
  EXPECT_TRUE(std::isfinite(d->cgen_));
}

// ---- residual histogram ----

std::vector<int> Histogram(std::vector<float> r) {
  std::vector<int> h;
  BuildResidualHistogram(r.data(), static_cast<int>(r.size()), h);
  return h;
}

TEST(ResidualHistogram, BinsFollowTheRoundedTenths) {
  EXPECT_EQ(Histogram({0.04f, -0.04f, 0.0f}), (std::vector<int>{-1, 0, 0, 3, 1, 0}));
  // 0.25 falls into bin 3, -0.25 into bin -2.
  const std::vector<int> h = Histogram({0.25f, -0.25f});
  ASSERT_EQ(h.size(), 2u * 8);
  EXPECT_EQ(h[0], -3);
  EXPECT_EQ(h[14], 4);
  for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(h[2 * b + 1], (h[2 * b] == 3 || h[2 * b] == -2) ? 1 : 0);
  // Residuals all above 1000: the range starts at 1000.
  const std::vector<int> high = Histogram({1000.5f, 1001.0f});
  EXPECT_EQ(high.front(), 9999);
  EXPECT_EQ(high[high.size() - 2], 10011);
}

TEST(ResidualHistogram, SkipsResidualsThatAreNotNumbersOrHuge) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<int> h = Histogram({0.0f, nan, inf, -inf, 1e30f, -3e9f, 0.1f});
  EXPECT_EQ(h, (std::vector<int>{-1, 0, 0, 1, 1, 1, 2, 0}));
  // Nothing counted: the histogram is left as it was.
  std::vector<int> old = {5, 7};
  const float none[2] = {nan, 1e20f};
  BuildResidualHistogram(none, 2, old);
  EXPECT_EQ(old, (std::vector<int>{5, 7}));
  BuildResidualHistogram(none, 0, old);
  EXPECT_EQ(old, (std::vector<int>{5, 7}));
  // The largest range stays bounded.
  const std::vector<int> wide = Histogram({-9999.0f, 9999.0f});
  EXPECT_EQ(wide.size(), 2u * (199980 + 3));
}

}  // namespace
