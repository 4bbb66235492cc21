// The asymmetric unit of the voxel grid, the checks that refuse a grid the
// data cannot use, the FFT-or-DFT rule, the weight factors of the observed
// reflections and the data summary.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "fourier_fixture.h"
#include "mem/ExitPrompt.h"
#include "mem/engine/GridMemory.h"
#include "mem/engine/VoxelGrid.h"
#include "print_capture.h"
#include "negative_channel.h"

namespace {

struct AsymCase {
  const fx::Group& group;
  std::array<int, 3> grid;
};

// The orbit of a grid point under the operators, computed in fractional
// coordinates (independently of the program's integer table).
std::set<int> Orbit(const ObjVector<MatrixD>& ops, const std::array<int, 3>& n, int x, int y, int z) {
  std::set<int> orbit;
  const double f[3] = {static_cast<double>(x) / n[0], static_cast<double>(y) / n[1], static_cast<double>(z) / n[2]};
  for (std::size_t k = 0; k < ops.size(); ++k) {
    int g[3];
    for (int r = 0; r < 3; ++r) {
      const MatrixD& W = *ops[k];
      double v = W(r, 0) * f[0] + W(r, 1) * f[1] + W(r, 2) * f[2] + W(r, 3);
      g[r] = static_cast<int>(std::lround(v * n[r])) % n[r];
      if (g[r] < 0) g[r] += n[r];
    }
    orbit.insert(g[0] + n[0] * (g[1] + n[1] * g[2]));
  }
  return orbit;
}

TEST(AsymmetricUnit, MultiplicitiesAreOrbitSizesAndAddUpToTheGrid) {
  const AsymCase cases[] = {
      {fx::P1(), {{5, 4, 3}}},       {fx::Pm1(), {{6, 5, 4}}},     {fx::P212121(), {{8, 6, 10}}},
      {fx::P21c(), {{6, 8, 8}}},     {fx::I212121(), {{8, 8, 6}}}, {fx::C2c(), {{8, 6, 8}}},
      {fx::P61(), {{6, 6, 12}}},     {fx::Fm3m(), {{8, 8, 8}}},
  };
  for (const AsymCase& c : cases) {
    SCOPED_TRACE(c.group.name);
    ObjVector<MatrixD> ops;
    fx::MakeOps(c.group, ops);
    std::vector<int> table, xyz, mult, map;
    ASSERT_EQ(GridOperatorTable(ops, c.grid.data(), table), "");
    const int nasym = FindAsymmetricUnit(c.grid.data(), table, static_cast<int>(ops.size()), xyz, mult, map);
    const int n = c.grid[0] * c.grid[1] * c.grid[2];
    ASSERT_EQ(static_cast<int>(mult.size()), nasym);
    long total = 0;
    for (int m : mult) total += m;
    EXPECT_EQ(total, n);
    // Each representative's multiplicity is the size of its orbit, and every
    // point of the orbit maps to it.
    for (int k = 0; k < nasym; ++k) {
      const std::set<int> orbit = Orbit(ops, c.grid, xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]);
      EXPECT_EQ(static_cast<int>(orbit.size()), mult[k]) << "voxel " << k;
      for (int v : orbit) EXPECT_EQ(map[v], k);
      EXPECT_EQ(static_cast<int>(ops.size()) % mult[k], 0);
    }
  }
}

