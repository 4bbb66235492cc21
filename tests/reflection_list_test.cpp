// Reflection lists generated, expanded and pruned by symmetry, checked against
// the International Tables (multiplicities, reflection conditions), the
// closed-form triclinic 1/d and structure factors summed directly over atoms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "symmetry_groups.h"

namespace {

constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;
using Index = std::array<int, 3>;

// ---- Operators ----

struct Operator {
  double r[3][3];
  double t[3];
};

std::vector<Operator> ParseOps(const std::vector<std::string>& texts,
                               const std::vector<std::vector<double>>& centring) {
  const char* const names[] = {"x", "y", "z", "q"};
  std::vector<Operator> ops;
  for (const auto& c : centring) {
    for (const std::string& text : texts) {
      MatrixDD m(4, 4);
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      EXPECT_TRUE(m.SetFromString(buf.data(), names, 3, false)) << text;
      Operator op;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.r[i][j] = m(i, j);
        op.t[i] = m(i, 3) + c[i];
        op.t[i] -= std::floor(op.t[i]);
      }
      ops.push_back(op);
    }
  }
  return ops;
}

// The point group m-3m: every signed permutation matrix.
std::vector<Operator> CubicHolohedry() {
  std::vector<Operator> ops;
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    for (int signs = 0; signs < 8; ++signs) {
      Operator op{};
      for (int i = 0; i < 3; ++i) op.r[i][p[i]] = (signs >> i) & 1 ? -1 : 1;
      ops.push_back(op);
    }
  }
  return ops;
}

// Adds the inversion image of every operator (for point groups, whose
// translations are zero).
std::vector<Operator> WithInversion(std::vector<Operator> ops) {
  const std::size_t n = ops.size();
  for (std::size_t k = 0; k < n; ++k) {
    Operator op = ops[k];
    for (auto& row : op.r)
      for (double& v : row) v = -v;
    ops.push_back(op);
  }
  return ops;
}

// The list form the routines take: 4x4 augmented operators.
class OpList {
 public:
  explicit OpList(const std::vector<Operator>& ops) {
    for (const Operator& op : ops) {
      MatrixDD* m = new MatrixDD(4, 4);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) (*m)(i, j) = (i == j && i == 3) ? 1.0 : 0.0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) (*m)(i, j) = op.r[i][j];
        (*m)(i, 3) = op.t[i];
      }
      list.add(m);
    }
  }
  ObjVector<MatrixD> list;
};

// ---- Cells ----

struct Cell {
  double a, b, c, alpha, beta, gamma;  // angstrom, degrees
};

// The inverse of an orthogonalisation matrix (a along x, b in the xy plane),
// so that 1/d = |B^T h|.
std::unique_ptr<MatrixDD> InverseOrtho(const Cell& cell) {
  const double ca = std::cos(cell.alpha * kPi / 180), cb = std::cos(cell.beta * kPi / 180);
  const double cg = std::cos(cell.gamma * kPi / 180), sg = std::sin(cell.gamma * kPi / 180);
  const double v = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double o[3][3] = {{cell.a, cell.b * cg, cell.c * cb},
                          {0, cell.b * sg, cell.c * (ca - cb * cg) / sg},
                          {0, 0, cell.c * v / sg}};
  // Upper triangular: invert by back substitution.
  double inv[3][3] = {};
  for (int col = 0; col < 3; ++col) {
    for (int i = 2; i >= 0; --i) {
      double sum = (i == col) ? 1.0 : 0.0;
      for (int k = i + 1; k < 3; ++k) sum -= o[i][k] * inv[k][col];
      inv[i][col] = sum / o[i][i];
    }
  }
  auto b = std::make_unique<MatrixDD>(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) (*b)(i, j) = inv[i][j];
  return b;
}

