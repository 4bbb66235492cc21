// The ZSPA run and its slice kernels, on data sets built in memory from
// Gaussian atoms: convergence, the F000 totals of both channels, the density
// maxima at the atoms, the same run by FFT and by direct summation, a start
// that is already converged, and a run that can never improve (the fallback
// ends, once, without recursion).

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "mem_model.h"
#include "symmetry_groups.h"
#include "print_capture.h"
#include "test_files.h"
#include "negative_channel.h"

namespace {

using mem_model::GaussAtom;
using mem_model::ModelSetup;

// The program's messages collect here; Count counts overlapping occurrences.
std::string& g_out = print_capture::Text();
using print_capture::Capture;
int Count(const std::string& text, const std::string& what) { return test_files::CountStarts(text, what); }

class Output : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IO::Init(KORVANE_EXE);
    _SpaceGroup::LoadSpaceGroupStd();
  }
  void SetUp() override {
    g_out.clear();
    IO::Printf = Capture;
    IO::PrintError = Capture;
  }
};

// ---- kernels ----

// A slice of n voxels with the given multiplicities, flat densities from the
// two totals (grid n x 1 x 1), no reflections.
std::unique_ptr<ThreadData> Slice(double qpos, double qneg, const std::vector<int>& mult) {
  const int n = static_cast<int>(mult.size());
  std::unique_ptr<ThreadData> t(new ThreadData(0, n, 0));
  std::vector<int> xyz(3 * mult.size(), 0);
  for (int i = 0; i < n; ++i) xyz[3 * static_cast<std::size_t>(i)] = i;
  int grid[3] = {n, 1, 1};
  int ops[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ObjVector<StructureFactor> none;
  std::vector<int> m = mult;
  SliceSetup setup;
  setup.grid = grid;
  setup.qpos = qpos;
  setup.qneg = qneg;
  setup.xyz = xyz.data();
  setup.mult = m.data();
  setup.refl = &none;
  setup.ops = ops;
  setup.nsym = 1;
  t->Create(setup);
  return t;
}

TEST(ZSPAKernels, TrialDensitiesMoveEachChannelByItsShare) {
  auto t = Slice(6.0, -2.0, {1, 2, 1});
  const double d[3] = {0.5, -1.0, 2.0};
  for (int i = 0; i < 3; ++i) {
    t->dcdr_[i] = d[i];
    t->rho_pos_[i] = 1.0 + i;
    t->rho_neg_[i] = -0.5 * (1 + i);
  }
  double sp = 99.0, sn = 99.0;  // set, not added to
  t->ZSPA_Calc_Next_Rho1(0.3, sp, sn);
  double ep = 0.0, en = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double p = (1.0 + i) * std::exp(-(6.0 / 8.0) * 0.3 * d[i]);
    const double q = -0.5 * (1 + i) * std::exp(+(2.0 / 8.0) * 0.3 * d[i]);
    EXPECT_DOUBLE_EQ(t->rho_pos_new_[i], p);
    EXPECT_DOUBLE_EQ(t->rho_neg_new_[i], q);
    ep += t->mult_[i] * p;
    en += t->mult_[i] * q;
  }
  EXPECT_DOUBLE_EQ(sp, ep);
  EXPECT_DOUBLE_EQ(sn, en);

  t->ZSPA_Normalize(2.0, 0.5);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(t->rho_total_[i], t->rho_pos_new_[i] + NegativeTrial(*t, i));
  EXPECT_DOUBLE_EQ(t->rho_pos_new_[0], 2.0 * std::exp(-(6.0 / 8.0) * 0.3 * d[0]));
}

