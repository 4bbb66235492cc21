// The whole program on a real reflection file: sucrose (P2_1) as a refinement
// program wrote it, with observed F^2 and calculated F and phases. ZSPA and
// L-BFGS run to convergence; the map holds F000 = 364 electrons and its
// highest maxima lie on the O and C sites of the refined structure.
//
// The grid spacing is 0.25 A (32 x 36 x 48: the divisions for that spacing,
// 32 x 34 x 44, raised to sizes fast for the Fourier transforms; about a
// third of the data's d_min of 0.73 A), which keeps each run to a few seconds; the cycle limit of 5000 is
// far above what either algorithm needs (about 200 and 1200 cycles).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;

const double kPi = 3.141592653589793;
const double kF000 = 364.0;

struct Site {
  std::string label;
  double x[3];
};

struct Map {
  int n[3] = {0, 0, 0};
  float cell[6] = {0, 0, 0, 0, 0, 0};
  std::vector<double> rho;  // whole cell, x fastest
  double at(int x, int y, int z) const { return rho[(static_cast<std::size_t>(z) * n[1] + y) * n[0] + x]; }
};

struct Maximum {
  double value;
  double f[3];  // fractional coordinates
};

// The O and C sites of the refined structure, from its _atom_site_ loop.
std::vector<Site> OxygenAndCarbonSites() {
  std::istringstream in(ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/sucrose/sucrose.cif"));
  std::vector<Site> sites;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 6 || (w[1] != "O" && w[1] != "C") || w[0].compare(0, 1, w[1]) != 0) continue;
    Site s{w[0], {std::atof(w[2].c_str()), std::atof(w[3].c_str()), std::atof(w[4].c_str())}};
    sites.push_back(s);
  }
  return sites;
}

template <class T>
T Get(const std::string& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// The densities file, expanded to the whole cell by its own operators.
Map ReadMap(const std::string& path) {
  const std::string b = ReadFile(path);
  Map m;
  if (b.size() < 152 || Get<int32_t>(b, 100) != 1) return m;
  for (int i = 0; i < 3; ++i) m.n[i] = Get<int32_t>(b, 112 + 4 * i);
  for (int i = 0; i < 6; ++i) m.cell[i] = Get<float>(b, 128 + 4 * i);
  const int nasym = Get<int32_t>(b, 124);
  const int nsym = Get<int32_t>(b, 152);
  std::size_t at = 164;
  std::vector<int> ops;  // per operator: R column by column, then t in grid steps
  for (int s = 0; s < nsym; ++s, at += 48) {
    for (int k = 0; k < 12; ++k) ops.push_back(Get<int32_t>(b, at + 4 * k));
  }
  at += 12;
  m.rho.assign(static_cast<std::size_t>(m.n[0]) * m.n[1] * m.n[2], NAN);
  for (int v = 0; v < nasym; ++v, at += 8) {
    const int index = Get<int32_t>(b, at);
    const double value = Get<float>(b, at + 4);
    const int p[3] = {index % (m.n[0] + 1), index / (m.n[0] + 1) % (m.n[1] + 1), index / ((m.n[0] + 1) * (m.n[1] + 1))};
    for (int s = 0; s < nsym; ++s) {
      const int* op = &ops[12 * s];
      int q[3];
      for (int i = 0; i < 3; ++i) {
        q[i] = op[9 + i];
        for (int j = 0; j < 3; ++j) q[i] += op[3 * j + i] * p[j];
        q[i] = ((q[i] % m.n[i]) + m.n[i]) % m.n[i];
      }
      m.rho[(static_cast<std::size_t>(q[2]) * m.n[1] + q[1]) * m.n[0] + q[0]] = value;
    }
  }
  return m;
}

// Grid points higher than or equal to all 26 neighbours, highest first.
std::vector<Maximum> Maxima(const Map& m) {
  std::vector<Maximum> out;
  for (int z = 0; z < m.n[2]; ++z)
    for (int y = 0; y < m.n[1]; ++y)
      for (int x = 0; x < m.n[0]; ++x) {
        const double v = m.at(x, y, z);
        bool top = true;
        for (int dz = -1; dz <= 1 && top; ++dz)
          for (int dy = -1; dy <= 1 && top; ++dy)
            for (int dx = -1; dx <= 1 && top; ++dx)
              top = m.at((x + dx + m.n[0]) % m.n[0], (y + dy + m.n[1]) % m.n[1], (z + dz + m.n[2]) % m.n[2]) <= v;
        if (top) out.push_back({v, {double(x) / m.n[0], double(y) / m.n[1], double(z) / m.n[2]}});
      }
  std::sort(out.begin(), out.end(), [](const Maximum& a, const Maximum& b) { return a.value > b.value; });
  return out;
}

// Cartesian length of a fractional difference reduced into [-1/2, 1/2).
double Length(const float* c, const double* d) {
  double u[3];
  for (int i = 0; i < 3; ++i) u[i] = d[i] - std::floor(d[i] + 0.5);
  const double ca = std::cos(c[3] * kPi / 180), cb = std::cos(c[4] * kPi / 180), cg = std::cos(c[5] * kPi / 180);
  const double g[3][3] = {{c[0] * c[0], c[0] * c[1] * cg, c[0] * c[2] * cb},
                          {c[0] * c[1] * cg, c[1] * c[1], c[1] * c[2] * ca},
                          {c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]}};
  double s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += u[i] * g[i][j] * u[j];
  return std::sqrt(s);
}