// 1/d of a triclinic cell in closed form.
double TriclinicDstar(const Cell& cell, const Index& h) {
  const double ca = std::cos(cell.alpha * kPi / 180), cb = std::cos(cell.beta * kPi / 180);
  const double cg = std::cos(cell.gamma * kPi / 180);
  const double sa2 = 1 - ca * ca, sb2 = 1 - cb * cb, sg2 = 1 - cg * cg;
  const double a = cell.a, b = cell.b, c = cell.c;
  const double vol2 = a * a * b * b * c * c * (1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double s = h[0] * h[0] * b * b * c * c * sa2 + h[1] * h[1] * a * a * c * c * sb2 +
                   h[2] * h[2] * a * a * b * b * sg2 + 2 * h[0] * h[1] * a * b * c * c * (ca * cb - cg) +
                   2 * h[1] * h[2] * a * a * b * c * (cb * cg - ca) + 2 * h[0] * h[2] * a * b * b * c * (ca * cg - cb);
  return std::sqrt(s / vol2);
}

const Cell kCubic = {5.4, 5.4, 5.4, 90, 90, 90};
const Cell kHexagonal = {6.0, 6.0, 9.0, 90, 90, 120};
const Cell kMonoclinic = {5.0, 6.5, 7.2, 90, 104.5, 90};

// ---- Reflections ----

StructureFactor* NewReflection(const Index& h) {
  StructureFactor* sf = new StructureFactor(3);
  sf->hkl_.add(h.data());
  return sf;
}

Index Tuple(const StructureFactor& sf, std::size_t e) { return {sf.hkl_[e][0], sf.hkl_[e][1], sf.hkl_[e][2]}; }

std::vector<Index> Box(int n) {
  std::vector<Index> all;
  for (int h = -n; h <= n; ++h)
    for (int k = -n; k <= n; ++k)
      for (int l = -n; l <= n; ++l)
        if (h || k || l) all.push_back({h, k, l});
  return all;
}

// Expands one reflection per index tuple given and returns the list.
struct Expanded {
  ObjVector<StructureFactor> list, absent;
  int nabsent = 0;
};

void Expand(Expanded& out, const std::vector<Index>& indices, const OpList& ops, const MatrixD& B, int friedel) {
  for (const Index& h : indices) out.list.add(NewReflection(h));
  out.nabsent = StructureFactor::ExpandReflectionList(out.list, out.absent, ops.list, B, 3, friedel);
}

// ---- Structure factors by direct summation ----

struct Atom {
  double x[3];
  double f;
};

// Random atoms in general positions, expanded by every operator.
std::vector<Atom> RandomStructure(const std::vector<Operator>& ops, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, 1.0);
  std::vector<Atom> atoms;
  const double weights[] = {1.0, 0.7, 1.3};
  for (double f : weights) {
    const double x[3] = {pos(rng), pos(rng), pos(rng)};
    for (const Operator& op : ops) {
      Atom a;
      for (int i = 0; i < 3; ++i) a.x[i] = op.r[i][0] * x[0] + op.r[i][1] * x[1] + op.r[i][2] * x[2] + op.t[i];
      a.f = f;
      atoms.push_back(a);
    }
  }
  return atoms;
}

Complex DirectF(const std::vector<Atom>& atoms, const Index& h) {
  Complex sum = 0;
  for (const Atom& a : atoms) sum += a.f * std::polar(1.0, 2 * kPi * (h[0] * a.x[0] + h[1] * a.x[1] + h[2] * a.x[2]));
  return sum;
}

// For every equivalent j of a present reflection: F(h_j) = F(h_0) e^{-2 pi i p_j},
// with F(h_0) conjugated for a Friedel mate (weight -1).
void ExpectPhasesMatchDirectSum(const StructureFactor& sf, const std::vector<Atom>& atoms, const std::string& what) {
  const double scale = 3.0 * atoms.size();
  const Complex f0 = DirectF(atoms, Tuple(sf, 0));
  ASSERT_EQ(sf.hkl_.size() * sf.phaseWidth_, sf.phase_.size());
  for (std::size_t e = 0; e < sf.hkl_.size(); ++e) {
    const double phase = sf.phase_[e * 2], weight = sf.phase_[e * 2 + 1];
    const Complex base = weight > 0 ? f0 : std::conj(f0);
    const Complex want = base * std::polar(1.0, -2 * kPi * phase);
    const Complex got = DirectF(atoms, Tuple(sf, e));
    const Index h = Tuple(sf, e);
    EXPECT_LT(std::abs(got - want), 1e-9 * scale)
        << what << " equivalent " << h[0] << " " << h[1] << " " << h[2] << " phase " << phase;
    if (weight > 0) {
      EXPECT_GE(phase, 0.0);
      EXPECT_LT(phase, 1.0);
    } else {
      EXPECT_EQ(-1.0, weight);
      EXPECT_LE(phase, 0.0);
      EXPECT_GT(phase, -1.0);
    }
  }
}

// ---- Multiplicities ----