// The slices keep each voxel as its grid index (no table at all when the
// voxels are the grid points in order): the coordinates read back from it
// give orbits that cover the grid once with the voxels' multiplicities, by
// FFT and by direct summation, on grids whose sides differ.
TEST(AsymmetricUnit, SliceCoordinatesComeBackFromTheGridIndex) {
  const AsymCase cases[] = {{fx::P1(), {{5, 4, 6}}}, {fx::P21c(), {{6, 8, 10}}}, {fx::C2c(), {{8, 6, 4}}}};
  for (const AsymCase& c : cases) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE(c.group.name + (mode == 1 ? " FFT" : " DFT"));
      fx::Setup s;
      s.group = &c.group;
      s.grid = c.grid;
      s.observed = {{1, 0, 0}};
      s.threads = 3;
      s.mode = mode;
      std::unique_ptr<MEMData3D> d = fx::Build(s);
      const int n = c.grid[0] * c.grid[1] * c.grid[2];
      std::vector<int> seen(static_cast<std::size_t>(n), 0);
      for (std::size_t t = 0; t < d->threads_.size(); ++t) {
        const ThreadData& slice = *d->threads_[t];
        const bool in_order = d->nasym_ == n;
        EXPECT_EQ(in_order, slice.voxel_place_ == nullptr);
        for (int i = 0; i < slice.slice_count_; ++i) {
          int x[3];
          slice.Coordinates(i, x);
          for (int r = 0; r < 3; ++r) ASSERT_TRUE(x[r] >= 0 && x[r] < c.grid[r]) << "voxel " << i;
          EXPECT_EQ(slice.GridIndex(i), x[0] + c.grid[0] * (x[1] + c.grid[1] * x[2]));
          if (in_order) {
            EXPECT_EQ(slice.GridIndex(i), slice.slice_start_ + i);
          }
          const std::set<int> orbit = Orbit(d->cell_.symOp_, c.grid, x[0], x[1], x[2]);
          EXPECT_EQ(static_cast<int>(orbit.size()), slice.mult_[i]);
          for (int v : orbit) ++seen[static_cast<std::size_t>(v)];
        }
      }
      for (int v = 0; v < n; ++v) EXPECT_EQ(seen[static_cast<std::size_t>(v)], 1) << "grid point " << v;
    }
  }
}

TEST(AsymmetricUnit, P1KeepsEveryVoxel) {
  ObjVector<MatrixD> ops;
  fx::MakeOps(fx::P1(), ops);
  const int grid[3] = {5, 4, 3};
  std::vector<int> table, xyz, mult, map;
  ASSERT_EQ(GridOperatorTable(ops, grid, table), "");
  ASSERT_EQ(FindAsymmetricUnit(grid, table, 1, xyz, mult, map), 60);
  for (int v = 0; v < 60; ++v) {
    EXPECT_EQ(mult[v], 1);
    EXPECT_EQ(map[v], v);
    EXPECT_EQ(xyz[3 * v] + 5 * (xyz[3 * v + 1] + 4 * xyz[3 * v + 2]), v);
  }
}

TEST(AsymmetricUnit, InversionCentresOfPMinus1HaveMultiplicityOne) {
  ObjVector<MatrixD> ops;
  fx::MakeOps(fx::Pm1(), ops);
  const int grid[3] = {6, 4, 2};
  std::vector<int> table, xyz, mult, map;
  ASSERT_EQ(GridOperatorTable(ops, grid, table), "");
  const int nasym = FindAsymmetricUnit(grid, table, 2, xyz, mult, map);
  int ones = 0;
  for (int k = 0; k < nasym; ++k) {
    const bool centre = (xyz[3 * k] % 3 == 0) && (xyz[3 * k + 1] % 2 == 0) && (xyz[3 * k + 2] % 1 == 0);
    EXPECT_EQ(mult[k], centre ? 1 : 2) << xyz[3 * k] << " " << xyz[3 * k + 1] << " " << xyz[3 * k + 2];
    ones += mult[k] == 1;
  }
  EXPECT_EQ(ones, 8);  // the eight inversion centres 0 or 1/2 along each axis
  EXPECT_EQ(mult[0], 1);
  EXPECT_EQ(nasym, (48 + 8) / 2);
}

// ---- Grids the data cannot use ----

