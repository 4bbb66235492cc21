// The Fourier steps against independent truth: the FFT and the direct sum
// agree with each other and with a brute-force sum over the whole cell;
// symmetry-equivalent reflections have equal amplitudes and absent ones
// vanish; the derivative transform matches finite differences of a linear
// functional of the structure factors, in both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "fourier_fixture.h"

namespace {

using fx::Complex;
using fx::Index;

struct Result {
  std::vector<Complex> f;     // structure factors of the whole list
  std::vector<double> dcdr;   // dC/drho of every asymmetric-unit voxel, in order
  std::vector<Complex> truth; // brute-force structure factors
};

std::vector<Complex> ListValues(MEMData3D& d) {
  std::vector<Complex> f;
  for (std::size_t j = 0; j < d.reflections_.size(); ++j)
    f.emplace_back(d.reflections_[j]->fcalcA_, d.reflections_[j]->fcalcB_);
  return f;
}

std::vector<double> Derivatives(MEMData3D& d) {
  std::vector<double> out;
  for (std::size_t t = 0; t < d.threads_.size(); ++t)
    for (int i = 0; i < d.threads_[t]->slice_count_; ++i) out.push_back(d.threads_[t]->dcdr_[i]);
  return out;
}

// Random derivatives per list entry (leading, singles, members).
void SetRandomDerivatives(MEMData3D& d, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = d.nlead_ + d.nref1_ + d.nref2_;
  for (int r = 0; r < n; ++r) {
    d.deriv_re_[r] = u(gen);
    d.deriv_im_[r] = u(gen);
  }
}

// One way (FFT or DFT) on one data set: all structure factors, the
// derivatives, and the brute-force truth. The data object is gone when this
// returns, so the FFT kit's cleanup cannot touch another object's plans.
Result RunOneWay(fx::Setup s, int mode, unsigned seed) {
  s.mode = mode;
  auto d = fx::Build(s);
  EXPECT_EQ(d->use_fft_, mode == 1);
  fx::SetRandomDensity(*d, seed);
  d->CalcFcalc(1);
  Result r;
  r.f = ListValues(*d);
  SetRandomDerivatives(*d, seed + 11);
  d->DFT_Derivatives();
  r.dcdr = Derivatives(*d);
  std::vector<double> cell = fx::ExpandToCell(*d, [](ThreadData* t, int i) { return t->rho_total_[i]; });
  for (std::size_t j = 0; j < d->reflections_.size(); ++j)
    r.truth.push_back(fx::BruteForce(cell, d->grid_, d->reflections_[j]->hkl_[0]));
  return r;
}

double MaxAbs(const std::vector<Complex>& f) {
  double m = 0.0;
  for (const Complex& c : f) m = std::max(m, std::abs(c));
  return m;
}

void ExpectClose(const std::vector<Complex>& a, const std::vector<Complex>& b, double scale, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t j = 0; j < a.size(); ++j)
    EXPECT_LE(std::abs(a[j] - b[j]), 1e-10 * scale) << what << " entry " << j << ": " << a[j] << " vs " << b[j];
}

// Every reflection of the box |h|, |k|, |l| <= hmax with the first index
// not negative, one list entry per index tuple (so equivalents appear as
// separate entries).
std::vector<Index> Box(int hx, int hy, int hz) {
  std::vector<Index> list;
  for (int h = 0; h <= hx; ++h)
    for (int k = -hy; k <= hy; ++k)
      for (int l = -hz; l <= hz; ++l)
        if (h != 0 || k != 0 || l != 0) list.push_back({h, k, l});
  return list;
}

struct GroupCase {
  const char* label;
  const fx::Group& group;
  std::array<int, 3> grid;
  int hmax[3];
  bool real;  // every structure factor real (inversion at the origin)
};

class FourierWays : public ::testing::TestWithParam<int> {};