TEST(ExpandReflectionList, CubicMultiplicitiesAndStabilisers) {
  const OpList pm3m(CubicHolohedry());
  const auto fm3m = [] {
    std::vector<Operator> ops;
    for (const auto& c : kCentringF)
      for (Operator op : CubicHolohedry()) {
        for (int i = 0; i < 3; ++i) op.t[i] = c[i];
        ops.push_back(op);
      }
    return ops;
  }();
  const OpList fm3mList(fm3m);
  const auto B = InverseOrtho(kCubic);
  const struct {
    Index h;
    int multiplicity;
  } cases[] = {{{5, 3, 1}, 48}, {{4, 2, 0}, 24}, {{3, 3, 1}, 24}, {{2, 2, 0}, 12}, {{2, 2, 2}, 8}, {{2, 0, 0}, 6}};
  for (const auto& c : cases) {
    Expanded p, f;
    Expand(p, {c.h}, pm3m, *B, 0);
    Expand(f, {c.h}, fm3mList, *B, 0);
    const StructureFactor& sp = *p.list[0];
    EXPECT_EQ(static_cast<std::size_t>(c.multiplicity), sp.hkl_.size()) << c.h[0] << c.h[1] << c.h[2];
    EXPECT_EQ(48 / c.multiplicity, sp.stabOrder_);
    EXPECT_EQ(static_cast<std::size_t>(c.multiplicity), f.list[0]->hkl_.size());
    EXPECT_EQ(192 / c.multiplicity, f.list[0]->stabOrder_);
    // The representative comes first, the equivalents are distinct, and all
    // share one 1/d; a centrosymmetric orbit gets no Friedel mates.
    EXPECT_EQ(c.h, Tuple(sp, 0));
    std::set<Index> distinct;
    for (std::size_t e = 0; e < sp.hkl_.size(); ++e) {
      const Index t = Tuple(sp, e);
      distinct.insert(t);
      EXPECT_EQ(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], c.h[0] * c.h[0] + c.h[1] * c.h[1] + c.h[2] * c.h[2]);
      EXPECT_EQ(0.0, sp.phase_[2 * e]);
      EXPECT_EQ(1.0, sp.phase_[2 * e + 1]);
    }
    EXPECT_EQ(sp.hkl_.size(), distinct.size());
    Expanded again;
    Expand(again, {c.h}, pm3m, *B, 1);
    EXPECT_EQ(sp.hkl_.size(), again.list[0]->hkl_.size());
  }
}

// ---- Systematic absences against the reflection conditions of the Tables ----

void ExpectAbsences(const std::vector<Operator>& ops, const Cell& cell, int n, bool (*absent)(const Index&),
                    const std::string& what) {
  const OpList list(ops);
  const auto B = InverseOrtho(cell);
  Expanded x;
  const std::vector<Index> box = Box(n);
  Expand(x, box, list, *B, 0);
  int expected = 0;
  for (std::size_t i = 0; i < box.size(); ++i) {
    const StructureFactor& sf = *x.list[i];
    const bool isAbsent = sf.phase_.size() > 1 && sf.phase_[1] != 1.0;
    expected += absent(box[i]);
    EXPECT_EQ(absent(box[i]), isAbsent) << what << " " << box[i][0] << " " << box[i][1] << " " << box[i][2];
    if (isAbsent) {
      EXPECT_EQ(0.0, sf.fcalcA_);
      EXPECT_EQ(0.0, sf.fcalcB_);
      for (std::size_t v = 0; v < sf.phase_.size(); ++v) EXPECT_LT(std::fabs(sf.phase_[v]), 1e-12);
    }
  }
  EXPECT_EQ(expected, x.nabsent) << what;
  // Absent elements stay in the list and are also collected, shared.
  ASSERT_EQ(static_cast<std::size_t>(x.nabsent), x.absent.size());
  for (std::size_t i = 0; i < x.absent.size(); ++i) {
    EXPECT_TRUE(absent(Tuple(*x.absent[i], 0)));
    EXPECT_EQ(2, x.absent[i]->refcount_);
  }
}

bool Even(int v) { return v % 2 == 0; }

