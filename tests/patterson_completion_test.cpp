// The Patterson completion of "mep" data sets: the leading absent reflections
// and the added unobserved ones against an independent count over the index
// box (whole orbits only, also where a trigonal box cuts orbits), the same
// counted before the completion is made (for the memory check), the cell left
// in the Patterson group, and the L-BFGS gradient of a P2_1/c data set
// completed to P2/m against finite differences (leading reflections, group
// members of unequal weight factors, the FFT derivative spreading in the
// Patterson group).

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "mem/algorithms/LBFGSControl.h"
#include "mem/algorithms/LBFGSRun.h"
#include "mem/engine/ThreadData.h"
#include "mem/input/CompletionSize.h"
#include "lbfgs_engine_fixture.h"
#include "mem_model.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

using Hkl = std::array<int, 3>;
using mem_model::Op;

struct Group {
  double g, sigma;
  std::vector<Hkl> members;
};

struct MepCase {
  const char* cell;
  int number, setting;
  int grid[3];
  std::vector<Hkl> singles;
  std::vector<Group> groups;
  std::vector<Hkl> unobserved;
};

std::string MepText(const MepCase& s) {
  std::string t = "completion test\n";
  t += std::string(s.cell) + "\nfree line\n";
  char line[200];
  std::snprintf(line, sizeof line, "%d %d %d %d %d\n40.0 0\n%zu\n", s.number, s.setting, s.grid[0], s.grid[1],
                s.grid[2], s.singles.size());
  t += line;
  int i = 0;
  for (const Hkl& h : s.singles) {
    const double f = 9.0 / (1.0 + 0.3 * (h[0] * h[0] + h[1] * h[1] + h[2] * h[2])) * (i++ % 2 ? 1.0 : 0.6);
    std::snprintf(line, sizeof line, "%d %d %d %.6f 0 %.6f\n", h[0], h[1], h[2], f, 0.05 * f + 0.1);
    t += line;
  }
  std::snprintf(line, sizeof line, "%zu\n", s.groups.size());
  t += line;
  for (const Group& g : s.groups) {
    std::snprintf(line, sizeof line, "%zu\n", g.members.size());
    t += line;
    for (std::size_t k = 0; k < g.members.size(); ++k) {
      const Hkl& h = g.members[k];
      if (k == 0)
        std::snprintf(line, sizeof line, "%d %d %d %.6f %.6f\n", h[0], h[1], h[2], g.g, g.sigma);
      else
        std::snprintf(line, sizeof line, "%d %d %d\n", h[0], h[1], h[2]);
      t += line;
    }
  }
  std::snprintf(line, sizeof line, "%zu\n", s.unobserved.size());
  t += line;
  for (const Hkl& h : s.unobserved) {
    std::snprintf(line, sizeof line, "%d %d %d\n", h[0], h[1], h[2]);
    t += line;
  }
  return t;
}

// The space group P 1 21/c 1 (b unique, c glide) and P 31 2 1.
mem_model::ModelSetup Group14() {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
  s.centring = {{0, 0, 0}};
  return s;
}

// C 1 2/c 1 (b unique): the primitive block and the C centring.
mem_model::ModelSetup Group15() {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z", "-x,y,-z+1/2", "-x,-y,-z", "x,-y,z+1/2"};
  s.centring = {{0, 0, 0}, {0.5, 0.5, 0}};
  return s;
}

mem_model::ModelSetup Group152() {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "y,x,-z", "x-y,-y,-z+2/3", "-x,-x+y,-z+1/3"};
  s.centring = {{0, 0, 0}};
  return s;
}

// The orbit of h under the rotations of ops and Friedel's law.
std::set<Hkl> Orbit(const std::vector<Op>& ops, const Hkl& h) {
  std::set<Hkl> out;
  for (const Op& op : ops) {
    const Hkl a = mem_model::Image(op, h);
    out.insert(a);
    out.insert({-a[0], -a[1], -a[2]});
  }
  return out;
}

// The rotations of a cell's operators with their inversions.
std::set<std::vector<int>> Rotations(const ObjVector<MatrixD>& ops) {
  std::set<std::vector<int>> out;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& W = *ops[k];
    for (int sign : {1, -1}) {
      std::vector<int> r;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.push_back(sign * static_cast<int>(std::lround(W(i, j))));
      out.insert(r);
    }
  }
  return out;
}

bool InBox(const Hkl& h, const int* hmax) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(h[static_cast<std::size_t>(c)]) > hmax[c]) return false;
  return true;
}