ObjVector<StructureFactor>* ListOf(const std::vector<fx::Index>& hkl) {
  auto* list = new ObjVector<StructureFactor>();
  for (const fx::Index& h : hkl) {
    auto* sf = new StructureFactor(3);
    sf->hkl_.add(h.data());
    list->add(sf);
  }
  return list;
}

TEST(GridCheck, RefusesWithTheGridTheDataNeed) {
  struct Case {
    const fx::Group& group;
    std::array<int, 3> grid;
    std::vector<fx::Index> refl;
    const char* why;
    const char* suggestion;
  };
  const Case cases[] = {
      // A screw translation of 1/2 along b on an odd grid.
      {fx::P21c(), {{8, 9, 8}}, {{1, 1, 1}}, "not a whole number of grid steps along b", "(8 X 10 X 8)"},
      // The 6-fold axis mixes a and b, whose divisions differ.
      {fx::P61(), {{6, 8, 12}}, {{1, 0, 1}}, "mixes the axes", "(8 X 8 X 12)"},
      // The thirds of the 61 axis need a multiple of 6 along c.
      {fx::P61(), {{6, 6, 8}}, {{1, 0, 1}}, "along c", "(6 X 6 X 12)"},
      // An index on the Nyquist plane.
      {fx::P1(), {{8, 8, 8}}, {{4, 0, 0}}, "(4 0 0)", "(9 X 8 X 8)"},
      // Beyond the range on a hexagonal grid: the suggestion keeps a = b.
      {fx::P61(), {{8, 8, 12}}, {{1, 1, 0}, {4, 1, 0}}, "(4 1 0)", "(9 X 9 X 12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ObjVector<MatrixD> ops;
    fx::MakeOps(c.group, ops);
    std::unique_ptr<ObjVector<StructureFactor>> list(ListOf(c.refl));
    const std::string msg = CheckGridForData(ops, c.grid.data(), *list, static_cast<int>(list->size()));
    EXPECT_NE(msg.find("does not fit the data"), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.suggestion), std::string::npos) << msg;
  }
}

TEST(GridCheck, AcceptsGridsThatFit) {
  ObjVector<MatrixD> ops;
  fx::MakeOps(fx::P61(), ops);
  // (3, 3, 0) has the hexagonal equivalent (3, -6, 0), beyond the range of a
  // grid of 8: on the grid it is its alias, so the reflection is accepted.
  std::unique_ptr<ObjVector<StructureFactor>> list(ListOf({{1, 1, 0}, {2, 1, 5}, {0, 0, 6}, {3, 3, 0}}));
  const int grid[3] = {8, 8, 18};
  EXPECT_EQ(CheckGridForData(ops, grid, *list, 4), "");
  // Odd grids have no Nyquist plane: 3 on a grid of 7 is fine.
  ObjVector<MatrixD> p1;
  fx::MakeOps(fx::P1(), p1);
  std::unique_ptr<ObjVector<StructureFactor>> odd(ListOf({{3, -3, 2}}));
  const int g7[3] = {7, 7, 5};
  EXPECT_EQ(CheckGridForData(p1, g7, *odd, 1), "");
}

TEST(GridCheck, RefusesGridsBeyond32BitsAndOperatorListsThatAreNoGroup) {
  ObjVector<MatrixD> ops;
  fx::MakeOps(fx::P1(), ops);
  std::unique_ptr<ObjVector<StructureFactor>> list(ListOf({{1, 0, 0}}));
  const int huge[3] = {2048, 2048, 1024};
  EXPECT_NE(CheckGridForData(ops, huge, *list, 1).find("more than the 2147483647"), std::string::npos);
  const int zero[3] = {8, 0, 8};
  EXPECT_NE(CheckGridForData(ops, zero, *list, 1).find("at least 1"), std::string::npos);

  // The primitive block of a 4-fold screw axis without its square.
  fx::Group broken{"Custom", {"x,y,z", "-y,x,z+1/4"}, {{0, 0, 0}}, false};
  ObjVector<MatrixD> bad;
  fx::MakeOps(broken, bad);
  const int grid[3] = {8, 8, 8};
  EXPECT_NE(CheckGridForData(bad, grid, *list, 1).find("not closed"), std::string::npos);
}