TEST(ExpandReflectionList, SystematicAbsences) {
  ExpectAbsences(ParseOps(kP21c, kCentringP), kMonoclinic, 5,
                 [](const Index& h) { return (h[0] == 0 && h[2] == 0 && !Even(h[1])) || (h[1] == 0 && !Even(h[2])); },
                 "P2_1/c");
  ExpectAbsences(ParseOps({"x,y,z"}, kCentringI), kMonoclinic, 4,
                 [](const Index& h) { return !Even(h[0] + h[1] + h[2]); }, "I");
  ExpectAbsences(ParseOps({"x,y,z"}, kCentringF), kMonoclinic, 4,
                 [](const Index& h) { return !(Even(h[0] + h[1]) && Even(h[1] + h[2])); }, "F");
  // Fd-3m, origin choice 2: hkl h+k, h+l, k+l = 2n; 0kl k+l = 4n; hhl h+l = 2n;
  // h00 h = 4n, each under every permutation and sign of the indices.
  ExpectAbsences(ParseOps(kFd3m, kCentringF), kCubic, 6,
                 [](const Index& h) {
                   if (!(Even(h[0] + h[1]) && Even(h[1] + h[2]))) return true;
                   for (int z = 0; z < 3; ++z) {
                     const int p = h[(z + 1) % 3], q = h[(z + 2) % 3];
                     if (h[z] == 0 && (p + q) % 4 != 0) return true;
                   }
                   return false;
                 },
                 "Fd-3m");
}

TEST(ExpandReflectionList, DiamondReflections) {
  const OpList ops(ParseOps(kFd3m, kCentringF));
  const auto B = InverseOrtho(kCubic);
  Expanded x;
  Expand(x, {Index{2, 0, 0}, Index{1, 1, 1}, Index{2, 2, 0}, Index{2, 2, 2}, Index{4, 0, 0}}, ops, *B, 0);
  EXPECT_EQ(1, x.nabsent);
  EXPECT_EQ(Index({2, 0, 0}), Tuple(*x.absent[0], 0));
  // 222 is allowed by the space group (its weakness in diamond comes from the
  // special position of the atoms, not from the symmetry).
  EXPECT_EQ(8u, x.list[3]->hkl_.size());
  EXPECT_EQ(8u, x.list[1]->hkl_.size());
  EXPECT_EQ(6u, x.list[4]->hkl_.size());
}

// ---- 1/d ----

TEST(ExpandReflectionList, ReciprocalLengthMatchesTriclinicFormula) {
  const Cell cells[] = {{4.1, 5.3, 6.7, 71.3, 96.2, 113.9}, {7.9, 7.1, 3.2, 101.0, 99.5, 87.0}, kHexagonal,
                        kMonoclinic};
  const OpList p1(ParseOps({"x,y,z"}, kCentringP));
  const std::vector<Index> box = Box(3);
  for (const Cell& cell : cells) {
    const auto B = InverseOrtho(cell);
    Expanded x;
    Expand(x, box, p1, *B, 1);
    for (std::size_t i = 0; i < box.size(); ++i) {
      const double want = TriclinicDstar(cell, box[i]);
      EXPECT_NEAR(want, x.list[i]->dstar_, 1e-12 * want);
    }
  }
  EXPECT_NEAR(std::sqrt(3.0) / 5.4, [] {
    const auto B = InverseOrtho(kCubic);
    Expanded x;
    Expand(x, {Index{1, 1, 1}}, OpList(CubicHolohedry()), *B, 0);
    return x.list[0]->dstar_;
  }(), 1e-15);
}

// ---- Phase shifts against direct summation ----

struct Group {
  const char* name;
  std::vector<Operator> ops;
  Cell cell;
  bool centrosymmetric;
};

std::vector<Group> PhaseGroups() {
  return {
      {"P6_1", ParseOps(kP61, kCentringP), kHexagonal, false},
      {"P2_12_12_1", ParseOps(kP212121, kCentringP), {5.1, 6.3, 7.7, 90, 90, 90}, false},
      {"P2_1/c", ParseOps(kP21c, kCentringP), kMonoclinic, true},
      {"I2_12_12_1", ParseOps(kP212121, kCentringI), {5.1, 6.3, 7.7, 90, 90, 90}, false},
      {"Fd-3m", ParseOps(kFd3m, kCentringF), kCubic, true},
  };
}

