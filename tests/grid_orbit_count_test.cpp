// The asymmetric unit's size counted without mapping the grid, against the
// grid's map itself and against points counted one by one.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "mem/engine/GridOrbitCount.h"
#include "mem/engine/VoxelGrid.h"
#include "table_loader.h"

namespace {

int Quiet(const char*, ...) { return 0; }
::testing::Environment* const tables = ::testing::AddGlobalTestEnvironment(new table_loader::SpaceGroupTables(&Quiet));

// The points an operator leaves in place, found by visiting every point.
long long FixedByVisiting(const int* op, const int* grid) {
  long long count = 0;
  for (int z = 0; z < grid[2]; ++z)
    for (int y = 0; y < grid[1]; ++y)
      for (int x = 0; x < grid[0]; ++x) {
        const int p[3] = {x, y, z};
        bool fixed = true;
        for (int r = 0; r < 3 && fixed; ++r) {
          long long v = op[12 + r];
          for (int c = 0; c < 3; ++c) v += static_cast<long long>(op[c * 4 + r]) * p[c];
          v %= grid[r];
          if (v < 0) v += grid[r];
          fixed = v == p[r];
        }
        if (fixed) ++count;
      }
  return count;
}

// Every setting of every space group in the shipped tables, on grids that
// fit its operators (cubic and mixed divisions, some with special positions
// on few points): the count is what the map finds, and each operator fixes
// the points that a visit of the whole grid finds.
TEST(GridOrbitCount, EveryTabulatedGroupCountsAsItsMap) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  const std::array<int, 3> grids[] = {{{24, 24, 24}}, {{12, 24, 36}}, {{6, 6, 6}}, {{16, 16, 20}}};
  int compared = 0;
  for (int n = 1; n <= 230; ++n) {
    for (int s = 1; s <= nSpgSetting[n - 1]; ++s) {
      UnitCell cell;
      cell.Initialize();
      if (cell.setSpgNumber(n, s) == 0 || !cell.createSymmetryOP()) continue;
      for (const std::array<int, 3>& g : grids) {
        std::vector<int> table, xyz, mult, map;
        ObjVector<StructureFactor> none;
        if (!CheckGridForData(cell.symOp_, g.data(), none, 0).empty()) continue;
        ASSERT_EQ(GridOperatorTable(cell.symOp_, g.data(), table), "");
        const int nsym = static_cast<int>(cell.symOp_.size());
        SCOPED_TRACE("group " + std::to_string(n) + " setting " + std::to_string(s) + " grid " +
                     std::to_string(g[0]) + "x" + std::to_string(g[1]) + "x" + std::to_string(g[2]));
        const int mapped = FindAsymmetricUnit(g.data(), table, nsym, xyz, mult, map);
        EXPECT_EQ(CountGridOrbits(table, nsym, g.data()), mapped);
        if (g[0] * g[1] * g[2] <= 6 * 6 * 6) {
          for (int k = 0; k < nsym; ++k) {
            EXPECT_EQ(FixedGridPoints(&table[16 * k], g.data()), FixedByVisiting(&table[16 * k], g.data()))
                << "operator " << k + 1;
          }
        }
        ++compared;
      }
    }
  }
  // Most settings fit at least one of the grids.
  EXPECT_GT(compared, 1000);
}

