// The Cambridge run on the P1 example and on data sets built in memory from
// Gaussian atoms: convergence to the constrained entropy maximum with both
// F000 totals kept, agreement with the ZSPA run on the same data, a run with
// no cycles, the intermediate report, and a run in which no step can raise Q
// (it ends with the densities it was given).

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/results/RunSummary.h"
#include "mem_model.h"
#include "print_capture.h"
#include "test_files.h"
#include "negative_channel.h"

namespace {

using mem_model::GaussAtom;
using mem_model::ModelSetup;

std::string& g_out = print_capture::Text();

using test_files::CountStarts;

class Cambridge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_out.clear();
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
  }
};

// The same cell with a third, negative scatterer: two density channels.
ModelSetup P1TwoChannels() {
  ModelSetup s = mem_model::P1TwoAtoms();
  s.smax = 0.8;
  s.atoms = {{4.0 / 16, 4.0 / 16, 4.0 / 16, 5.0, 0.40},
             {10.0 / 16, 9.0 / 16, 11.0 / 16, 3.0, 0.45},
             {12.0 / 16, 2.0 / 16, 7.0 / 16, -2.0, 0.45}};
  return s;
}

// P-1: voxels on the inversion centres have multiplicity 1, all others 2.
ModelSetup PMinus1() {
  ModelSetup s = mem_model::P1TwoAtoms();
  s.ops = {"x,y,z", "-x,-y,-z"};
  s.name = "P -1";
  s.number = 2;
  s.centro = true;
  s.atoms = {{3.0 / 16, 4.0 / 16, 5.0 / 16, 8.0, 0.40}};
  return s;
}

class MemRun {
 public:
  // One slice: a converging run takes thousands of cycles of several
  // parallel regions each, which would crawl on a machine whose cores the
  // other test programs keep busy. The slicing itself is exercised by the
  // runs with threads > 1.
  explicit MemRun(const ModelSetup& s, int algorithm, int transform = 0, int threads = 1) {
    d_.transform_choice_ = transform;
    ok_ = mem_model::Build(d_, s);
    d_.nthreads_ = threads;
    d_.param_.algorithm_ = algorithm;
    d_.param_.max_cycles_ = 20000;
  }
  // The P1 example data set as its reader leaves it.
  MemRun() : MemRun("p1-two-atoms/p1-two-atoms.mem", DataSetType::kMem) {}
  // An example's data set as its reader leaves it, its structure factors
  // formed as `transform` says (0 by rule, 1 FFT, 2 direct summation).
  MemRun(const std::string& example, DataSetType type, int transform = 0) {
    d_.transform_choice_ = transform;
    d_.param_.data_path_ = std::string(KORVANE_SOURCE_DIR) + "/examples/" + example;
    d_.param_.type_ = type;
    ok_ = d_.ReadFobs();
    d_.nthreads_ = 1;
    d_.param_.algorithm_ = 2;
    d_.param_.max_cycles_ = 20000;
  }
  // Result files of intermediate reports into dir.
  void WriteInto(const std::string& dir) {
    d_.param_.out_path_ = dir + "/r.out";
    d_.param_.pgrid_path_ = dir + "/r.pgrid";
    d_.param_.fba_path_ = dir + "/r.fba";
    d_.param_.eps_path_ = dir + "/r_eps.raw";
  }
  bool ok() const { return ok_; }
  MEMData3D& d() { return d_; }
  void Prepare() { d_.PrepareCalculation(timer_function::check_timer, &start_); }
  // Multiplicity-weighted sums of the final (trial) densities.
  void Sums(double& sp, double& sn) { mem_model::ChannelSums(d_, sp, sn); }
  std::vector<double> Cell() { return mem_model::CellDensity(d_); }
  // Calls f(slice, i) for every voxel.
  template <class F>
  void EachVoxel(F f) {
    for (std::size_t t = 0; t < d_.threads_.size(); ++t)
      for (int i = 0; i < d_.threads_[t]->slice_count_; ++i) f(*d_.threads_[t], i);
  }

 private:
  MEMData3D d_;
  double start_ = omp_get_wtime();
  bool ok_ = false;
};