TEST(ExpandReflectionList, PhaseShiftsMatchDirectSummation) {
  for (const Group& g : PhaseGroups()) {
    const OpList ops(g.ops);
    const auto B = InverseOrtho(g.cell);
    const std::vector<Atom> atoms = RandomStructure(g.ops, 7);
    const std::vector<Index> box = Box(4);
    Expanded x;
    Expand(x, box, ops, *B, g.centrosymmetric ? 0 : 1);
    for (std::size_t i = 0; i < box.size(); ++i) {
      const StructureFactor& sf = *x.list[i];
      const bool isAbsent = sf.phase_[1] != 1.0;
      const Complex f0 = DirectF(atoms, box[i]);
      if (isAbsent) {
        EXPECT_LT(std::abs(f0), 1e-9 * atoms.size()) << g.name;
        continue;
      }
      ExpectPhasesMatchDirectSum(sf, atoms, g.name);
      // F(-h) is the conjugate of F(h) and the orbit holds -h, by symmetry or
      // as a Friedel mate.
      const Index minus = {-box[i][0], -box[i][1], -box[i][2]};
      EXPECT_LT(std::abs(DirectF(atoms, minus) - std::conj(f0)), 1e-9 * atoms.size());
      bool hasMinus = false;
      for (std::size_t e = 0; e < sf.hkl_.size(); ++e) hasMinus |= Tuple(sf, e) == minus;
      EXPECT_TRUE(hasMinus) << g.name;
      // Every operator maps the representative onto some equivalent.
      std::size_t orbit = 0;
      for (std::size_t e = 0; e < sf.hkl_.size(); ++e) orbit += sf.phase_[2 * e + 1] > 0;
      EXPECT_EQ(g.ops.size(), orbit * sf.stabOrder_) << g.name;
    }
  }
}

TEST(ExpandReflectionList, FriedelMatesFollowTheirTuples) {
  const OpList ops(ParseOps(kP61, kCentringP));
  const auto B = InverseOrtho(kHexagonal);
  Expanded x;
  Expand(x, {Index{2, 1, 3}}, ops, *B, 1);
  const StructureFactor& sf = *x.list[0];
  ASSERT_EQ(12u, sf.hkl_.size());
  for (std::size_t e = 0; e < 6; ++e) {
    const Index t = Tuple(sf, e), mate = Tuple(sf, e + 6);
    EXPECT_EQ(Index({-t[0], -t[1], -t[2]}), mate);
    EXPECT_EQ(-sf.phase_[2 * e], sf.phase_[2 * (e + 6)]);
    EXPECT_EQ(-1.0, sf.phase_[2 * (e + 6) + 1]);
  }
  // A screw axis gives 00l (l = 6n) the phase 0, never 1.
  Expanded z;
  Expand(z, {Index{0, 0, 6}, Index{0, 0, 12}, Index{0, 0, 18}}, ops, *B, 0);
  for (std::size_t i = 0; i < z.list.size(); ++i) {
    EXPECT_EQ(0, z.nabsent);
    EXPECT_EQ(6, z.list[i]->stabOrder_);
    EXPECT_EQ(0.0, z.list[i]->phase_[0]);
  }
}

// ---- Generated lists ----

// Every in-box tuple belongs to exactly one generated reflection, sorted by 1/d.
TEST(CreateReflectionList, OneReflectionPerOrbitSortedByDstar) {
  const int hmax[] = {5, 4, 3};
  for (const Group& g : PhaseGroups()) {
    const OpList ops(g.ops);
    const auto B = InverseOrtho(g.cell);
    StructureFactor proto(3);
    for (bool half : {false, true}) {
      // With half only the centrosymmetric groups reach every orbit.
      if (half && !g.centrosymmetric) continue;
      ObjVector<StructureFactor> out;
      out.add(NewReflection({9, 9, 9}));  // replaced, not kept
      StructureFactor::CreateReflectionList(out, proto, ops.list, *B, hmax, 0.0, 0.0, half, 3);
      std::map<Index, int> owner;
      const std::vector<Atom> atoms = RandomStructure(g.ops, 11);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const StructureFactor& sf = *out[i];
        EXPECT_EQ(1, sf.refcount_);
        if (i > 0) {
          EXPECT_LE(out[i - 1]->dstar_, sf.dstar_);
        }
        if (half) {
          EXPECT_GE(sf.hkl_[0][0], 0);
        }
        for (std::size_t e = 0; e < sf.hkl_.size(); ++e) {
          const Index t = Tuple(sf, e);
          EXPECT_TRUE(std::abs(t[0]) <= hmax[0] && std::abs(t[1]) <= hmax[1] && std::abs(t[2]) <= hmax[2]);
          EXPECT_EQ(0u, owner.count(t)) << g.name << " tuple listed twice";
          owner[t] = static_cast<int>(i);
        }
        ExpectPhasesMatchDirectSum(sf, atoms, g.name);
        EXPECT_NEAR(TriclinicDstar(g.cell, Tuple(sf, 0)), sf.dstar_, 1e-12);
      }
      // Every in-box tuple that is not absent has its orbit in the list.
      Expanded x;
      std::vector<Index> box;
      for (int h = -hmax[0]; h <= hmax[0]; ++h)
        for (int k = -hmax[1]; k <= hmax[1]; ++k)
          for (int l = -hmax[2]; l <= hmax[2]; ++l)
            if (h || k || l) box.push_back({h, k, l});
      Expand(x, box, ops, *B, 0);
      for (std::size_t i = 0; i < box.size(); ++i) {
        const bool isAbsent = x.list[i]->phase_[1] != 1.0;
        EXPECT_EQ(!isAbsent, owner.count(box[i]) == 1) << g.name << " " << box[i][0] << box[i][1] << box[i][2];
      }
    }
  }
}