TEST(TransformChoice, RuleIsEvaluatedInDoublePrecision) {
  // 100000 x 50000 x 2 overflows 32 bits; the direct sum is far too big.
  EXPECT_TRUE(FFTIsCheaper(100000, 50000, 1, 1000000));
  // A few reflections on a large grid: direct summation.
  EXPECT_FALSE(FFTIsCheaper(1000, 10, 2, 64 * 64 * 64));
  // The boundary: NASYM NREF (3 - centro) against 100 N / ln N.
  const long long n = 32 * 32 * 32;
  const double limit = 100.0 * n / std::log(static_cast<double>(n));
  EXPECT_FALSE(FFTIsCheaper(static_cast<long long>(limit) / 2, 1, 1, n));
  EXPECT_TRUE(FFTIsCheaper(static_cast<long long>(limit) / 2 + 1, 1, 1, n));
}

// ---- The whole step on a data object ----

std::string& g_out = print_capture::Text();

TEST(MakeThreadData, SlicesSummaryAndFlatStart) {
  fx::Setup s;
  s.group = &fx::C2c();
  s.grid = {{8, 6, 8}};
  s.observed = {{1, 1, 0}, {2, 0, 2}, {1, 1, 1}};
  s.unobserved = {{0, 2, 0}};
  s.threads = 4;
  s.mode = 0;
  fx::SilenceOutput();
  g_out.clear();
  // Build silences the hooks; capture the messages by building by hand.
  auto d = std::make_unique<MEMData3D>();
  fx::MakeOps(*s.group, d->cell_.symOp_);
  d->cell_.centro_ = 1;
  d->cell_.latticeType_ = 2;
  std::snprintf(d->cell_.spgName_, sizeof d->cell_.spgName_, "C 1 2/c 1");
  d->cell_.spgNumber_ = 15;
  for (int i = 0; i < 3; ++i) d->grid_[i] = s.grid[i];
  ObjVector<StructureFactor> absent;
  for (const auto* part : {&s.observed, &s.unobserved})
    for (const fx::Index& h : *part) {
      auto* sf = new StructureFactor(3);
      sf->hkl_.add(h.data());
      d->reflections_.add(sf);
    }
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3, 0);
  d->nref1_ = 3;
  d->nref3_ = 1;
  d->AllocateMemory();
  for (int i = 0; i < 3; ++i) d->adhoc_weight_[i] = d->weight_[i] = 1.0;
  d->f000_pos_ = 96.0;
  d->nthreads_ = 4;
  IO::Printf = print_capture::Capture;
  d->MakeThreadData();
  fx::SilenceOutput();

  EXPECT_EQ(d->centro_, 2);
  EXPECT_EQ(d->centring_, 2);
  EXPECT_EQ(d->nsym_, 8);
  EXPECT_EQ(d->nvox_, 384);
  EXPECT_EQ(d->ncomplex_, 5 * 6 * 8);
  EXPECT_FALSE(d->use_fft_);  // 4 reflections on a small asymmetric unit
  EXPECT_NE(g_out.find("\nUse DFT routine.\n"), std::string::npos) << g_out;
  EXPECT_NE(g_out.find("  Space group: C 1 2/c 1\n"), std::string::npos);
  EXPECT_NE(g_out.find("     NREF1(F) = 3\n     NREF2(G) = 0\n     NREF3(E) = 1\n\n"), std::string::npos);
  EXPECT_NE(g_out.find("        Number of voxels in the unit cell = 384 (8 X 6 X 8)\n\n"), std::string::npos);
  std::string line;
  IO::Sprintf(line, "  Number of voxels in the asymmetric unit = %d\n", d->nasym_);
  EXPECT_NE(g_out.find(line), std::string::npos);

  // Contiguous slices in order; flat densities whose weighted sum is F000.
  ASSERT_EQ(d->threads_.size(), 4u);
  int next = 0;
  double sum = 0.0;
  for (int t = 0; t < 4; ++t) {
    ThreadData* slice = d->threads_[t];
    EXPECT_EQ(slice->slice_start_, next);
    EXPECT_EQ(slice->slice_start_, t * d->nasym_ / 4);
    next += slice->slice_count_;
    EXPECT_EQ(slice->nref_, 4);
    EXPECT_EQ(slice->nref12_, 3);
    // X-ray data: the slice holds nothing for the absent negative channel.
    EXPECT_TRUE(HoldsNoNegativeChannel(*slice));
    for (int i = 0; i < slice->slice_count_; ++i) {
      EXPECT_DOUBLE_EQ(slice->rho_pos_[i], 96.0 / 384);
      EXPECT_EQ(slice->prior_pos_[i], slice->rho_pos_new_[i]);
      sum += slice->mult_[i] * slice->rho_pos_new_[i];
    }
  }
  EXPECT_EQ(next, d->nasym_);
  EXPECT_NEAR(sum, 96.0, 1e-12);
}