// The one-pass trial of a data set without a negative channel: the
// unnormalised trial densities go into the trial vector and the transform
// input, with dC/drho from the slice or, after a derivative step that left it
// in the grid, from the voxels' own grid points (a block with one operator,
// points in any order otherwise), and they are those of the two-pass kernel.
TEST(ZSPAKernels, OnePassTrialFillsTheTransformInputWithDerivativesFromWhereTheyAre) {
  for (bool reversed : {false, true}) {
    for (bool in_grid : {false, true}) {
      SCOPED_TRACE(testing::Message() << (reversed ? "points reversed" : "a block")
                                      << (in_grid ? ", derivatives in the grid" : ""));
      const int n = 6;
      const int mult[n] = {1, 2, 1, 3, 1, 2};
      auto point = [reversed](int i) { return reversed ? n - 1 - i : i; };
      std::vector<int> xyz(3 * n, 0), m(mult, mult + n);
      for (int i = 0; i < n; ++i) xyz[3 * static_cast<std::size_t>(i)] = point(i);
      std::vector<double> cell(n, std::nan("")), totals(n, std::nan(""));
      int grid[3] = {n, 1, 1};
      ObjVector<StructureFactor> none;
      SliceSetup setup;
      setup.grid = grid;
      setup.qpos = 12.0;
      setup.xyz = xyz.data();
      setup.mult = m.data();
      setup.real = cell.data();
      setup.refl = &none;
      setup.nsym = 1;
      setup.fft = true;
      ThreadData t(0, n, 0);
      t.Create(setup);
      double d[n];
      for (int i = 0; i < n; ++i) {
        d[i] = std::sin(1.7 * i + 0.3);
        t.rho_pos_[i] = 0.5 + 0.1 * i;
        if (in_grid) {
          cell[static_cast<std::size_t>(point(i))] = d[i];
          t.dcdr_[i] = std::nan("");
        } else {
          t.dcdr_[i] = d[i];
        }
      }
      // A block is filled in place: the grid is the transform input.
      double* out = reversed ? totals.data() : cell.data();
      const double s = t.ZSPA_TrialFill(0.7, out, in_grid);
      std::vector<double> trial(t.rho_pos_new_.Data(), t.rho_pos_new_.Data() + n);
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(t.dcdr_[i], d[i]) << i;
        EXPECT_NEAR(trial[i], (0.5 + 0.1 * i) * std::exp(-0.7 * d[i]), 1e-15) << i;
        EXPECT_EQ(out[i], trial[i]) << i;
        sum += mult[i] * trial[i];
      }
      EXPECT_NEAR(s, sum, 1e-14 * sum);
      double sp = 0.0, sn = 0.0;
      t.ZSPA_Calc_Next_Rho1(0.7, sp, sn);
      EXPECT_EQ(sp, s);
      for (int i = 0; i < n; ++i) EXPECT_EQ(t.rho_pos_new_[i], trial[i]) << i;
    }
  }
}

TEST(ZSPAKernels, AChannelWithoutF000IsNotTouched) {
  // The slice holds no vectors for the absent channel (a kernel that
  // touched them would read or write through a null pointer).
  auto t = Slice(4.0, 0.0, {1, 1});
  EXPECT_TRUE(HoldsNoNegativeChannel(*t));
  t->dcdr_[0] = 1.0;
  double sp = 0.0, sn = 0.0;
  t->ZSPA_Calc_Next_Rho1(1.0, sp, sn);
  EXPECT_EQ(sn, 0.0);
  t->ZSPA_Normalize(2.0, std::nan(""));  // b is not used
  for (int i = 0; i < 2; ++i) EXPECT_EQ(t->rho_total_[i], t->rho_pos_new_[i]);
  double ep = 0.0, en = 0.0;
  t->Calc_Partial_Entropy(ep, en);
  EXPECT_EQ(en, 0.0);
  t->Add_Rho12();
  t->CalcLnRho();
  const double* pos = t->rho_pos_.Data();
  t->SwapRho();
  t->CopyRho();
  EXPECT_NE(t->rho_pos_.Data(), pos);
  EXPECT_EQ(t->rho_pos_new_.Data(), pos);
  EXPECT_TRUE(HoldsNoNegativeChannel(*t));
}