const GroupCase& CaseAt(int i) {
  static const GroupCase cases[] = {
      {"P 21 21 21 (acentric)", fx::P212121(), {{8, 6, 10}}, {3, 2, 4}, false},
      {"P 21/c, International Tables order", fx::P21c(), {{6, 8, 8}}, {2, 3, 3}, true},
      {"P 21/c, inversion mates paired", fx::P21cPaired(), {{6, 8, 8}}, {2, 3, 3}, true},
      {"I 21 21 21 (centred, acentric)", fx::I212121(), {{8, 8, 6}}, {3, 3, 2}, false},
      {"C 2/c (centred, centrosymmetric)", fx::C2c(), {{8, 6, 8}}, {3, 2, 3}, true},
      {"P 61 (hexagonal)", fx::P61(), {{6, 6, 12}}, {1, 1, 5}, false},
      {"F m -3 m (192 operators)", fx::Fm3m(), {{8, 8, 8}}, {1, 1, 1}, true},
      {"P 1", fx::P1(), {{5, 4, 3}}, {2, 1, 1}, false},
      {"I 21 21 21, centred copies interleaved", fx::I212121Interleaved(), {{8, 8, 6}}, {3, 3, 2}, false},
      {"P -1, inversion off the origin", fx::Pm1Shifted(), {{8, 4, 4}}, {3, 1, 1}, false},
      // Hexagonal equivalents such as (3, -6) of (3, 3) lie beyond the range.
      {"P 61, images beyond the range", fx::P61(), {{8, 8, 6}}, {3, 3, 2}, false},
  };
  return cases[i];
}

// The case's group and grid with every reflection of its index box observed.
fx::Setup SetupOf(const GroupCase& c) {
  fx::Setup s;
  s.group = &c.group;
  s.grid = c.grid;
  s.observed = Box(c.hmax[0], c.hmax[1], c.hmax[2]);
  return s;
}

TEST_P(FourierWays, FftDirectSumAndBruteForceAgree) {
  const GroupCase& c = CaseAt(GetParam());
  SCOPED_TRACE(c.label);
  fx::Setup s = SetupOf(c);
  // Put a few at the head and at the end, so both other sections take part.
  s.lead.assign(s.observed.begin(), s.observed.begin() + 2);
  s.unobserved.assign(s.observed.end() - 3, s.observed.end());
  s.observed.erase(s.observed.begin(), s.observed.begin() + 2);
  s.observed.resize(s.observed.size() - 3);
  const Result fft = RunOneWay(s, 1, 5);
  const Result dft = RunOneWay(s, 2, 5);
  const double scale = std::max(MaxAbs(fft.truth), 1.0);
  ExpectClose(fft.f, dft.f, scale, "FFT vs DFT");
  ExpectClose(fft.f, fft.truth, scale, "FFT vs brute force");
  ExpectClose(dft.f, dft.truth, scale, "DFT vs brute force");

  // Derivatives: both ways give the same dC/drho on every voxel.
  ASSERT_EQ(fft.dcdr.size(), dft.dcdr.size());
  double dscale = 0.0;
  for (double v : dft.dcdr) dscale = std::max(dscale, std::fabs(v));
  ASSERT_GT(dscale, 0.0);
  for (std::size_t i = 0; i < fft.dcdr.size(); ++i)
    EXPECT_NEAR(fft.dcdr[i], dft.dcdr[i], 1e-10 * dscale) << "voxel " << i;

  if (c.real) {
    for (const Complex& f : fft.f) EXPECT_EQ(f.imag(), 0.0);
    for (const Complex& f : dft.f) EXPECT_EQ(f.imag(), 0.0);
  } else {
    double largest = 0.0;
    for (const Complex& f : fft.truth) largest = std::max(largest, std::fabs(f.imag()));
    EXPECT_GT(largest, 1e-3 * scale);
  }
}