// The memory check counts the run that the set-up then builds: the
// asymmetric unit's own size (voxels on special positions make it larger
// than the grid over the operators) and the transform it chooses, before
// any of it is mapped.
TEST(MakeThreadData, MemoryIsCountedForTheRunThatIsBuilt) {
  struct Case {
    const fx::Group* group;
    std::array<int, 3> grid;
    std::vector<fx::Index> observed;
  } cases[] = {
      {&fx::Fm3m(), {{8, 8, 8}}, {{1, 1, 1}, {2, 0, 0}}},
      {&fx::C2c(), {{8, 6, 8}}, {{1, 1, 0}, {2, 0, 2}, {1, 1, 1}}},
      {&fx::P61(), {{6, 6, 12}}, {{1, 0, 0}, {1, 1, 1}}},
      {&fx::P1(), {{5, 4, 3}}, {{1, 0, 0}}},
      {&fx::Pm1(), {{6, 5, 4}}, {{1, 0, 0}, {0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group->name);
    fx::Setup s;
    s.group = c.group;
    s.grid = c.grid;
    s.observed = c.observed;
    const std::unique_ptr<MEMData3D> d = fx::Build(s);
    const GridMemoryUse use = d->MemoryUse(d->CurrentShape());
    EXPECT_EQ(use.nasym, d->nasym_);
    EXPECT_EQ(use.fft, d->use_fft_);
    EXPECT_EQ(use.nsym, d->nsym_);
  }
  // Special positions: more voxels than the least possible, 512 / 192. The
  // orbits of the 8 x 8 x 8 grid are counted here point by point in
  // fractional coordinates (each orbit once, at its lowest grid index); they
  // are 14.
  fx::Setup fm3m;
  fm3m.group = &fx::Fm3m();
  fm3m.observed = {{1, 1, 1}};
  const std::unique_ptr<MEMData3D> d = fx::Build(fm3m);
  int orbits = 0;
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (*Orbit(d->cell_.symOp_, fm3m.grid, x, y, z).begin() == x + 8 * (y + 8 * z)) ++orbits;
  EXPECT_EQ(orbits, 14);
  EXPECT_EQ(d->nasym_, orbits);
  EXPECT_EQ(d->MemoryUse(d->CurrentShape()).nasym, orbits);
}

TEST(MakeThreadData, CentringCountFromTheLatticeLetter) {
  struct Case {
    const fx::Group& group;
    bool custom;
    int centring;
    int centro;
  };
  const Case cases[] = {
      {fx::I212121(), false, 2, 1}, {fx::C2c(), false, 2, 2},  {fx::Fm3m(), false, 4, 2},
      {fx::P21c(), false, 1, 2},    {fx::Pm1Shifted(), false, 1, 1},
      // "Custom" starts with C but names no lattice: every operator counts.
      {fx::I212121(), true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group.name + (c.custom ? " (Custom)" : ""));
    fx::Setup s;
    s.group = &c.group;
    s.observed = {{1, 1, 0}};
    s.custom = c.custom;
    auto d = fx::Build(s);
    EXPECT_EQ(d->centring_, c.centring);
    EXPECT_EQ(d->centro_, c.centro);
  }
}

TEST(MakeThreadData, WeightFactors) {
  // Observation i belongs to list position NLEAD + i: the leading reflection's
  // 1/d must not enter.
  fx::Setup s;
  s.group = &fx::P1();
  s.grid = {{8, 8, 8}};
  s.lead = {{3, 3, 3}};
  s.observed = {{1, 0, 0}, {2, 0, 0}};
  auto build = [&](double x, double e) {
    fx::SilenceOutput();
    auto d = std::make_unique<MEMData3D>();
    fx::MakeOps(*s.group, d->cell_.symOp_);
    for (int i = 0; i < 3; ++i) d->grid_[i] = s.grid[i];
    ObjVector<StructureFactor> absent;
    for (const auto* part : {&s.lead, &s.observed})
      for (const fx::Index& h : *part) {
        auto* sf = new StructureFactor(3);
        sf->hkl_.add(h.data());
        d->reflections_.add(sf);
      }
    StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3, 1);
    d->nlead_ = 1;
    d->nref1_ = 2;
    d->AllocateMemory();
    d->adhoc_weight_[0] = 2.0;
    d->adhoc_weight_[1] = 4.0;
    d->weight_[0] = d->weight_[1] = 1.0;
    d->f000_pos_ = 10.0;
    d->param_.weight_x_ = x;
    d->param_.mult_exponent_ = e;
    d->MakeThreadData();
    return d;
  };
  {
    auto d = build(0.0, 0.0);  // W / (sum W / NREF1)
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[1], 4.0 / 3.0);
  }
  {
    auto d = build(1.0, 0.0);  // W d*^-1 with d* = 1 and 2 (unit cell)
    const double w0 = 2.0 / 1.0, w1 = 4.0 / 2.0;
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[0], w0 / ((w0 + w1) / 2));
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[1], w1 / ((w0 + w1) / 2));
  }
  {
    auto d = build(0.0, 1.0);  // W m^e, m = 2 (a Friedel pair) for both
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[0], 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(d->adhoc_weight_[1], 8.0 / 6.0);
  }
}