TEST(ZSPAKernels, EntropyCountsZeroDensityAsZeroAndUsesMagnitudesForTheNegativeChannel) {
  auto t = Slice(4.0, -4.0, {1, 3, 2, 2});  // N = 4: flat p = 1, n = -1
  double sp = 0.0, sn = 0.0;
  t->Calc_Partial_Entropy(sp, sn);
  EXPECT_EQ(sp, 0.0);  // rho = prior everywhere
  EXPECT_EQ(sn, 0.0);
  const double rp[4] = {0.0, 2.0, 0.5, 1.0};
  const double rn[4] = {-0.25, 0.0, -3.0, -1.0};
  double ep = 0.0, en = 0.0;
  for (int i = 0; i < 4; ++i) {
    t->rho_pos_new_[i] = rp[i];
    t->rho_neg_new_[i] = rn[i];
    if (rp[i] != 0.0) ep -= t->mult_[i] * rp[i] * std::log(rp[i] / 1.0);
    if (rn[i] != 0.0) en -= t->mult_[i] * std::fabs(rn[i]) * std::log(std::fabs(rn[i]) / 1.0);
  }
  t->Calc_Partial_Entropy(sp, sn);
  EXPECT_DOUBLE_EQ(sp, ep);
  EXPECT_DOUBLE_EQ(sn, en);
  EXPECT_LT(ep, 0.0);  // a density that is not the prior has less entropy
}

TEST(ZSPAKernels, CopyRhoCopiesTheTrialDensities) {
  auto t = Slice(2.0, -2.0, {1, 1});
  t->rho_pos_new_[1] = 7.0;
  t->rho_neg_new_[0] = -7.0;
  t->CopyRho();
  EXPECT_EQ(t->rho_pos_[1], 7.0);
  EXPECT_EQ(t->rho_neg_[0], -7.0);
  EXPECT_NE(t->rho_pos_.Data(), t->rho_pos_new_.Data());
}

// ---- runs ----

using mem_model::P1TwoAtoms;

// Diamond-type silicon with Gaussian atoms on 8a of Fd-3m, origin choice 2.
ModelSetup DiamondGauss(int grid) {
  ModelSetup s;
  s.ops = kFd3m;
  s.centring.clear();
  for (const auto& c : kCentringF) s.centring.push_back({c[0], c[1], c[2]});
  s.name = "F d -3 m";
  s.number = 227;
  s.setting = 2;
  s.centro = true;
  const float cell[6] = {5.4309f, 5.4309f, 5.4309f, 90.0f, 90.0f, 90.0f};
  for (int i = 0; i < 6; ++i) s.cell[i] = cell[i];
  s.grid[0] = s.grid[1] = s.grid[2] = grid;
  s.atoms = {{0.125, 0.125, 0.125, 14.0, 0.35}};
  s.smax = 0.8;
  s.sig_rel = 0.02;
  s.sig_abs = 0.10;
  return s;
}

// A neutron-like P1 case with a negative scatterer.
ModelSetup P1TwoChannels() {
  ModelSetup s = P1TwoAtoms();
  s.smax = 0.8;  // the weak negative scatterer needs the finer data
  s.atoms = {{4.0 / 16, 4.0 / 16, 4.0 / 16, 5.0, 0.40},
             {10.0 / 16, 9.0 / 16, 11.0 / 16, 3.0, 0.45},
             {12.0 / 16, 2.0 / 16, 7.0 / 16, -2.0, 0.45}};
  return s;
}

class MemRun {
 public:
  explicit MemRun(const ModelSetup& s, int transform = 0) {
    d_.transform_choice_ = transform;
    ok_ = mem_model::Build(d_, s);
    // Two threads (two slices): the runs stay quick when the test programs
    // share the machine.
    d_.nthreads_ = 2;
  }
  // An example data set of the source tree, read by the program's readers.
  explicit MemRun(const std::string& prf) {
    ok_ = d_.param_.ReadConditions(std::string(KORVANE_SOURCE_DIR) + "/" + prf) && d_.ReadFobs();
    d_.nthreads_ = 2;
  }
  bool ok() const { return ok_; }
  MEMData3D& d() { return d_; }
  void Prepare() { d_.PrepareCalculation(timer_function::check_timer, &start_); }
  void Run() {
    Prepare();
    d_.MaxEnt();
  }
  // Multiplicity-weighted sums of the final (trial) densities.
  void Sums(double& sp, double& sn) {
    sp = sn = 0.0;
    for (std::size_t t = 0; t < d_.threads_.size(); ++t) {
      const ThreadData* td = d_.threads_[t];
      for (int i = 0; i < td->slice_count_; ++i) {
        sp += td->mult_[i] * td->rho_pos_new_[i];
        sn += td->mult_[i] * NegativeTrial(*td, i);
      }
    }
  }
  std::vector<double> Cell() { return mem_model::CellDensity(d_); }