TEST_P(FourierWays, EquivalentsShareAmplitudesAndAbsentReflectionsVanish) {
  const GroupCase& c = CaseAt(GetParam());
  SCOPED_TRACE(c.label);
  fx::Setup s = SetupOf(c);
  for (int mode : {1, 2}) {
    s.mode = mode;
    auto d = fx::Build(s);
    fx::SetRandomDensity(*d, 9);
    d->CalcFcalc(1);
    const double scale = std::max(MaxAbs(ListValues(*d)), 1.0);
    ObjVector<StructureFactor> absent;
    for (std::size_t j = 0; j < d->reflections_.size(); ++j) {
      StructureFactor* sf = d->reflections_[j];
      const Complex f(sf->fcalcA_, sf->fcalcB_);
      // Each tuple of the orbit (Friedel mates included) as its own list
      // entry: find its value and compare amplitudes.
      for (std::size_t e = 0; e < sf->hkl_.size(); ++e) {
        const int* h = sf->hkl_[e];
        for (std::size_t k = 0; k < d->reflections_.size(); ++k) {
          const int* g = d->reflections_[k]->hkl_[0];
          if (g[0] == h[0] && g[1] == h[1] && g[2] == h[2]) {
            const Complex fk(d->reflections_[k]->fcalcA_, d->reflections_[k]->fcalcB_);
            EXPECT_NEAR(std::abs(fk), std::abs(f), 1e-10 * scale) << "mode " << mode << " entry " << j;
          }
        }
      }
      // A reflection whose orbit sum vanishes is systematically absent.
      const bool is_absent = sf->phase_.size() >= 2 && std::fabs(sf->phase_[1]) != 1.0 &&
                             std::hypot(sf->phase_[0], sf->phase_[1]) < 1e-6;
      if (is_absent) {
        EXPECT_LE(std::abs(f), 1e-10 * scale) << "absent entry " << j << " mode " << mode;
      }
    }
  }
}

// Each case is named after its group: letters and digits, '_' for the rest.
std::string GroupCaseName(const ::testing::TestParamInfo<int>& info) {
  std::string name;
  for (const char* c = CaseAt(info.param).label; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)))
      name += *c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Groups, FourierWays, ::testing::Range(0, 11), GroupCaseName);