// Operator lists as a data set may give them, translations left as written:
// operators that differ by a lattice translation pass the closure check and
// move every point alike, so the map finds each orbit once; the count must
// take them once too. The orbits are counted by hand where a comment says so.
TEST(GridOrbitCount, OperatorsThatActAlikeCountOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> ops;
    std::array<int, 3> grid;
    long long want;  // -1: only the map's count is known
  } cases[] = {
      // The half-turn about (1/8, 0, 0) fixes 2 x 2 x 2 points:
      // (777600 + 8) / 2.
      {"sucrose's custom list", {"x,y,z", "-x+1/4,-y,-z", "x+1,y,z"}, {{80, 90, 108}}, 388804},
      {"the same list without the copy", {"x,y,z", "-x+1/4,-y,-z"}, {{80, 90, 108}}, 388804},
      // Taking each operator once, (192 + 8) / 2; the copy of the inversion
      // would make it (192 + 2 x 8) / 3, no whole number.
      {"inversion twice", {"x,y,z", "-x,-y,-z", "-x+1,-y,-z+2"}, {{4, 6, 8}}, 100},
      // The half-turn about c fixes the 4 x 6 points of the two axes with
      // 2x = 2y = 0: (216 + 24) / 2; with its copy (216 + 2 x 24) / 3 = 88,
      // a whole number below the map's count.
      {"half-turn twice", {"x,y,z", "-x,-y,z", "-x,-y+1,z"}, {{6, 6, 6}}, 120},
      {"identity three times", {"x,y,z", "x+1,y,z", "x,y-1,z+1", "-x,-y,-z"}, {{4, 6, 8}}, 100},
      {"every operator twice",
       {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2", "x+1,y,z", "-x,y+3/2,-z+1/2", "-x,-y,-z-1",
        "x,-y+1/2,z+3/2"},
       {{6, 8, 8}}, -1},
      {"P 21/c as tabulated", {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}, {{6, 8, 8}}, -1},
      // On a division of 2, -x and x land on the same points: every point
      // is a voxel of its own.
      {"a mirror across two points", {"x,y,z", "-x,y,z"}, {{2, 4, 6}}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjVector<MatrixD> ops;
    for (const std::string& text : c.ops) {
      auto* m = new Matrix4D();
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      ASSERT_TRUE(UnitCell::convertXYZ2Matrix_Q4(buf.data(), *m)) << text;
      ops.add(m);
    }
    ObjVector<StructureFactor> none;
    ASSERT_EQ(CheckGridForData(ops, c.grid.data(), none, 0), "");
    std::vector<int> table, xyz, mult, map;
    ASSERT_EQ(GridOperatorTable(ops, c.grid.data(), table), "");
    const int nsym = static_cast<int>(ops.size());
    const int mapped = FindAsymmetricUnit(c.grid.data(), table, nsym, xyz, mult, map);
    EXPECT_EQ(CountGridOrbits(table, nsym, c.grid.data()), mapped);
    if (c.want >= 0) {
      EXPECT_EQ(mapped, c.want);
    }
  }
}

// Operators written out by hand, with the points they fix counted by hand.
TEST(GridOrbitCount, FixedPointsOfSingleOperators) {
  // Column by column: the rotation's columns (with a 0 below), then the
  // translation and 1.
  struct Case {
    const char* what;
    std::array<int, 16> op;
    std::array<int, 3> grid;
    long long want;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{4, 6, 8}}, 4 * 6 * 8},
      {"a pure translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}, {{4, 6, 8}}, 0},
      // -x,-y,-z on an even grid: the eight points with 2x = 0 on each axis.
      {"inversion, even", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {{4, 6, 8}}, 8},
      {"inversion, odd", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {{5, 5, 5}}, 1},
      // A mirror z -> -z: the planes z = 0 and z = 4 of an 8-point axis.
      {"mirror", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {{4, 6, 8}}, 2 * 4 * 6},
      // A glide plane fixes nothing.
      {"glide", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 2, 0, 0, 1}, {{4, 6, 8}}, 0},
      // y,x,z on a square base: the diagonal x = y of every layer.
      {"diagonal mirror", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{6, 6, 4}}, 6 * 4},
      // Three-fold z,x,y: the body diagonal.
      {"three-fold", {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {{6, 6, 6}}, 6},
      // The hexagonal three-fold -y,x-y,z: (x, y) with 3 | x + y, y = 2x...
      // of a 6 x 6 base: 3 points in each of 4 layers.
      {"hexagonal three-fold", {0, 1, 0, 0, -1, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{6, 6, 4}}, 3 * 4},
      // A screw axis fixes nothing.
      {"screw", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}, {{4, 6, 4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FixedGridPoints(c.op.data(), c.grid.data()), c.want);
    EXPECT_EQ(FixedByVisiting(c.op.data(), c.grid.data()), c.want);
  }
}

}  // namespace