TEST(CreateReflectionList, RepresentativeIsTheFirstTupleOfTheWalk) {
  const int hmax[] = {2, 2, 2};
  const OpList ops(WithInversion(CubicHolohedry()));
  const auto B = InverseOrtho(kCubic);
  StructureFactor proto(3);
  ObjVector<StructureFactor> out;
  StructureFactor::CreateReflectionList(out, proto, ops.list, *B, hmax, 0.0, 0.0, true, 3);
  // m-3m orbits in the box: 100, 110, 111, 200, 210, 211, 220, 221, 222.
  const Index want[] = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0},
                        {2, 1, 1}, {2, 2, 0}, {2, 2, 1}, {2, 2, 2}};
  ASSERT_EQ(9u, out.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(want[i], Tuple(*out[i], 0));
}

TEST(CreateReflectionList, LimitsAndEmptyBoxes) {
  const OpList ops(ParseOps({"x,y,z", "-x,-y,-z"}, kCentringP));
  const auto B = InverseOrtho(kCubic);
  StructureFactor proto(3);
  ObjVector<StructureFactor> out;
  const int zero[] = {0, 0, 0};
  StructureFactor::CreateReflectionList(out, proto, ops.list, *B, zero, 0.0, 0.0, true, 3);
  EXPECT_EQ(0u, out.size());
  const int negative[] = {-1, 3, 3};
  StructureFactor::CreateReflectionList(out, proto, ops.list, *B, negative, 0.0, 0.0, true, 3);
  EXPECT_EQ(0u, out.size());

  // d at least 2.6 angstrom and 1/d at least 0.2: 1/d in [0.2, 1/2.6].
  const int hmax[] = {3, 3, 3};
  StructureFactor::CreateReflectionList(out, proto, ops.list, *B, hmax, 2.6, 0.2, false, 3);
  ASSERT_GT(out.size(), 0u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_GE(out[i]->dstar_, 0.2);
    EXPECT_LE(out[i]->dstar_, 1 / 2.6);
  }
  // |h|^2 = 2 gives 1/d = 0.2619, |h|^2 = 1 gives 0.185, 4 gives 0.370, 5 gives 0.414.
  std::size_t n2 = 0, n3 = 0, n4 = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Index t = Tuple(*out[i], 0);
    const int q = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    n2 += q == 2;
    n3 += q == 3;
    n4 += q == 4;
  }
  EXPECT_EQ(6u, n2);  // 12 tuples, 2 per orbit under -1
  EXPECT_EQ(4u, n3);
  EXPECT_EQ(3u, n4);
  EXPECT_EQ(13u, out.size());
}

// The Laue group of P6_1 (6/m): its rotations with and without inversion.
std::vector<Operator> LaueOfP61() {
  std::vector<Operator> rotations;
  for (Operator op : ParseOps(kP61, kCentringP)) {
    for (double& t : op.t) t = 0;
    rotations.push_back(op);
  }
  return WithInversion(rotations);
}

// An operator whose image leaves the box adds neither an equivalent nor a
// phase term in the generated list; the expansion has no such bound.
TEST(CreateReflectionList, ImagesOutsideTheBoxAreLeftOut) {
  const OpList ops(LaueOfP61());
  const auto B = InverseOrtho(kHexagonal);
  StructureFactor proto(3);
  ObjVector<StructureFactor> out;
  const int hmax[] = {7, 7, 3};
  StructureFactor::CreateReflectionList(out, proto, ops.list, *B, hmax, 0.0, 0.0, true, 3);
  const StructureFactor* r441 = nullptr;
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t e = 0; e < out[i]->hkl_.size(); ++e)
      if (Tuple(*out[i], e) == Index({4, 4, 1})) r441 = out[i];
  ASSERT_NE(nullptr, r441);
  // 6/m orbit of 441 has 12 members; (8,-4,1), (-8,4,1), (4,-8,1), (-4,8,1) and
  // their l = -1 partners lie outside the box.
  EXPECT_EQ(4u, r441->hkl_.size());
  EXPECT_EQ(1, r441->stabOrder_);
}