 private:
  MEMData3D d_;
  double start_ = omp_get_wtime();
  bool ok_ = false;
};

// True when grid point (x, y, z) holds a value at least that of each of its
// 26 neighbours (periodic).
bool LocalMaximum(const std::vector<double>& g, const int* n, int x, int y, int z) {
  auto at = [&](int a, int b, int c) {
    a = (a % n[0] + n[0]) % n[0];
    b = (b % n[1] + n[1]) % n[1];
    c = (c % n[2] + n[2]) % n[2];
    return g[static_cast<std::size_t>(a + n[0] * (b + n[1] * c))];
  };
  const double v = at(x, y, z);
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy || dz) && at(x + dx, y + dy, z + dz) > v) return false;
  return true;
}

// CONSTR within the limit, both channels at their F000 totals.
void ExpectConverged(MemRun& run) {
  MEMData3D& d = run.d();
  EXPECT_LE(d.constr_ - 1.0, 1e-5);
  EXPECT_FALSE(std::isnan(d.cgen_));
  EXPECT_GT(d.cycle_, 1);
  EXPECT_LT(d.cycle_, d.param_.max_cycles_);
  double sp, sn;
  run.Sums(sp, sn);
  EXPECT_NEAR(sp, d.f000_pos_, 1e-10 * d.f000_pos_);
  EXPECT_NEAR(sn, d.f000_neg_, 1e-10 * std::fabs(d.f000_pos_));
  EXPECT_EQ(d.lambda_cur_, d.run_.zspa_lambda);
  EXPECT_GT(Count(g_out, " CYCLE "), 1);
}

// The same after the whole analysis, with its completion step.
void ExpectConvergedRun(MemRun& run) {
  ExpectConverged(run);
  MEMData3D& d = run.d();
  EXPECT_NEAR(d.cn_[0], d.constr_, 1e-12);
  EXPECT_LT(d.entropy_pos_, 0.0);
}

TEST_F(Output, P1TwoAtomsConvergesWithDensityMaximaAtTheAtoms) {
  for (int transform : {1, 2}) {
    SCOPED_TRACE(transform == 1 ? "FFT" : "direct summation");
    g_out.clear();
    MemRun run(P1TwoAtoms(), transform);
    ASSERT_TRUE(run.ok());
    run.Run();
    EXPECT_EQ(run.d().use_fft_, transform == 1);
    ExpectConvergedRun(run);
    const std::vector<double> g = run.Cell();
    const int* n = run.d().grid_;
    EXPECT_TRUE(LocalMaximum(g, n, 4, 4, 4));
    EXPECT_TRUE(LocalMaximum(g, n, 10, 9, 11));
    // The heavier atom holds the highest density of the cell.
    const std::size_t top = static_cast<std::size_t>(std::max_element(g.begin(), g.end()) - g.begin());
    EXPECT_EQ(top, static_cast<std::size_t>(4 + 16 * (4 + 16 * 4)));
  }
}

// The two ways of forming the structure factors round differently, and the
// cycles of ZSPA amplify a difference of rounding: after 20 cycles the two
// runs agree to rounding, the converged runs to a few parts in a million.
TEST_F(Output, FFTAndDirectSummationRunTheSameAnalysis) {
  const struct {
    int max_cycles;
    double tolerance;  // of the densities, relative to the peak
  } cases[] = {{20, 1e-13}, {20000, 1e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_cycles);
    MemRun fft(P1TwoAtoms(), 1), dft(P1TwoAtoms(), 2);
    ASSERT_TRUE(fft.ok() && dft.ok());
    fft.d().param_.max_cycles_ = dft.d().param_.max_cycles_ = c.max_cycles;
    fft.Run();
    dft.Run();
    ASSERT_TRUE(fft.d().use_fft_);
    ASSERT_FALSE(dft.d().use_fft_);
    EXPECT_EQ(fft.d().cycle_, dft.d().cycle_);
    EXPECT_NEAR(fft.d().constr_, dft.d().constr_, c.tolerance * dft.d().constr_);
    const std::vector<double> a = fft.Cell(), b = dft.Cell();
    double peak = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      peak = std::max(peak, std::fabs(a[i]));
      diff = std::max(diff, std::fabs(a[i] - b[i]));
    }
    EXPECT_LT(diff, c.tolerance * peak);
  }
}