// The run ended by its convergence test, with the last accepted densities
// (and their total) in the trial vectors, each channel summing to its F000.
void ExpectConverged(MemRun& run) {
  MEMData3D& d = run.d();
  EXPECT_LT(std::fabs(d.constr_ - 1.0), 1e-4);
  EXPECT_LT(d.dqdr_, 1e-3);
  EXPECT_GT(d.cycle_, 1);
  EXPECT_LT(d.cycle_, d.param_.max_cycles_);
  double sp, sn;
  run.Sums(sp, sn);
  EXPECT_NEAR(sp, d.f000_pos_, 1e-10 * d.f000_pos_);
  EXPECT_NEAR(sn, d.f000_neg_, 1e-10 * d.f000_pos_);
  run.EachVoxel([](ThreadData& t, int i) {
    ASSERT_GT(t.rho_pos_new_[i], 0.0);
    if (t.f000_neg_ != 0.0) {
      ASSERT_LT(t.rho_neg_new_[i], 0.0);
    }
    ASSERT_EQ(t.rho_total_[i], t.rho_pos_new_[i] + NegativeTrial(t, i));
  });
  EXPECT_NEAR(d.q_, d.entropy_pos_ + d.entropy_neg_ - (d.cgen_ - 1.0) * d.lambda_cur_, 1e-12);
  EXPECT_LT(d.entropy_pos_, 0.0);
  // The progress block of the converged cycle.
  EXPECT_NE(g_out.find(" CYCLE " + std::to_string(d.cycle_) + ": Lambda="), std::string::npos);
}

// The maximum of S+ + S- - lambda (C - 1) under fixed channel totals has
// ln(rho/prior) + sign(q) lambda dC/drho equal in every voxel of a channel
// (the channel's multiplier). Checks that spread against the spread of
// ln(rho/prior) itself.
void ExpectStationary(MemRun& run) {
  MEMData3D& d = run.d();
  for (int ch = 0; ch < 2; ++ch) {
    double w = 0, v1 = 0, v2 = 0, l1 = 0, l2 = 0;
    run.EachVoxel([&](ThreadData& t, int i) {
      const double q = ch == 0 ? t.f000_pos_ : t.f000_neg_;
      if (q == 0.0) return;
      const double ln = ch == 0 ? std::log(t.rho_pos_new_[i] / t.prior_pos_[i])
                                : std::log(t.rho_neg_new_[i] / t.prior_neg_[i]);
      const double v = ln + (q > 0 ? 1.0 : -1.0) * d.lambda_cur_ * t.dcdr_[i];
      const double m = t.mult_[i];
      w += m;
      v1 += m * v;
      v2 += m * v * v;
      l1 += m * ln;
      l2 += m * ln * ln;
    });
    if (w == 0.0) continue;
    const double spread_v = std::sqrt(std::max(0.0, v2 / w - (v1 / w) * (v1 / w)));
    const double spread_ln = std::sqrt(l2 / w - (l1 / w) * (l1 / w));
    SCOPED_TRACE(ch == 0 ? "positive channel" : "negative channel");
    EXPECT_GT(spread_ln, 0.5) << "the densities are far from flat";
    // Measured: below 1e-3 of the spread of ln(rho/prior).
    EXPECT_LT(spread_v, 5e-3 * spread_ln);
    EXPECT_NEAR(-v1 / w, ch == 0 ? d.mu1_pos_ : d.mu1_neg_, 1e-2);
  }
}

class CambridgeExample : public Cambridge {
 protected:
  static void SetUpTestSuite() {
    IO::Init(KORVANE_EXE);
    _SpaceGroup::LoadSpaceGroupStd();
  }
  void SetUp() override {
    Cambridge::SetUp();
    dir_ = test_files::MakeTempDir("korvane_cambridge");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    test_files::RemoveDir(dir_);
    Cambridge::TearDown();
  }
  std::string dir_;
};

TEST_F(CambridgeExample, P1TwoAtomsConvergesToTheEntropyMaximum) {
  MemRun run;
  ASSERT_TRUE(run.ok()) << g_out;
  run.WriteInto(dir_);
  run.Prepare();
  EXPECT_EQ(run.d().f000_pos_, 14.0);
  run.d().Cambridge();
  ExpectConverged(run);
  ExpectStationary(run);
  // The first root search printed one line per evaluation.
  EXPECT_GT(CountStarts(g_out, "      C = "), 3);
}

TEST_F(Cambridge, TwoChannelsConvergeToTheEntropyMaximum) {
  MemRun run(P1TwoChannels(), 2, 1);
  ASSERT_TRUE(run.ok());
  run.Prepare();
  ASSERT_LT(run.d().f000_neg_, 0.0);
  run.d().Cambridge();
  ExpectConverged(run);
  ExpectStationary(run);
  EXPECT_LT(run.d().entropy_neg_, 0.0);
}