// The absent reflections of the groups, by their reflection conditions.
TEST(FourierSteps, ReflectionConditionsHoldInBothWays) {
  struct Case {
    const fx::Group& group;
    std::array<int, 3> grid;
    std::vector<Index> absent;
    std::vector<Index> present;
  };
  const Case cases[] = {
      {fx::P212121(), {{8, 8, 8}}, {{1, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {{2, 0, 0}, {0, 2, 0}, {1, 1, 0}}},
      {fx::I212121(), {{8, 8, 8}}, {{1, 0, 0}, {1, 1, 1}, {2, 1, 0}}, {{1, 1, 0}, {2, 0, 0}, {1, 2, 1}}},
      {fx::C2c(), {{8, 8, 8}}, {{1, 0, 0}, {0, 0, 1}, {1, 2, 1}}, {{1, 1, 0}, {2, 0, 2}, {1, 1, 1}}},
      {fx::P61(), {{6, 6, 12}}, {{0, 0, 1}, {0, 0, 5}}, {{0, 0, 0}, {1, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group.name);
    for (int mode : {1, 2}) {
      fx::Setup s;
      s.group = &c.group;
      s.grid = c.grid;
      s.observed = c.absent;
      s.observed.insert(s.observed.end(), c.present.begin(), c.present.end());
      s.mode = mode;
      auto d = fx::Build(s);
      fx::SetRandomDensity(*d, 3);
      d->CalcFcalc(0);
      for (std::size_t j = 0; j < c.absent.size(); ++j)
        EXPECT_LE(std::hypot(d->reflections_[j]->fcalcA_, d->reflections_[j]->fcalcB_), 1e-10)
            << "mode " << mode << " entry " << j;
      for (std::size_t j = c.absent.size(); j < d->reflections_.size(); ++j)
        EXPECT_GT(std::hypot(d->reflections_[j]->fcalcA_, d->reflections_[j]->fcalcB_), 1e-6)
            << "mode " << mode << " entry " << j;
    }
  }
}

// A linear functional L = sum_r dR_r A_r + dI_r B_r of the structure factors
// the constraint needs: raising the density of voxel i by e changes L by
// e m_i dC/drho_i (the derivative is that of one point of the orbit).
TEST(FourierSteps, DerivativesMatchFiniteDifferencesOfALinearFunctional) {
  for (const fx::Group* g : {&fx::P212121(), &fx::C2c(), &fx::P61()}) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE(g->name + (mode == 1 ? " FFT" : " DFT"));
      fx::Setup s;
      s.group = g;
      s.grid = g == &fx::P61() ? std::array<int, 3>{{8, 8, 12}} : std::array<int, 3>{{8, 6, 8}};
      s.lead = {{0, 0, 1}, {1, 0, 0}};  // absent in some of the groups: still part of L
      s.observed = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {0, 2, 3}};
      s.unobserved = {{1, 1, 2}};
      s.mode = mode;
      auto d = fx::Build(s);
      fx::SetRandomDensity(*d, 21);
      SetRandomDerivatives(*d, 4);
      const int n = d->nlead_ + d->nref1_ + d->nref2_;
      auto functional = [&]() {
        d->CalcFcalc(0);
        double sum = 0.0;
        for (int r = 0; r < n; ++r)
          sum += d->deriv_re_[r] * d->reflections_[r]->fcalcA_ + d->deriv_im_[r] * d->reflections_[r]->fcalcB_;
        return sum;
      };
      const double base = functional();
      d->DFT_Derivatives();
      int checked = 0;
      for (std::size_t t = 0; t < d->threads_.size(); ++t) {
        ThreadData* slice = d->threads_[t];
        // A few voxels per slice: each check is a whole structure-factor step.
        const int step = std::max(1, slice->slice_count_ / 3);
        for (int i = 0; i < slice->slice_count_; i += step, ++checked) {
          const double grad = slice->mult_[i] * slice->dcdr_[i];
          const double e = 0.25;
          slice->rho_pos_new_[i] += e;
          slice->rho_total_[i] += e;
          const double moved = functional();
          slice->rho_pos_new_[i] -= e;
          slice->rho_total_[i] -= e;
          EXPECT_NEAR((moved - base) / e, grad, 1e-9 * (1.0 + std::fabs(grad))) << "slice " << t << " voxel " << i;
        }
      }
      EXPECT_GT(checked, 5);
    }
  }
}

TEST(FourierSteps, UnobservedReflectionsKeepTheirValuesUnlessAllAreAsked) {
  for (int mode : {1, 2}) {
    fx::Setup s;
    s.group = &fx::P212121();
    s.observed = {{1, 1, 0}, {2, 1, 1}};
    s.unobserved = {{1, 2, 3}, {3, 1, 1}};
    s.mode = mode;
    auto d = fx::Build(s);
    fx::SetRandomDensity(*d, 2);
    for (int j = 2; j < 4; ++j) d->reflections_[j]->fcalcA_ = d->reflections_[j]->fcalcB_ = 777.0;
    d->CalcFcalc(0);
    for (int j = 2; j < 4; ++j) {
      EXPECT_EQ(d->reflections_[j]->fcalcA_, 777.0);
      EXPECT_EQ(d->reflections_[j]->fcalcB_, 777.0);
    }
    d->CalcFcalc(1);
    for (int j = 2; j < 4; ++j) EXPECT_NE(d->reflections_[j]->fcalcA_, 777.0);
  }
}

// ln coefficients: the Fourier coefficients of -ln(rho+/prior+), plus
// ln(rho-/prior-) with a negative channel, for the leading and observed
// entries.
TEST(FourierSteps, LnCoefficientsMatchBruteForce) {
  for (double qneg : {0.0, -20.0}) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE(std::string(mode == 1 ? "FFT" : "DFT") + (qneg != 0.0 ? ", two channels" : ", one channel"));
      fx::Setup s;
      s.group = &fx::P212121();
      s.grid = {{8, 6, 10}};
      s.lead = {{1, 0, 0}};
      s.observed = {{1, 1, 0}, {2, 1, 1}, {0, 2, 3}, {3, 2, 1}};
      s.unobserved = {{1, 2, 2}};
      s.qneg = qneg;
      s.mode = mode;
      auto d = fx::Build(s);
      fx::SetRandomDensity(*d, 8);
      // A prior that is not flat, so the ratio matters.
      for (std::size_t t = 0; t < d->threads_.size(); ++t)
        for (int i = 0; i < d->threads_[t]->slice_count_; ++i) {
          d->threads_[t]->prior_pos_[i] = 0.3 + 0.01 * i;
          if (qneg != 0.0) d->threads_[t]->prior_neg_[i] = -0.2 - 0.01 * i;
        }
      std::vector<double> cell = fx::ExpandToCell(*d, [&](ThreadData* t, int i) {
        double v = -std::log(t->rho_pos_new_[i] / t->prior_pos_[i]);
        if (qneg != 0.0) v += std::log(t->rho_neg_new_[i] / t->prior_neg_[i]);
        return v;
      });
      d->CalcFlnR();
      const int n = d->nlead_ + d->nref1_ + d->nref2_;
      for (int j = 0; j < n; ++j) {
        const Complex truth = fx::BruteForce(cell, d->grid_, d->reflections_[j]->hkl_[0]);
        EXPECT_NEAR(d->flnr_re_[j], truth.real(), 1e-9 * (1.0 + std::abs(truth))) << j;
        EXPECT_NEAR(d->flnr_im_[j], truth.imag(), 1e-9 * (1.0 + std::abs(truth))) << j;
      }
    }
  }
}