// Independent count over the box: orbits wholly inside it, those cut by it,
// the absent ones among the whole orbits, and the whole orbits that the data
// set's reflections already cover.
struct BoxCount {
  int whole = 0, cut = 0, absent = 0, covered = 0;
};

// The pure translations among ops: the lattice centring (and the identity).
std::vector<Op> Centring(const std::vector<Op>& ops) {
  std::vector<Op> out;
  for (const Op& op : ops) {
    bool identity = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) identity = identity && std::lround(op.r[i][j]) == (i == j ? 1 : 0);
    if (identity) out.push_back(op);
  }
  return out;
}

BoxCount CountBox(const std::vector<Op>& ops, const int* hmax, const std::vector<Hkl>& data) {
  // What the lattice centring extinguishes is no reflection of the Patterson
  // group either: neither added nor put at the head.
  const std::vector<Op> centring = Centring(ops);
  std::set<Hkl> seen, covered;
  for (const Hkl& h : data) {
    const std::set<Hkl> o = Orbit(ops, h);
    covered.insert(*o.rbegin());
  }
  BoxCount n;
  for (int h = -hmax[0]; h <= hmax[0]; ++h)
    for (int k = -hmax[1]; k <= hmax[1]; ++k)
      for (int l = -hmax[2]; l <= hmax[2]; ++l) {
        const Hkl v = {h, k, l};
        if (h == 0 && k == 0 && l == 0) continue;
        if (mem_model::Absent(centring, v)) continue;
        const std::set<Hkl> o = Orbit(ops, v);
        const Hkl rep = *o.rbegin();
        if (!seen.insert(rep).second) continue;
        bool whole = true;
        for (const Hkl& a : o) whole = whole && InBox(a, hmax);
        if (!whole) {
          ++n.cut;
          continue;
        }
        ++n.whole;
        if (mem_model::Absent(ops, v)) ++n.absent;
        if (covered.count(rep) != 0) ++n.covered;
      }
  return n;
}

class PattersonCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    omp_set_num_threads(2);
    static const bool tables = _SpaceGroup::LoadSpaceGroupStd();
    ASSERT_TRUE(tables);
    dir_ = test_files::MakeTempDir("korvane_patterson");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Reads the data set through the data-set step, as a "mep" run does.
  std::unique_ptr<MEMData3D> Read(const MepCase& s) {
    const std::string path = dir_ + "/t.mep";
    test_files::WriteFile(path, MepText(s));
    auto d = std::make_unique<MEMData3D>();
    d->param_.data_path_ = path;
    d->param_.type_ = DataSetType::kMep;
    if (!d->ReadFobs()) return nullptr;
    return d;
  }

  static std::vector<Hkl> DataReflections(const MepCase& s) {
    std::vector<Hkl> all = s.singles;
    for (const Group& g : s.groups) all.insert(all.end(), g.members.begin(), g.members.end());
    all.insert(all.end(), s.unobserved.begin(), s.unobserved.end());
    return all;
  }

  void CheckCounts(const MepCase& s, const std::vector<Op>& ops, const char* patterson, int nops) {
    auto d = Read(s);
    ASSERT_NE(d, nullptr);
    const int hmax[3] = {s.grid[0] / 2 - 1, s.grid[1] / 2 - 1, s.grid[2] / 2 - 1};
    const BoxCount n = CountBox(ops, hmax, DataReflections(s));
    const int own = static_cast<int>(s.unobserved.size());
    EXPECT_EQ(d->nlead_, n.absent);
    EXPECT_EQ(d->nref3_ - own, n.whole - n.absent - n.covered);
    const int total = d->nlead_ + d->nref1_ + d->nref2_ + d->nref3_;
    ASSERT_EQ(static_cast<int>(d->reflections_.size()), total);
    // Counted before it was made, the completion comes to the same: the
    // reflections of the box, the leading ones and the length of the list
    // (which the memory check counts).
    UnitCell own_cell;
    ASSERT_NE(own_cell.setSpgNumber(s.number, s.setting), 0);
    ASSERT_TRUE(own_cell.createSymmetryOP());
    ObjVector<StructureFactor> data;
    for (const Hkl& h : DataReflections(s)) {
      auto* sf = new StructureFactor(3);
      sf->hkl_.add(h.data());
      data.add(sf);
    }
    const CompletionSize size = CountCompletion(d->cell_.symOp_, own_cell.symOp_, d->cell_.orthoInv_, hmax, data);
    EXPECT_EQ(size.reflections, n.whole);
    EXPECT_EQ(size.leading, n.absent);
    EXPECT_EQ(static_cast<long long>(data.size()) + size.reflections - size.covered, total);
    EXPECT_GT(size.kept, 0.0);
    // Every leading reflection is absent in the data set's group, and every
    // added one is a whole orbit within the box.
    for (int r = 0; r < d->nlead_; ++r) {
      const int* h = d->reflections_[static_cast<std::size_t>(r)]->hkl_[0];
      EXPECT_TRUE(mem_model::Absent(ops, {h[0], h[1], h[2]})) << h[0] << " " << h[1] << " " << h[2];
    }
    for (int r = d->nlead_ + d->nref1_ + d->nref2_ + own; r < total; ++r) {
      const StructureFactor* sf = d->reflections_[static_cast<std::size_t>(r)];
      const int* h = sf->hkl_[0];
      EXPECT_EQ(sf->hkl_.size(), Orbit(ops, {h[0], h[1], h[2]}).size());
      for (std::size_t e = 0; e < sf->hkl_.size(); ++e) {
        const int* a = sf->hkl_[e];
        EXPECT_TRUE(InBox({a[0], a[1], a[2]}, hmax)) << a[0] << " " << a[1] << " " << a[2];
      }
    }
    // The cell keeps the Patterson group.
    EXPECT_STREQ(d->cell_.spgName_, patterson);
    EXPECT_EQ(static_cast<int>(d->cell_.symOp_.size()), nops);
    EXPECT_NE(d->cell_.centro_, 0);
    // Its operators are the data set's rotations with their inversions, without
    // the screw and glide translations (the unique axis stays where it was);
    // the only translations left are the lattice centring's.
    std::set<std::vector<long>> lattice;
    for (const Op& op : Centring(ops)) {
      std::vector<long> t;
      for (int i = 0; i < 3; ++i) t.push_back(std::lround(12.0 * (op.t[i] - std::floor(op.t[i]))) % 12);
      lattice.insert(t);
    }
    std::set<std::vector<int>> want;
    for (const Op& op : ops)
      for (int sign : {1, -1}) {
        std::vector<int> r;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) r.push_back(sign * static_cast<int>(std::lround(op.r[i][j])));
        want.insert(r);
      }
    for (std::size_t k = 0; k < d->cell_.symOp_.size(); ++k) {
      const MatrixD& W = *d->cell_.symOp_[k];
      std::vector<long> t;
      for (int i = 0; i < 3; ++i) {
        const double twelfths = 12.0 * (W(i, 3) - std::floor(W(i, 3)));
        EXPECT_NEAR(twelfths, std::round(twelfths), 1e-9);
        t.push_back(std::lround(twelfths) % 12);
      }
      EXPECT_EQ(lattice.count(t), 1u) << "operator " << k << ": translation " << W(0, 3) << " " << W(1, 3) << " "
                                      << W(2, 3);
    }
    EXPECT_EQ(Rotations(d->cell_.symOp_), want);
    last_count_ = n;
  }

  std::string dir_;
  BoxCount last_count_;
};

MepCase Monoclinic() {
  MepCase s{"5.0 6.0 7.0 90 100 90", 14, 1, {12, 12, 12}, {}, {}, {}};
  s.singles = {{1, 0, 0}, {0, 1, 1}, {1, 1, 0}, {0, 2, 0}, {1, 1, 1}, {-1, 1, 1}, {2, 0, 2}, {1, 2, 1}};
  s.groups = {{5.0, 0.3, {{2, 1, 0}, {1, 1, 2}}}, {3.0, 0.2, {{0, 2, 1}, {2, 2, 0}, {-2, 1, 1}}}};
  s.unobserved = {{3, 0, 0}};
  return s;
}

TEST_F(PattersonCompletion, ScrewAxisAndGlideAbsencesLeadTheListAndTheBoxIsCompleted) {
  const MepCase s = Monoclinic();
  CheckCounts(s, mem_model::ParseOps(Group14()), "P 2/m", 4);
  // h0l with l odd and 0k0 with k odd lie in the box.
  EXPECT_GT(last_count_.absent, 10);
  EXPECT_EQ(last_count_.cut, 0);
}