TEST_F(Cambridge, ConvergesWithMultiplicities) {
  MemRun run(PMinus1(), 2, 1);
  ASSERT_TRUE(run.ok());
  run.Prepare();
  ASSERT_LT(run.d().nasym_, run.d().nvox_);
  run.d().Cambridge();
  ExpectConverged(run);
  ExpectStationary(run);
  EXPECT_EQ(run.d().entropy_neg_, 0.0);
  EXPECT_EQ(run.d().mu1_neg_, 0.0);
}

TEST_F(Cambridge, AgreesWithZSPA) {
  // Both from the flat prior on the same data. ZSPA stops once CONSTR - 1 is
  // at most 1e-5, here at CONSTR = 0.9926, a slightly tighter fit with
  // slightly sharper atoms; the Cambridge run stops at CONSTR = 1 within
  // 1e-4. Measured: peak densities 2.6 % and 3.0 % apart, the whole cell
  // 2.5 % (root mean square, relative), the entropies 2.2 %.
  MemRun zspa(mem_model::P1TwoAtoms(), 0, 1), cam(mem_model::P1TwoAtoms(), 2, 1);
  ASSERT_TRUE(zspa.ok() && cam.ok());
  zspa.Prepare();
  zspa.d().MaxEnt();  // the completion step computes the ZSPA entropy
  cam.Prepare();
  cam.d().Cambridge();
  ExpectConverged(cam);

  const std::vector<double> a = zspa.Cell(), b = cam.Cell();
  const std::size_t peaks[2] = {4 + 16 * (4 + 16 * 4), 10 + 16 * (9 + 16 * 11)};
  for (std::size_t p : peaks) EXPECT_NEAR(a[p], b[p], 0.05 * b[p]) << "peak at grid point " << p;
  EXPECT_EQ(std::max_element(b.begin(), b.end()) - b.begin(), static_cast<std::ptrdiff_t>(peaks[0]));
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += (a[i] - b[i]) * (a[i] - b[i]);
    den += b[i] * b[i];
  }
  EXPECT_LT(std::sqrt(num / den), 0.05);

  // Both densities fit the data at least as tightly as C = 1; the maximum
  // of the entropy over that set is the Cambridge solution.
  ASSERT_LE(zspa.d().constr_, 1.0);
  EXPECT_GT(cam.d().entropy_pos_, zspa.d().entropy_pos_);
  EXPECT_NEAR(zspa.d().entropy_pos_, cam.d().entropy_pos_, 0.03 * std::fabs(cam.d().entropy_pos_));
}

TEST_F(Cambridge, CycleLimitOfOneRunsOnlyTheStartUp) {
  MemRun run(mem_model::P1TwoAtoms(), 2, 1, 2);
  ASSERT_TRUE(run.ok());
  run.d().param_.max_cycles_ = 1;
  run.Prepare();
  g_out.clear();
  run.d().Cambridge();
  MEMData3D& d = run.d();
  EXPECT_EQ(d.cycle_, 1);
  EXPECT_EQ(CountStarts(g_out, " CYCLE "), 0);
  EXPECT_GT(CountStarts(g_out, "      C = "), 0);
  // The densities of the first root search, normalised, in both vectors.
  double sp, sn;
  run.Sums(sp, sn);
  EXPECT_NEAR(sp, d.f000_pos_, 1e-10 * d.f000_pos_);
  run.EachVoxel([](ThreadData& t, int i) {
    ASSERT_EQ(t.rho_pos_[i], t.rho_pos_new_[i]);
    ASSERT_EQ(t.rho_total_[i], t.rho_pos_new_[i] + NegativeTrial(t, i));
  });
  EXPECT_LT(d.constr_, d.constr0_);
  EXPECT_TRUE(std::isfinite(d.lambda_cur_));
  EXPECT_NEAR(d.q_, d.entropy_pos_ - (d.cgen_ - 1.0) * d.lambda_cur_, 1e-12);
}