// More slices than voxels: the empty slices contribute nothing.
TEST(FourierSteps, SlicesWithoutVoxels) {
  fx::Setup s;
  s.group = &fx::Pm1();
  s.grid = {{3, 3, 1}};
  s.observed = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  s.threads = 8;
  for (int mode : {1, 2}) {
    s.mode = mode;
    auto d = fx::Build(s);
    ASSERT_EQ(d->nasym_, 5);
    int empty = 0;
    for (std::size_t t = 0; t < d->threads_.size(); ++t) empty += d->threads_[t]->slice_count_ == 0;
    EXPECT_EQ(empty, 3);
    fx::SetRandomDensity(*d, 1);
    d->CalcFcalc(1);
    std::vector<double> cell = fx::ExpandToCell(*d, [](ThreadData* t, int i) { return t->rho_total_[i]; });
    for (std::size_t j = 0; j < d->reflections_.size(); ++j) {
      const Complex truth = fx::BruteForce(cell, d->grid_, d->reflections_[j]->hkl_[0]);
      EXPECT_NEAR(d->reflections_[j]->fcalcA_, truth.real(), 1e-12);
      EXPECT_NEAR(d->reflections_[j]->fcalcB_, 0.0, 0.0);
    }
    SetRandomDerivatives(*d, 2);
    d->DFT_Derivatives();
  }
}

}  // namespace

// Each slice clears its own range of the complex-to-real input in the region
// that spreads its terms. Together the ranges must cover the whole input on
// every thread count, or values left there by the structure-factor transform
// would enter the derivatives.
TEST(FourierSteps, DerivativeStepClearsTheWholeTransformInputOnEveryThreadCount) {
  struct Case {
    const fx::Group* group;
    std::array<int, 3> grid;
    int hmax[3];
  };
  const Case cases[] = {{&fx::P1(), {{5, 4, 3}}, {2, 1, 1}}, {&fx::P212121(), {{8, 6, 10}}, {3, 2, 4}}};
  for (const Case& c : cases) {
    for (int threads : {1, 2, 3, 5, 7}) {
      SCOPED_TRACE(c.group->name + ", " + std::to_string(threads) + " threads");
      fx::Setup s;
      s.group = c.group;
      s.grid = c.grid;
      s.observed = Box(c.hmax[0], c.hmax[1], c.hmax[2]);
      s.threads = threads;
      s.mode = 1;
      auto fft = fx::Build(s);
      s.mode = 2;
      auto dft = fx::Build(s);
      ASSERT_TRUE(fft->use_fft_);
      ASSERT_FALSE(dft->use_fft_);
      SetRandomDerivatives(*fft, 4);
      SetRandomDerivatives(*dft, 4);
      for (long k = 0; k < fft->ncomplex_; ++k) fft->fft_in_[k][0] = fft->fft_in_[k][1] = std::nan("");
      fft->DFT_Derivatives();
      dft->DFT_Derivatives();
      ASSERT_EQ(fft->threads_.size(), dft->threads_.size());
      for (std::size_t t = 0; t < fft->threads_.size(); ++t) {
        const ThreadData* a = fft->threads_[t];
        const ThreadData* b = dft->threads_[t];
        ASSERT_EQ(a->slice_count_, b->slice_count_);
        for (int i = 0; i < a->slice_count_; ++i)
          ASSERT_NEAR(a->dcdr_[i], b->dcdr_[i], 1e-12 * (1.0 + std::fabs(b->dcdr_[i]))) << "slice " << t << " voxel " << i;
      }
    }
  }
}