TEST_F(Output, RunEndsWithTheTotalsOfItsFinalDensities) {
  // In both ways; on a one-operator grid the cycles fill the transform input
  // directly and leave the totals to the end step.
  for (int transform : {1, 2}) {
    SCOPED_TRACE(transform == 1 ? "FFT" : "direct summation");
    MemRun run(P1TwoChannels(), transform);
    ASSERT_TRUE(run.ok());
    run.Prepare();
    MEMData3D& d = run.d();
    d.ZSPA(d.param_.max_cycles_);
    EXPECT_LE(d.constr_ - 1.0, 1e-5);
    for (std::size_t t = 0; t < d.threads_.size(); ++t) {
      const ThreadData* s = d.threads_[t];
      for (int i = 0; i < s->slice_count_; ++i)
        ASSERT_EQ(s->rho_total_[i], s->rho_pos_new_[i] + NegativeTrial(*s, i)) << i;
    }
    // The final structure factors are those of these densities: they give
    // the CONSTR of the last accepted cycle again.
    const double constr = d.constr_;
    d.Calc_Constraint(d.cycle_);
    EXPECT_NEAR(d.constr_, constr, 1e-9 * constr);
  }
}

TEST_F(Output, HighSymmetryGroupConvergesWithMaximaOnTheAtomSites) {
  for (int transform : {1, 2}) {
    SCOPED_TRACE(transform == 1 ? "FFT" : "direct summation");
    g_out.clear();
    MemRun run(DiamondGauss(32), transform);
    ASSERT_TRUE(run.ok());
    run.Run();
    MEMData3D& d = run.d();
    EXPECT_EQ(d.nsym_, 192);
    EXPECT_EQ(d.centro_, 2);
    ExpectConvergedRun(run);
    const std::vector<double> g = run.Cell();
    for (double v : g) ASSERT_FALSE(std::isnan(v));  // every grid point reached by an orbit
    // 8a: (1/8, 1/8, 1/8) and (7/8, 3/8, 3/8) plus the F-centring copies.
    const int sites[8][3] = {{4, 4, 4}, {28, 12, 12}, {4, 20, 20}, {28, 28, 28},
                             {20, 4, 20}, {12, 12, 28}, {20, 20, 4}, {12, 28, 12}};
    const double top = *std::max_element(g.begin(), g.end());
    for (const auto& s : sites) {
      EXPECT_TRUE(LocalMaximum(g, d.grid_, s[0], s[1], s[2])) << s[0] << " " << s[1] << " " << s[2];
      EXPECT_DOUBLE_EQ(g[static_cast<std::size_t>(s[0] + 32 * (s[1] + 32 * s[2]))], top);
    }
  }
}

TEST_F(Output, TwoChannelsKeepTheirOwnF000) {
  MemRun run(P1TwoChannels(), 1);
  ASSERT_TRUE(run.ok());
  ASSERT_LT(run.d().f000_neg_, 0.0);
  run.Run();
  ExpectConvergedRun(run);
  EXPECT_LT(run.d().entropy_neg_, 0.0);
  // The negative scatterer is the deepest point of the cell.
  const std::vector<double> g = run.Cell();
  const std::size_t low = static_cast<std::size_t>(std::min_element(g.begin(), g.end()) - g.begin());
  EXPECT_EQ(low, static_cast<std::size_t>(12 + 16 * (2 + 16 * 7)));
}