TEST(MakeThreadData, GroupMembersShareTheirMeanWeight) {
  fx::SilenceOutput();
  auto d = std::make_unique<MEMData3D>();
  fx::MakeOps(fx::P1(), d->cell_.symOp_);
  for (int i = 0; i < 3; ++i) d->grid_[i] = 8;
  const std::vector<fx::Index> hkl = {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {2, 1, 0}};
  ObjVector<StructureFactor> absent;
  for (const fx::Index& h : hkl) {
    auto* sf = new StructureFactor(3);
    sf->hkl_.add(h.data());
    d->reflections_.add(sf);
  }
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3, 1);
  d->nref1_ = 1;
  d->nref2_ = 3;
  d->ngroups_ = 1;
  d->group_size_ = {3};
  d->AllocateMemory();
  const double w[4] = {1.0, 2.0, 4.0, 6.0};
  for (int i = 0; i < 4; ++i) d->adhoc_weight_[i] = w[i];
  d->f000_pos_ = 10.0;
  d->param_.mult_exponent_ = 1.0;  // m = 2 for every reflection
  d->MakeThreadData();
  // Singles 2; members 4, 8, 12 -> mean 8; S = (2 + 8) / 2 = 5.
  EXPECT_DOUBLE_EQ(d->adhoc_weight_[0], 2.0 / 5.0);
  for (int i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(d->adhoc_weight_[i], 8.0 / 5.0);
}

int ToStderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stderr, format, args);
  va_end(args);
  return n;
}

// A P1 data object of two observed reflections on an 8^3 grid, with the
// given weight factors before the weighting.
std::unique_ptr<MEMData3D> TwoReflections(double w0, double w1) {
  fx::SilenceOutput();
  auto d = std::make_unique<MEMData3D>();
  fx::MakeOps(fx::P1(), d->cell_.symOp_);
  for (int i = 0; i < 3; ++i) d->grid_[i] = 8;
  for (const fx::Index& h : std::vector<fx::Index>{{1, 0, 0}, {1, 1, 0}}) {
    auto* sf = new StructureFactor(3);
    sf->hkl_.add(h.data());
    d->reflections_.add(sf);
  }
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3, 1);
  d->nref1_ = 2;
  d->AllocateMemory();
  d->adhoc_weight_[0] = w0;
  d->adhoc_weight_[1] = w1;
  d->weight_[0] = d->weight_[1] = 1.0;
  d->f000_pos_ = 10.0;
  return d;
}

// Unusable weight factors are returned as the problem, and the data summary
// (the last step) is not printed.
TEST(MakeThreadData, ReturnsTheProblemOfUnusableWeights) {
  const struct {
    double w0, w1;
    const char* message;
  } cases[] = {
      {HUGE_VAL, 1.0, "The weighting (x = 0, multiplicity exponent 0) gives the reflection 1 0 0 the weight factor inf.\n"},
      {0.0, 0.0, "The weighting (x = 0, multiplicity exponent 0) leaves no reflection a positive weight factor.\n"},
      {1.0, 3.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = TwoReflections(c.w0, c.w1);
    g_out.clear();
    IO::Printf = print_capture::Capture;
    EXPECT_EQ(d->MakeThreadData(), c.message);
    fx::SilenceOutput();
    EXPECT_EQ(g_out.find("Number of voxels in the unit cell") != std::string::npos, *c.message == '\0');
  }
}

// A run whose size fits fewer threads records the fitted count and makes it
// the team size of the runtime's default region, which the minimiser uses.
TEST(MakeThreadData, FittedThreadCountIsTheTeamSize) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  auto d = TwoReflections(1.0, 1.0);
  d->nthreads_ = 4;
  d->fit_threads_ = true;
  EXPECT_EQ(d->MakeThreadData(), "");
  EXPECT_EQ(d->nthreads_, 1);  // 512 grid points are one thread's work
  EXPECT_EQ(d->threads_.size(), 1u);
  EXPECT_EQ(omp_get_max_threads(), 1);
  omp_set_num_threads(saved);
}

// A data object whose grid (8 X 7 X 8) the operators of P2_1/c do not map
// onto itself.
void GridThatDoesNotFit(MEMData3D& d) {
  fx::MakeOps(fx::P21c(), d.cell_.symOp_);
  d.grid_[0] = 8;
  d.grid_[1] = 7;
  d.grid_[2] = 8;
  auto* sf = new StructureFactor(3);
  const int h[3] = {1, 1, 1};
  sf->hkl_.add(h);
  d.reflections_.add(sf);
  d.nref1_ = 1;
  d.AllocateMemory();
}

// The set-up returns the problem to its caller and builds nothing.
TEST(MakeThreadData, ReturnsTheProblemOfAGridThatDoesNotFit) {
  IO::Printf = fx::NoPrintHook;
  MEMData3D d;
  GridThatDoesNotFit(d);
  const std::string problem = d.MakeThreadData();
  EXPECT_NE(problem.find("The grid (8 X 7 X 8) does not fit the data"), std::string::npos) << problem;
  EXPECT_EQ(d.threads_.size(), 0u);
  EXPECT_EQ(d.nasym_, 0);
}