// Image of a site under the operator (0: x,y,z; 1: -x,y+1/2,-z) and the
// origin shift.
void Image(const Site& s, int op, const double* shift, double* out) {
  out[0] = (op == 0 ? s.x[0] : -s.x[0]) + shift[0];
  out[1] = s.x[1] + (op == 0 ? 0.0 : 0.5) + shift[1];
  out[2] = (op == 0 ? s.x[2] : -s.x[2]) + shift[2];
}

// Index of the site nearest to the maximum, and the distance.
int Nearest(const std::vector<Site>& sites, const float* cell, const double* shift, const Maximum& m, double& dist) {
  int best = -1;
  dist = 1e9;
  for (std::size_t a = 0; a < sites.size(); ++a)
    for (int op = 0; op < 2; ++op) {
      double p[3], d[3];
      Image(sites[a], op, shift, p);
      for (int i = 0; i < 3; ++i) d[i] = m.f[i] - p[i];
      const double l = Length(cell, d);
      if (l < dist) {
        dist = l;
        best = static_cast<int>(a);
      }
    }
  return best;
}

// The map of P2_1 is fixed only up to the group's permitted origin shifts:
// any shift along the polar axis b, and half a cell along a and c. The shift
// is the one (taken from the highest maximum) that puts most of the given
// maxima on sites within `tolerance`.
std::vector<double> OriginShift(const std::vector<Site>& sites, const float* cell, const std::vector<Maximum>& top,
                                double tolerance) {
  std::vector<double> best(3, 0.0);
  int best_count = -1;
  for (const Site& s : sites)
    for (int op = 0; op < 2; ++op) {
      const double zero[3] = {0, 0, 0};
      double p[3], shift[3];
      Image(s, op, zero, p);
      for (int i = 0; i < 3; ++i) shift[i] = top[0].f[i] - p[i];
      // Along a and c only 0 and 1/2 are permitted.
      bool permitted = true;
      for (int i : {0, 2}) {
        const double h = 2 * shift[i];
        permitted = permitted && std::fabs(h - std::round(h)) < 0.1;
        shift[i] = std::round(h) / 2;
      }
      if (!permitted) continue;
      int count = 0;
      for (const Maximum& m : top) {
        double d;
        Nearest(sites, cell, shift, m, d);
        count += d < tolerance;
      }
      if (count > best_count) {
        best_count = count;
        best.assign(shift, shift + 3);
      }
    }
  return best;
}

class SucroseProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_sucrose");
    ASSERT_FALSE(dir_.empty());
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/sucrose/";
    // The example's file is the refinement program's with one line added
    // after the cell volume: the F000 that the program did not write. Without
    // it the file has the 117350 bytes of the original.
    const std::string example = ReadFile(src + "sucrose.fcf");
    const std::string added = "_exptl_crystal_F_000              364\n";
    const std::size_t at = example.find(added);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(example.find(added, at + 1), std::string::npos);
    ASSERT_EQ(example.rfind("_cell_volume", at), example.rfind('\n', at - 2) + 1);
    ASSERT_EQ(example.size() - added.size(), 117350u);
    test_files::WriteFile(dir_ + "/sucrose.fcf", example);
    prf_ = ReadFile(src + "sucrose.prf");
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Sets the value line that follows the comment line `after`.
  void SetItem(const std::string& after, const std::string& value) {
    const std::size_t at = prf_.find(after + "\n");
    ASSERT_NE(at, std::string::npos) << after;
    const std::size_t begin = at + after.size() + 1;
    prf_.replace(begin, prf_.find('\n', begin) - begin, value);
  }

  // Runs the analysis and checks the map.
  void RunAndCheck(int algorithm) {
    SetItem("# 2. The Cambridge algorithm (Obsolete).", std::to_string(algorithm));
    SetItem("# Maximum number of cycles.", "5000");
    prf_ += "# Grid spacing (A).\n0.25\n";
    test_files::WriteFile(dir_ + "/sucrose.prf", prf_);
    std::string out;
    ASSERT_EQ(program_run::Korvane(dir_, "sucrose.prf", out), 0) << out;
    EXPECT_NE(out.find("  Space group: P 21\n  Space group number: 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(32 X 36 X 48)"), std::string::npos) << out;
    // The program chose the grid: it does not warn about its own choice.
    EXPECT_EQ(out.find("Warning: the grid division"), std::string::npos) << out;
    EXPECT_EQ(out.find("status code = -997"), std::string::npos) << "the cycle limit ended the run";
    const std::size_t last = out.rfind(" CYCLE ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(std::atoi(out.c_str() + last + 7), 5000);
    const std::size_t constr = out.rfind(" CONSTR = ");
    ASSERT_NE(constr, std::string::npos);
    // ZSPA stops at the first cycle whose CONSTR is at most 1 + 1e-5, which
    // may lie a few per cent below 1 (silicon stops at 0.987); L-BFGS holds CONSTR
    // within the tolerance of 1.
    const double final_constr = std::atof(out.c_str() + constr + 10);
    if (algorithm == 0) {
      EXPECT_LE(final_constr, 1.00001);
      EXPECT_GT(final_constr, 0.9);
    } else {
      EXPECT_NEAR(final_constr, 1.0, 0.0005);
    }
    EXPECT_NE(ReadFile(dir_ + "/sucrose.out").find("The constraints have been satisfied."), std::string::npos);

    const Map map = ReadMap(dir_ + "/sucrose.pgrid");
    ASSERT_EQ(map.n[0] * map.n[1] * map.n[2], 32 * 36 * 48);
    double sum = 0;
    for (double v : map.rho) {
      ASSERT_FALSE(std::isnan(v)) << "a grid point without density";
      sum += v;
    }
    // Densities per cubic angstrom times the voxel volume.
    const float* c = map.cell;
    const double ca = std::cos(c[3] * kPi / 180), cb = std::cos(c[4] * kPi / 180), cg = std::cos(c[5] * kPi / 180);
    const double volume = c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    EXPECT_NEAR(sum * volume / map.rho.size(), kF000, 1e-4 * kF000);

    // The 23 highest maxima of the asymmetric unit, both images of each in
    // the cell: one on each O and C site.
    const std::vector<Site> sites = OxygenAndCarbonSites();
    ASSERT_EQ(sites.size(), 23u);
    const std::vector<Maximum> all = Maxima(map);
    ASSERT_GE(all.size(), 46u);
    const std::vector<Maximum> top(all.begin(), all.begin() + 46);
    const double tolerance = 0.3;  // angstrom, a little more than the grid spacing
    const std::vector<double> shift = OriginShift(sites, c, top, tolerance);
    std::vector<int> hits(sites.size(), 0);
    for (const Maximum& m : top) {
      double d;
      const int a = Nearest(sites, c, shift.data(), m, d);
      EXPECT_LT(d, tolerance) << "maximum " << m.value << " at " << m.f[0] << " " << m.f[1] << " " << m.f[2]
                              << " is " << d << " A from " << sites[a].label;
      ++hits[a];
    }
    for (std::size_t a = 0; a < sites.size(); ++a) EXPECT_EQ(hits[a], 2) << sites[a].label;
  }

  std::string dir_;
  std::string prf_;
};

TEST_F(SucroseProgram, ZspaConvergesToTheStructure) { RunAndCheck(0); }

TEST_F(SucroseProgram, LbfgsConvergesToTheStructure) { RunAndCheck(1); }

// Named directly, a file without phases ends the run with what it lacks.
TEST(FcfProgram, FileWithoutPhasesIsRefused) {
  const std::string dir = test_files::MakeTempDir("korvane_nacl");
  ASSERT_FALSE(dir.empty());
  test_files::WriteFile(dir + "/NaCl.fcf", ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/nacl/NaCl.fcf"));
  std::string out;
  const int rc = program_run::Korvane(dir, "NaCl.fcf", out);
  test_files::RemoveDir(dir);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("Error in " + dir + "/NaCl.fcf, line 215: the reflection loop has no phases: a phased analysis "
                     "needs the columns _refln_A_calc and _refln_B_calc, or _refln_F_calc with _refln_phase_calc; "
                     "named by an \"alb\" file, the data set runs as a Patterson analysis"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Failed to read input file:\n" + dir + "/NaCl.fcf\n"), std::string::npos) << out;
}

}  // namespace