TEST_F(Output, ARunThatStartsConvergedMakesNoTrial) {
  ModelSetup s = P1TwoAtoms();
  MemRun run(s, 1);
  ASSERT_TRUE(run.ok());
  MEMData3D& d = run.d();
  // The flat density calculates F = 0 for every reflection: observe exactly that.
  for (int i = 0; i < d.nref1_; ++i) d.fobs_re_[i] = d.fobs_im_[i] = 0.0;
  const double lambda = d.param_.lambda_;
  run.Run();
  EXPECT_EQ(d.constr_, 0.0);
  EXPECT_EQ(d.cycle_, 1);
  EXPECT_EQ(d.run_.zspa_lambda, lambda);
  EXPECT_EQ(d.lambda_cur_, lambda);
  EXPECT_EQ(Count(g_out, " CYCLE "), 1);  // cycle 0 only
  EXPECT_EQ(Count(g_out, "lambda"), 0);
  const double flat = d.f000_pos_ / d.nvox_;
  for (std::size_t t = 0; t < d.threads_.size(); ++t)
    for (int i = 0; i < d.threads_[t]->slice_count_; ++i) ASSERT_EQ(d.threads_[t]->rho_pos_new_[i], flat);
}

TEST_F(Output, CycleLimitOfOneMakesNoTrial) {
  MemRun run(P1TwoAtoms(), 1);
  ASSERT_TRUE(run.ok());
  run.d().param_.max_cycles_ = 1;
  run.Run();
  EXPECT_EQ(run.d().cycle_, 1);
  EXPECT_EQ(run.d().constr_, run.d().constr0_);
  EXPECT_EQ(Count(g_out, "lambda"), 0);
}

TEST_F(Output, ProgressBlocksAndLambdaMessagesFollowTheirFormats) {
  MemRun run(P1TwoAtoms(), 1);
  ASSERT_TRUE(run.ok());
  run.d().param_.lambda_ = 1.0;  // far too large: the first trials are rejected
  run.Run();
  MEMData3D& d = run.d();
  EXPECT_LE(d.constr_ - 1.0, 1e-5);
  // The run moved its own lambda; the conditions keep the one they were given.
  EXPECT_EQ(d.param_.lambda_, 1.0);
  EXPECT_LT(d.run_.zspa_lambda, 1.0);
  EXPECT_EQ(d.run_stop_, RunStop::kConverged);
  EXPECT_NE(g_out.find("A new value of lambda has been determined. (lambda=5.000000E-01)\n"), std::string::npos);
  EXPECT_NE(g_out.find(" CYCLE 10: Lambda="), std::string::npos);
  EXPECT_NE(g_out.find("\n CONSTR = "), std::string::npos);
  EXPECT_NE(g_out.find("  DELTA = "), std::string::npos);
  // The last block is that of the converged cycle.
  char last[64];
  std::snprintf(last, sizeof last, " CYCLE %d: Lambda=", d.cycle_);
  EXPECT_NE(g_out.rfind(last), std::string::npos);
  // Cycle 0 uses its own wider format.
  EXPECT_EQ(g_out.find(" CYCLE 0:\n CONSTR = "), g_out.find(" CYCLE 0:"));
}

TEST_F(Output, ARunThatCannotImproveFallsBackOnceAndEnds) {
  MemRun run(P1TwoAtoms(), 1);
  ASSERT_TRUE(run.ok());
  run.Prepare();
  MEMData3D& d = run.d();
  // An observation that is not a number makes every C a NaN: no trial can
  // ever be accepted.
  d.fobs_re_[0] = std::nan("");
  d.Calc_Constraint(0);
  const double lambda = d.param_.lambda_;
  d.ZSPA(d.param_.max_cycles_);
  // 21 rejections, the restart's 21, then the hand-over, which ends the run;
  // the screen says each step, and the run state keeps the cycles.
  EXPECT_EQ(Count(g_out, "A new value of lambda has been determined."), 42);
  EXPECT_EQ(Count(g_out, "ZSPA found no acceptable step in 21 trials at cycle 1: it starts again from cycle 1 "
                         "(lambda = "),
            1)
      << g_out;
  EXPECT_EQ(Count(g_out, "ZSPA found no acceptable step in 21 trials at cycle 1 of its restart either.\n"), 1);
  EXPECT_EQ(Count(g_out, "ZSPA gives way to the Cambridge algorithm after cycle 1 of its restart (lambda = "), 1);
  EXPECT_LT(g_out.find("of its restart either"), g_out.find("ZSPA gives way"));
  EXPECT_EQ(d.run_.zspa_restarted_at, 1);
  EXPECT_EQ(d.run_.cambridge_from, 1);
  // The Cambridge run, once: it cannot raise Q either and keeps its densities.
  EXPECT_EQ(Count(g_out, "no step size raises Q"), 1);
  EXPECT_EQ(d.run_.zspa_lambda, std::ldexp(lambda, -42));
  EXPECT_EQ(d.param_.lambda_, lambda);
  // The report's lambda and the run's ending are those of the Cambridge run,
  // not ZSPA's halved lambda.
  EXPECT_NE(d.lambda_cur_, d.run_.zspa_lambda);
  EXPECT_EQ(d.run_stop_, RunStop::kStalled);
  // The densities stay those of the start, the last accepted state, and
  // their total is rebuilt after the intermediate completion step (which
  // leaves logarithms there), ready for the final structure factors.
  const double flat = d.f000_pos_ / d.nvox_;
  for (std::size_t t = 0; t < d.threads_.size(); ++t)
    for (int i = 0; i < d.threads_[t]->slice_count_; ++i) {
      ASSERT_EQ(d.threads_[t]->rho_pos_new_[i], flat);
      ASSERT_EQ(d.threads_[t]->rho_total_[i], flat);
    }
}