TEST_F(Cambridge, FirstRootSearchStartsOnTheSideThatLowersCONSTR) {
  // The start value is 1e-4 in the direction of CONSTR - 1; CONSTR of
  // exactly 1, or one that is not a number, gives no direction, and the
  // search then starts at +1e-4 (a step along -dC/drho).
  const struct {
    double constr;
    const char* first;
  } cases[] = {{2.0, "lambda =   1.0000000E-04\n"},
               {0.5, "lambda =  -1.0000000E-04\n"},
               {1.0, "lambda =   1.0000000E-04\n"},
               {std::nan(""), "lambda =   1.0000000E-04\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constr);
    MemRun run(mem_model::P1TwoAtoms(), 2, 1);
    ASSERT_TRUE(run.ok());
    run.d().param_.max_cycles_ = 1;
    run.Prepare();
    run.d().constr_ = c.constr;
    g_out.clear();
    run.d().Cambridge();
    const std::size_t line = g_out.find("      C = ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(g_out.compare(g_out.find("lambda =", line), std::string(c.first).size(), c.first), 0)
        << g_out.substr(line, 80);
  }
}

TEST_F(CambridgeExample, IntermediateReportAtCycle500LeavesAConsistentEnd) {
  // The report of cycle 500 rewrites the result files and leaves the
  // logarithms of the densities in their total; the run then ends at the
  // cycle limit, and its final structure factors must still be those of the
  // densities.
  MemRun run(mem_model::P1TwoAtoms(), 2, 1);
  ASSERT_TRUE(run.ok());
  run.d().param_.max_cycles_ = 501;
  run.WriteInto(dir_);
  run.Prepare();
  run.d().Cambridge();
  MEMData3D& d = run.d();
  ASSERT_EQ(d.cycle_, 501);
  ASSERT_GT(std::fabs(d.constr_ - 1.0), 1e-4) << "the run must not have converged";
  std::FILE* f = std::fopen((dir_ + "/r.out").c_str(), "r");
  ASSERT_NE(f, nullptr) << "no report written at cycle 500";
  std::fclose(f);
  double sp, sn;
  run.Sums(sp, sn);
  EXPECT_NEAR(sp, d.f000_pos_, 1e-10 * d.f000_pos_);
  run.EachVoxel([](ThreadData& t, int i) {
    ASSERT_EQ(t.rho_total_[i], t.rho_pos_new_[i] + NegativeTrial(t, i));
    ASSERT_EQ(t.rho_pos_[i], t.rho_pos_new_[i]);
  });
  std::vector<double> fa;
  for (int j = 0; j < d.nref1_; ++j) fa.push_back(d.reflections_[static_cast<std::size_t>(j)]->fcalcA_);
  d.CalcFcalc(1);
  for (int j = 0; j < d.nref1_; ++j)
    ASSERT_NEAR(d.reflections_[static_cast<std::size_t>(j)]->fcalcA_, fa[static_cast<std::size_t>(j)], 1e-12);
}

// The CONSTR text of each progress block ("CONSTR =  9.912468E-01"), by
// cycle.
std::vector<std::pair<int, std::string>> PrintedConstr(const std::string& out) {
  std::vector<std::pair<int, std::string>> blocks;
  const std::vector<std::string> lines = test_files::Lines(out);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    int cycle = 0;
    if (std::sscanf(lines[i].c_str(), " CYCLE %d: Lambda=", &cycle) == 1 && lines[i + 1].rfind(" CONSTR = ", 0) == 0)
      blocks.emplace_back(cycle, lines[i + 1].substr(0, 24));
  }
  return blocks;
}

TEST_F(CambridgeExample, StillRunIsToldApartFromAMovingOneAtTheCycleLimit) {
  // The Patterson example, by direct summation on one thread, comes to a
  // standstill near cycle 630 (in the program's build; a build with other
  // code, such as the sanitizers', rounds otherwise and may stop there with
  // "no step size raises Q" instead): every step large enough to change the
  // densities lowers Q, and the same CONSTR repeats up to any limit. Its
  // last lines must say so instead of advising a higher limit. The P1
  // example at the same limit still moves (CONSTR 3.2) and keeps that
  // advice.
  struct Case {
    const char* example;
    DataSetType type;
    int transform;
    bool still;
  };
  for (const Case& c : {Case{"p21c-patterson/p21c-patterson.mep", DataSetType::kMep, 2, true},
                        Case{"p1-two-atoms/p1-two-atoms.mem", DataSetType::kMem, 0, false}}) {
    SCOPED_TRACE(c.example);
    MemRun run(c.example, c.type, c.transform);
    ASSERT_TRUE(run.ok()) << g_out;
    run.d().param_.max_cycles_ = 1000;
    run.Prepare();
    g_out.clear();
    run.d().Cambridge();
    MEMData3D& d = run.d();
    if (c.still && d.run_stop_ == RunStop::kStalled) {
      // Stopped short of the limit, where no step size raised Q: the run
      // says so at its last cycle, keeps the densities it had, and its last
      // lines tell of the stall and advise L-BFGS, with nothing about the
      // limit.
      EXPECT_LT(d.cycle_, 1000);
      EXPECT_EQ(test_files::Count(g_out, " CYCLE " + std::to_string(d.cycle_) +
                                             ": no step size raises Q; the last accepted densities are kept.\n"),
                1)
          << g_out;
      g_out.clear();
      PrintRunSummary(d);
      EXPECT_EQ(test_files::Count(g_out, "  The Cambridge algorithm stopped before its own convergence test was met, "
                                         "as no step size\n  raises Q"),
                1)
          << g_out;
      EXPECT_EQ(test_files::Count(g_out, "use the L-BFGS algorithm\n  (\"Optimization algorithm\" 1)"), 1) << g_out;
      EXPECT_EQ(test_files::Count(g_out, "has come to a standstill"), 0) << g_out;
      EXPECT_EQ(test_files::Count(g_out, "Maximum number of"), 0) << g_out;
      continue;
    }
    ASSERT_EQ(d.run_stop_, RunStop::kCycleLimit);
    ASSERT_EQ(d.cycle_, 1000);
    const int since = d.run_.constr_stretch.Since();
    EXPECT_EQ(d.run_.constr_stretch.StillAt(d.cycle_), c.still) << "since cycle " << since;

    // What the screen shows: the blocks from the stretch's first cycle on
    // print one CONSTR, the block before it another; a moving run's last
    // two blocks differ.
    const auto blocks = PrintedConstr(g_out);
    ASSERT_GE(blocks.size(), 2u);
    if (c.still) {
      EXPECT_GT(since, 500);
      EXPECT_LE(since, 800);
      std::size_t first = 0;
      while (first < blocks.size() && blocks[first].first < since) ++first;
      ASSERT_LT(first, blocks.size());
      ASSERT_GT(first, 0u);
      for (std::size_t i = first; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].second, blocks.back().second) << "cycle " << blocks[i].first;
      EXPECT_NE(blocks[first - 1].second, blocks.back().second);
    } else {
      EXPECT_GT(since, 990);
      EXPECT_NE(blocks[blocks.size() - 2].second, blocks.back().second);
    }

    g_out.clear();
    PrintRunSummary(d);
    const std::string still = "met, but CONSTR has not changed since cycle " + std::to_string(since) +
                              ", and more cycles would not change that: the\n"
                              "  Cambridge algorithm has come to a standstill";
    EXPECT_EQ(test_files::Count(g_out, still), c.still ? 1 : 0) << g_out;
    EXPECT_EQ(test_files::Count(g_out, "use the L-BFGS algorithm (\"Optimization algorithm\" 1)"), c.still ? 1 : 0)
        << g_out;
    EXPECT_EQ(test_files::Count(g_out, "To let it go further, raise \"Maximum number of"), c.still ? 0 : 1) << g_out;
  }
}