// ---- Removing duplicates ----

// The Patterson completion's list for P6_1 data: the 6/m reflections of a box
// sorted by 1/d, optionally re-expanded in P6_1 with Friedel mates.
struct HexagonalCase {
  const std::vector<Operator> laue = LaueOfP61();
  const std::vector<Operator> p61 = ParseOps(kP61, kCentringP);
  const OpList laueOps{laue};
  const OpList p61Ops{p61};
  std::unique_ptr<MatrixDD> B = InverseOrtho(kHexagonal);
  const int hmax[3] = {7, 7, 3};

  void Generate(ObjVector<StructureFactor>& out, bool expand) {
    StructureFactor proto(3);
    StructureFactor::CreateReflectionList(out, proto, laueOps.list, *B, hmax, 0.0, 0.0, true, 3);
    if (expand) {
      ObjVector<StructureFactor> absent;
      StructureFactor::ExpandReflectionList(out, absent, p61Ops.list, *B, 3, 1);
    }
  }
  // Which element of the list holds the tuple, or -1.
  static int Holder(const ObjVector<StructureFactor>& list, const Index& h) {
    for (std::size_t i = 0; i < list.size(); ++i)
      for (std::size_t e = 0; e < list[i]->hkl_.size(); ++e)
        if (Tuple(*list[i], e) == h) return static_cast<int>(i);
    return -1;
  }
};

TEST(RemoveDuplicate, ObservedReflectionOutsideTheBoxIsFound) {
  // The data set lists 441 as -8 4 1, which lies outside the box |h| <= 7.
  for (bool expandGenerated : {true, false}) {
    for (bool expandObserved : {true, false}) {
      HexagonalCase c;
      ObjVector<StructureFactor> generated;
      c.Generate(generated, expandGenerated);
      const std::size_t before = generated.size();
      ASSERT_GE(HexagonalCase::Holder(generated, {4, 4, 1}), 0);

      ObjVector<StructureFactor> observed;
      observed.add(NewReflection({-8, 4, 1}));
      observed.add(NewReflection({1, 0, 0}));
      if (expandObserved) {
        ObjVector<StructureFactor> absent;
        StructureFactor::ExpandReflectionList(observed, absent, c.p61Ops.list, *c.B, 3, 1);
      } else {
        observed[0]->dstar_ = TriclinicDstar(kHexagonal, {-8, 4, 1});
        observed[1]->dstar_ = TriclinicDstar(kHexagonal, {1, 0, 0});
      }
      const std::string what = std::string(expandGenerated ? "expanded" : "generated") + " list, " +
                               (expandObserved ? "expanded" : "bare") + " observations";
      EXPECT_EQ(2, StructureFactor::RemoveDuplicate(generated, observed, c.laueOps.list, *c.B, 3)) << what;
      EXPECT_EQ(before - 2, generated.size()) << what;
      EXPECT_EQ(-1, HexagonalCase::Holder(generated, {4, 4, 1})) << what;
      EXPECT_EQ(-1, HexagonalCase::Holder(generated, {-1, 0, 0})) << what;
      EXPECT_GE(HexagonalCase::Holder(generated, {4, 4, 2}), 0) << what;
      for (std::size_t i = 1; i < generated.size(); ++i) EXPECT_LE(generated[i - 1]->dstar_, generated[i]->dstar_);
    }
  }
}

TEST(RemoveDuplicate, ComparesWithinTheDstarWindowOnly) {
  const OpList none(std::vector<Operator>{});
  MatrixDD B(3, 3);
  ObjVector<StructureFactor> list, ref;
  // The same tuple, 1/d apart by exactly 1e-4 (still compared) and by more.
  StructureFactor* near = NewReflection({1, 2, 3});
  near->dstar_ = 0.0;
  StructureFactor* far = NewReflection({3, 2, 1});
  far->dstar_ = 0.5;
  list.add(near);
  list.add(far);
  StructureFactor* r1 = NewReflection({1, 2, 3});
  r1->dstar_ = 1e-4;
  StructureFactor* r2 = NewReflection({3, 2, 1});
  r2->dstar_ = 0.5 + 2e-4;
  ref.add(r2);  // the reference list need not be sorted
  ref.add(r1);
  ASSERT_EQ(1e-4, r1->dstar_ - near->dstar_);
  EXPECT_EQ(1, StructureFactor::RemoveDuplicate(list, ref, none.list, B, 3));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(far, list[0]);
  EXPECT_EQ(1, far->refcount_);
  EXPECT_EQ(1, r1->refcount_);  // the local copy of the references is released
}