// ---- the example data sets, through the program's own readers ----

struct Example {
  const char* prf;
  std::vector<std::array<int, 3>> atoms;  // grid points of the model's atoms
};

TEST_F(Output, ExampleDataSetsConvergeWithMaximaAtTheAtoms) {
  const Example examples[] = {
      // Silicon on 8a of Fd-3m (origin choice 2): (1/8, 1/8, 1/8), (7/8, 3/8, 3/8) and the F-centring copies.
      {"examples/silicon/silicon.prf",
       {{8, 8, 8}, {56, 24, 24}, {8, 40, 40}, {56, 56, 56}, {40, 8, 40}, {24, 24, 56}, {40, 40, 8}, {24, 56, 24}}},
      {"examples/p1-two-atoms/p1-two-atoms.prf", {{6, 6, 6}, {15, 14, 16}}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.prf);
    g_out.clear();
    MemRun run{std::string(e.prf)};
    ASSERT_TRUE(run.ok()) << g_out;
    run.Prepare();
    MEMData3D& d = run.d();
    d.ZSPA(d.param_.max_cycles_);
    ExpectConverged(run);
    const std::vector<double> g = run.Cell();
    const double top = *std::max_element(g.begin(), g.end());
    for (const auto& a : e.atoms) {
      EXPECT_TRUE(LocalMaximum(g, d.grid_, a[0], a[1], a[2])) << a[0] << " " << a[1] << " " << a[2];
    }
    // The heaviest atom (the first) holds the highest density of the cell.
    const auto& a = e.atoms.front();
    EXPECT_EQ(g[static_cast<std::size_t>(a[0] + d.grid_[0] * (a[1] + d.grid_[1] * a[2]))], top);
  }
}

// The whole program on a copy of the silicon example.
TEST(Program, SiliconExampleConvergesAndReports) {
  char tmpl[] = "/tmp/korvane_zspa_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/";
  ASSERT_EQ(std::system(("cp '" + src + "silicon.prf' '" + src + "silicon.mem' '" + dir + "/'").c_str()), 0);
  const std::string cmd = "cd '" + dir + "' && LC_ALL=C OMP_NUM_THREADS=2 '" + KORVANE_EXE +
                          "' silicon.prf </dev/null >stdout.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(dir + "/stdout.txt");
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream rep(dir + "/silicon.out");
  const std::string report((std::istreambuf_iterator<char>(rep)), std::istreambuf_iterator<char>());
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find(" CYCLE 0:\n CONSTR = "), std::string::npos);
  EXPECT_NE(out.find(" CYCLE 10: Lambda="), std::string::npos);
  EXPECT_NE(out.find("  Elapsed times:\n     Preparations for MEM analysis = "), std::string::npos);
  EXPECT_NE(out.find("                Total Elapsed time = "), std::string::npos);
  // The last progress block is that of convergence, CONSTR just below 1.
  const std::size_t last = out.rfind(" CONSTR = ");
  ASSERT_NE(last, std::string::npos);
  const double constr = std::atof(out.c_str() + last + 10);
  EXPECT_LT(constr, 1.0 + 1e-5);
  EXPECT_GT(constr, 0.9);
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos);
}

}  // namespace