TEST_F(PattersonCompletion, OrbitsThatTheBoxCutsAreLeftOut) {
  // Trigonal: the equivalent (-h-k, h, l) of an in-box reflection can lie
  // beyond the box; such orbits are neither added nor put at the head.
  MepCase s{"5.0 5.0 8.0 90 90 120", 152, 1, {12, 12, 12}, {}, {}, {}};
  s.singles = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, 3}, {2, 1, 1}};
  CheckCounts(s, mem_model::ParseOps(Group152()), "P -3 m 1", 12);
  EXPECT_GT(last_count_.cut, 0);
  EXPECT_GT(last_count_.absent, 0);  // 00l with l not a multiple of 3
}

TEST_F(PattersonCompletion, TriclinicDataSetGetsNoLeadingReflections) {
  mem_model::ModelSetup p1;
  p1.ops = {"x,y,z"};
  p1.centring = {{0, 0, 0}};
  MepCase s{"4.0 4.4 4.8 88 95 92", 1, 1, {8, 8, 8}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {}, {}};
  CheckCounts(s, mem_model::ParseOps(p1), "P -1", 2);
  EXPECT_EQ(last_count_.absent, 0);
}

TEST_F(PattersonCompletion, BoxStopsBelowHalfTheGrid) {
  // 32 and 33 divisions both give the box 15; a complete data set gets
  // nothing added and prints no Wilson line (a "mep" run).
  for (int n : {32, 33}) {
    MepCase s{"4.0 4.4 4.8 88 95 92", 1, 1, {n, 4, 4}, {}, {}, {}};
    for (int h = 0; h <= 15; ++h)
      for (int k = -1; k <= 1; ++k)
        for (int l = -1; l <= 1; ++l)
          if (h > 0 || k > 0 || (k == 0 && l > 0)) s.singles.push_back({h, k, l});
    print_capture::Text().clear();
    IO::Printf = print_capture::Capture;
    auto d = Read(s);
    IO::Init(KORVANE_EXE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nlead_, 0);
    EXPECT_EQ(d->nref3_, 0) << n;
    EXPECT_EQ(print_capture::Text().find("scale="), std::string::npos);
  }
}

// The L-BFGS gradient of a completed P2_1/c data set: leading reflections,
// groups whose members have unequal weight factors (weighting by lattice-plane
// spacing), the derivatives spread by FFT in the Patterson group.
TEST_F(PattersonCompletion, LbfgsGradientMatchesFiniteDifferences) {
  auto d = Read(Monoclinic());
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->nlead_, 0);
  d->param_.algorithm_ = 1;
  d->param_.weight_x_ = 1.5;
  double start = omp_get_wtime();
  d->PrepareCalculation([](void* data, long& ms) { timer_function::check_timer(data, ms); }, &start);
  ASSERT_TRUE(d->use_fft_);
  // Members of one group carry unequal weight factors now.
  ASSERT_NE(d->adhoc_weight_[d->nref1_], d->adhoc_weight_[d->nref1_ + 1]);
  LbfgsAssembleVariables(*d);
  d->multipliers_.Resize(3);
  d->multipliers_[0] = 0.05;
  d->multipliers_[1] = 0.3;
  d->multipliers_[2] = 0.0;
  // Away from the flat start and from the data set's own symmetry, so that
  // the absent reflections have structure factors to pull.
  for (int b = 0; b < d->variables_.NumBlocks(); ++b) {
    VectorXD& x = d->variables_.Block(b);
    for (int i = 0; i < x.Dim(); ++i) x[i] *= 1.0 + 0.4 * std::sin(0.7 * (d->variables_.Offset(b) + i) + 0.3 * b);
  }
  VectorXDMP g;
  g.Resize(d->variables_);
  auto F = [&]() { return MEMData::_evaluate(d.get(), d->variables_, g, d->nasym_, 0.0); };
  F();
  double lead = 0.0;
  for (int r = 0; r < d->nlead_; ++r) lead += std::fabs(d->reflections_[static_cast<std::size_t>(r)]->fcalcA_);
  ASSERT_GT(lead, 1e-3);
  lbfgs_test::CheckGradient(*d, g, F, 6);
}