TEST(RemoveDuplicate, FriedelMateOfTheReferenceCountsWhenListed) {
  const OpList none(std::vector<Operator>{});
  const auto B = InverseOrtho(kMonoclinic);
  ObjVector<StructureFactor> list, ref;
  StructureFactor* x = NewReflection({1, 2, 3});
  const int mate[] = {-1, -2, -3};
  x->hkl_.add(mate);
  x->dstar_ = 0.3;
  list.add(x);
  StructureFactor* y = NewReflection({2, 0, 1});
  y->dstar_ = 0.3;
  list.add(y);
  StructureFactor* r = NewReflection({-1, -2, -3});
  r->dstar_ = 0.3;
  ref.add(r);
  StructureFactor* r2 = NewReflection({-2, 0, -1});
  r2->dstar_ = 0.3;
  ref.add(r2);
  // y lacks its mate and no operator gives it: not the same reflection.
  EXPECT_EQ(1, StructureFactor::RemoveDuplicate(list, ref, none.list, *B, 3));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(y, list[0]);
}

TEST(RemoveDuplicate, KeepsElementsOtherListsHold) {
  HexagonalCase c;
  ObjVector<StructureFactor> generated, holder, absent;
  c.Generate(generated, true);
  holder = generated;
  const std::size_t n = generated.size();
  // Removing every reflection from itself leaves the list empty; the other
  // holder keeps them alive.
  EXPECT_EQ(static_cast<int>(n), StructureFactor::RemoveDuplicate(generated, holder, c.laueOps.list, *c.B, 3));
  EXPECT_EQ(0u, generated.size());
  for (std::size_t i = 0; i < holder.size(); ++i) EXPECT_EQ(1, holder[i]->refcount_);
}

TEST(StructureFactor, CloneIsDeepAndUnheld) {
  StructureFactor* sf = NewReflection({1, 2, 3});
  sf->phase_ = {0.25, 1.0};
  sf->fcalcA_ = 2.0;
  sf->stabOrder_ = 4;
  ObjVector<StructureFactor> list;
  list.add(sf);
  std::unique_ptr<StructureFactor> copy(sf->Clone(~0u));
  EXPECT_EQ(0, copy->refcount_);
  copy->phase_[0] = 0.5;
  const int other[] = {4, 5, 6};
  copy->hkl_.add(other);
  EXPECT_EQ(0.25, sf->phase_[0]);
  EXPECT_EQ(1u, sf->hkl_.size());
  EXPECT_EQ(2.0, copy->fcalcA_);
  EXPECT_EQ(4, copy->stabOrder_);
}

TEST(StructureFactor, MeanCosineToADirection) {
  const OpList ops(CubicHolohedry());
  const auto B = InverseOrtho(kCubic);
  Expanded x;
  Expand(x, {Index{1, 0, 0}, Index{1, 1, 1}}, ops, *B, 0);
  MatrixDD id(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) id(i, j) = i == j;
  const double z[] = {0, 0, 1};
  // 100: two of six directions along z. 111: all at cos = 1/sqrt(3).
  EXPECT_NEAR(2.0 / 6.0, x.list[0]->CalcCosPhi(id, z), 1e-15);
  EXPECT_NEAR(1 / std::sqrt(3.0), x.list[1]->CalcCosPhi(id, z), 1e-15);
}

}  // namespace

namespace {

// The lists given may overlap: a prototype held by the output list, absent
// reflections collected into the list being expanded.
TEST(ReflectionLists, OverlappingArguments) {
  const OpList ops(ParseOps(kP21c, kCentringP));
  const auto B = InverseOrtho(kMonoclinic);
  ObjVector<StructureFactor> out;
  out.add(new StructureFactor(3));
  const int hmax[] = {1, 1, 1};
  StructureFactor::CreateReflectionList(out, *out[0], ops.list, *B, hmax, 0.0, 0.0, true, 3);
  // Orbits under 2/m: 100, 110, 011, 111, 11-1; 010, 001, 101 and 10-1 are absent.
  EXPECT_EQ(5u, out.size());

  ObjVector<StructureFactor> list;
  list.add(NewReflection({0, 1, 0}));
  list.add(NewReflection({1, 1, 1}));
  EXPECT_EQ(1, StructureFactor::ExpandReflectionList(list, list, ops.list, *B, 3, 0));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(list[0], list[2]);
}

}  // namespace