// The run frame reports it and ends the process before the analysis.
TEST(MakeThreadDataDeathTest, StopsBeforeTheAnalysisOnAGridThatDoesNotFit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []() {
    std::freopen("/dev/null", "r", stdin);
    IO::PrintError = ToStderr;
    IO::Printf = fx::NoPrintHook;
    MEMData3D d;
    GridThatDoesNotFit(d);
    double start = 0.0;
    d.PrepareCalculation(timer_function::check_timer, &start);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "The grid \\(8 X 7 X 8\\) does not fit the data");
}

// ---- Grids that are slow for the FFT ----

// A division with a prime factor above 7 draws a warning that names the
// nearest fast grid the operators allow: a multiple of their translations,
// equal along mixed axes, large enough for the reflections.
TEST(SlowGrid, WarningNamesTheNearestFastGridTheSymmetryAllows) {
  struct Case {
    const fx::Group& group;
    std::array<int, 3> grid;
    std::vector<fx::Index> refl;
    const char* want;  // "" for no warning
  };
  const Case cases[] = {
      {fx::P1(), {200, 200, 200}, {{1, 0, 0}}, ""},
      {fx::P1(), {48, 60, 54}, {{1, 0, 0}}, ""},
      {fx::P1(), {199, 199, 199}, {{1, 0, 0}}, "division 199 along a has the prime factor 199"},
      {fx::P1(), {199, 199, 199}, {{1, 0, 0}}, "is (200 X 200 X 200)"},
      // 31 along b: 30 and 32 are as near; the larger one is named.
      {fx::P1(), {48, 31, 54}, {{1, 0, 0}}, "is (48 X 32 X 54)"},
      // P 21/c needs even divisions along b and c: 62 = 2 x 31 becomes 64
      // (60 is as near), 46 = 2 x 23 becomes 48 (44 = 4 x 11 is slow).
      {fx::P21c(), {48, 62, 46}, {{1, 0, 0}}, "division 62 along b has the prime factor 31"},
      {fx::P21c(), {48, 62, 46}, {{1, 0, 0}}, "is (48 X 64 X 48)"},
      // The reflections need at least 2 x 20 + 1 = 41 along a: 42, not 40.
      {fx::P1(), {41, 48, 48}, {{20, 0, 0}}, "is (42 X 48 X 48)"},
      // Cubic axes stay equal; F centring needs even divisions: 70, not 64.
      {fx::Fm3m(), {68, 68, 68}, {{1, 1, 1}}, "is (70 X 70 X 70)"},
  };
  for (const Case& c : cases) {
    ObjVector<MatrixD> ops;
    fx::MakeOps(c.group, ops);
    std::unique_ptr<ObjVector<StructureFactor>> list(ListOf(c.refl));
    const std::string msg = SlowGridWarning(ops, c.grid.data(), *list, static_cast<int>(list->size()));
    SCOPED_TRACE(std::to_string(c.grid[0]) + " " + std::to_string(c.grid[1]) + " " + std::to_string(c.grid[2]));
    if (std::string(c.want).empty())
      EXPECT_EQ(msg, "");
    else
      EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
  }
}

// ------------------------------------------------------------- grid bounds

// Divisions are bounded before they are multiplied: no product wraps.
TEST(GridBounds, PointCountNeverWraps) {
  const struct {
    int grid[3];
    long long points;
  } cases[] = {
      {{8, 8, 8}, 512},
      {{65536, 32767, 1}, 65536LL * 32767},
      {{65536, 32768, 1}, -1},         // 2^31: beyond int
      {{65536, 65536, 65536}, -1},     // 2^48
      {{65537, 1, 1}, -1},             // a division beyond the bound
      {{2097152, 2097152, 2097152}, -1},  // 2^63: wrapped negative before
      {{0, 8, 8}, -1},
      {{-8, 8, 8}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GridPointCount(c.grid), c.points) << c.grid[0] << " " << c.grid[1];
}

}  // namespace