// An "fcf" file named by an "alb" file may keep a Friedel mate (or the
// Friedel mate of an equivalent) in a row of its own: both rows stand for one
// orbit of the Patterson group, which the completion adds not at all and the
// count made before it must take once.
TEST_F(PattersonCompletion, FriedelMateRowsOfAnFcfFileCoverOneOrbit) {
  const std::vector<Hkl> rows = {{1, 2, 3}, {-1, -2, -3}, {1, 1, 0}, {1, -1, 0}, {0, 1, 1},
                                 {2, 1, 1}, {-2, -1, -1}, {0, 2, 0}, {0, -2, 0}, {3, 0, 1}};
  std::string fcf =
      "data_test\n_cell_length_a 5.0\n_cell_length_b 6.0\n_cell_length_c 7.0\n_cell_angle_alpha 90\n"
      "_cell_angle_beta 100\n_cell_angle_gamma 90\n_exptl_crystal_F_000 40\n"
      "loop_\n _space_group_symop_operation_xyz\n 'x, y, z'\n '-x, y+1/2, -z'\n"
      "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
      " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_calc\n _refln_phase_calc\n";
  for (const Hkl& h : rows) {
    fcf += std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + " 100.0 4.0 9.0 30.0\n";
  }
  test_files::WriteFile(dir_ + "/t.fcf", fcf);
  const std::string alb = dir_ + "/t.alb";
  test_files::WriteFile(alb, "Friedel rows\n5.0 6.0 7.0 90 100 90\n4 1 12 12 12\n-\n0\n1 1600 0\nt.fcf\n");
  MEMData3D d;
  ASSERT_TRUE(d.ReadAlb(alb));
  ASSERT_TRUE(d.ReadFobs());
  ASSERT_EQ(d.nref1_, static_cast<int>(rows.size()));
  const int total = d.nlead_ + d.nref1_ + d.nref2_ + d.nref3_;
  ASSERT_EQ(static_cast<int>(d.reflections_.size()), total);

  mem_model::ModelSetup p21;
  p21.ops = {"x,y,z", "-x,y+1/2,-z"};
  p21.centring = {{0, 0, 0}};
  const int hmax[3] = {5, 5, 5};
  const BoxCount n = CountBox(mem_model::ParseOps(p21), hmax, rows);
  EXPECT_EQ(n.covered, 6);  // four pairs and two single rows
  EXPECT_EQ(d.nref3_, n.whole - n.absent - n.covered);

  UnitCell own;
  ASSERT_NE(own.setSpgNumber(4, 1), 0);
  ASSERT_TRUE(own.createSymmetryOP());
  ObjVector<StructureFactor> data;
  for (const Hkl& h : rows) {
    auto* sf = new StructureFactor(3);
    sf->hkl_.add(h.data());
    data.add(sf);
  }
  const CompletionSize size = CountCompletion(d.cell_.symOp_, own.symOp_, d.cell_.orthoInv_, hmax, data);
  EXPECT_EQ(size.covered, n.covered);
  EXPECT_EQ(static_cast<long long>(data.size()) + size.reflections - size.covered, total);
}

TEST_F(PattersonCompletion, CentredMonoclinicGroupInACellWithThreeRightAnglesCompletes) {
  // C 2/c (b unique) with alpha = beta = gamma = 90: the lookup of "C 2/m" by
  // name takes no setting of a group ordered by unique axis when no angle
  // tells the axis; the setting with the data set's rotations and centring is
  // found all the same. The c glide's absences (h0l, l odd) lead the list;
  // the centring's (h + k odd) are no reflections at all.
  MepCase s{"5.0 6.0 7.0 90 90 90", 15, 1, {12, 12, 12}, {}, {}, {}};
  s.singles = {{2, 0, 0}, {1, 1, 0}, {0, 2, 1}, {1, 1, 1}, {2, 0, 2}, {-1, 1, 1}, {0, 0, 2}, {3, 1, 1}};
  s.groups = {{4.0, 0.3, {{2, 2, 1}, {1, 3, 0}}}};
  s.unobserved = {{4, 0, 0}};
  CheckCounts(s, mem_model::ParseOps(Group15()), "C 2/m", 8);
  EXPECT_GT(last_count_.absent, 5);
  EXPECT_EQ(last_count_.cut, 0);
}

TEST_F(PattersonCompletion, PattersonGroupKeepsTheUniqueAxisOfTheDataSet) {
  // Unique axis c with three right angles: the name "P 2/m" alone would give
  // unique axis b (the reflections avoid the group's absences); the cell takes the setting whose rotations are the data
  // set's.
  MepCase s{"5.0 6.0 7.0 90 90 90", 14, 6, {12, 12, 12}, {{2, 2, 1}, {1, 0, 2}}, {}, {}};
  UnitCell own;
  ASSERT_NE(own.setSpgNumber(14, 6), 0);
  ASSERT_TRUE(own.createSymmetryOP());
  auto d = Read(s);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->cell_.spgName_, "P 2/m");
  EXPECT_EQ(Rotations(d->cell_.symOp_), Rotations(own.symOp_));
}

}  // namespace