TEST_F(Cambridge, RunThatCannotRaiseQEndsWithTheDensitiesItWasGiven) {
  // An observation that is not a number makes every C a NaN: neither root
  // search finds a point, and no trial can be accepted. The run gives up once
  // the damping is exhausted, and never installs a rejected trial.
  MemRun run(mem_model::P1TwoAtoms(), 2, 1, 3);
  ASSERT_TRUE(run.ok());
  run.Prepare();
  MEMData3D& d = run.d();
  d.fobs_re_[0] = std::nan("");
  d.Calc_Constraint(0);
  g_out.clear();
  d.Cambridge();
  EXPECT_EQ(d.cycle_, 1);
  EXPECT_EQ(CountStarts(g_out, "no step size raises Q"), 1);
  EXPECT_TRUE(std::isfinite(d.lambda_cur_));
  const double flat = d.f000_pos_ / d.nvox_;
  run.EachVoxel([flat](ThreadData& t, int i) {
    ASSERT_EQ(t.rho_pos_new_[i], flat);
    ASSERT_EQ(t.rho_pos_[i], flat);
    ASSERT_EQ(t.rho_total_[i], flat);
  });
  // Entropy and Q of the kept (flat) densities, not of a rejected trial.
  EXPECT_EQ(d.entropy_pos_, 0.0);
  EXPECT_TRUE(std::isnan(d.q_) || d.q_ == 0.0);
}

}  // namespace
