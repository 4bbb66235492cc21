// The unit cell with the shipped space-group tables, loaded by the program's
// own loader: settings by number, by name and by operator list, the operators,
// the Patterson groups and the grid divisions, for every tabulated setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "symmetry_groups.h"
#include "table_loader.h"

namespace {

using Tables = table_loader::SpaceGroupTables;
::testing::Environment* const tables = ::testing::AddGlobalTestEnvironment(new Tables(&std::printf));

// --- Helpers ---

// Operators as comparable keys: rotation, translation (in 1/48ths, reduced)
// and time-reversal sign.
using OpKey = std::array<long, 13>;

OpKey Key(const MatrixD& W) {
  OpKey k{};
  int p = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[p++] = std::lround(W(i, j));
  for (int i = 0; i < 3; ++i) {
    double t = W(i, 3) - std::floor(W(i, 3));
    long q = std::lround(t * 48);
    k[p++] = q % 48;
  }
  k[p] = std::lround(W(3, 3));
  return k;
}

std::set<OpKey> Keys(const ObjVector<MatrixD>& ops) {
  std::set<OpKey> s;
  for (std::size_t i = 0; i < ops.size(); ++i) s.insert(Key(*ops[i]));
  return s;
}

// The pure translations (identity rotation) of a list.
std::set<OpKey> Centring(const ObjVector<MatrixD>& ops) {
  std::set<OpKey> s;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    OpKey k = Key(*ops[i]);
    if (k[0] == 1 && k[1] == 0 && k[2] == 0 && k[3] == 0 && k[4] == 1 && k[5] == 0 && k[6] == 0 && k[7] == 0 &&
        k[8] == 1)
      s.insert(k);
  }
  return s;
}

// The rotation parts of a list, with their negatives when asked.
std::set<std::array<long, 9>> Rotations(const ObjVector<MatrixD>& ops, bool withInversion) {
  std::set<std::array<long, 9>> s;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::array<long, 9> r{};
    for (int p = 0; p < 9; ++p) r[p] = std::lround((*ops[i])(p / 3, p % 3));
    s.insert(r);
    if (withInversion) {
      for (long& v : r) v = -v;
      s.insert(r);
    }
  }
  return s;
}

void CopyOps(const ObjVector<MatrixD>& from, ObjVector<MatrixD>& to, std::mt19937* shuffle = nullptr) {
  std::vector<Matrix4D*> copies;
  for (std::size_t i = 0; i < from.size(); ++i) copies.push_back(new Matrix4D(from[i]->Data()));
  if (shuffle != nullptr) std::shuffle(copies.begin(), copies.end(), *shuffle);
  for (Matrix4D* c : copies) to.add(c);
}

// Cell parameters that suit setting k (0-based) of group n: the angle that
// differs from 90 names a monoclinic unique axis, R groups on rhombohedral
// axes have a = b = c.
void SetCellFor(UnitCell& cell, int n, int k) {
  float p[6] = {5.1f, 6.2f, 7.3f, 90, 90, 90};
  if (n <= 2) {
    p[3] = 80;
    p[4] = 85;
    p[5] = 95;
  } else if (n <= 15) {
    const int axis = (n == 3 || n == 4 || n == 6 || n == 10 || n == 11) ? k : (k % 9) / 3;
    p[axis == 0 ? 4 : axis == 1 ? 5 : 3] = 100;  // b: beta, c: gamma, a: alpha
  } else if (n <= 74) {
  } else if (n <= 142) {
    p[1] = p[0];
  } else if (n <= 194) {
    const bool rhombohedral = k == 1 && (n == 146 || n == 148 || n == 155 || n == 160 || n == 161 || n == 166 || n == 167);
    if (rhombohedral) {
      p[1] = p[2] = p[0];
      p[3] = p[4] = p[5] = 70;
    } else {
      p[1] = p[0];
      p[5] = 120;
    }
  } else {
    p[1] = p[2] = p[0];
  }
  for (int i = 0; i < 6; ++i) cell.latticeParam_[i] = p[i];
}

struct Snapshot {
  std::string name;
  int number, setting, code;
  explicit Snapshot(const UnitCell& c)
      : name(c.spgName_), number(c.spgNumber_), setting(c.spgSetting_), code(c.bravaisLatticeID_) {}
  bool operator==(const Snapshot& o) const {
    return name == o.name && number == o.number && setting == o.setting && code == o.code;
  }
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  return os << "'" << s.name << "' " << s.number << ":" << s.setting << " code " << s.code;
}

void ReadOps(const std::vector<std::string>& texts, const std::vector<std::vector<double>>& centring,
             ObjVector<MatrixD>& ops) {
  for (const auto& c : centring) {
    for (const std::string& t : texts) {
      std::vector<char> buf(t.begin(), t.end());
      buf.push_back('\0');
      Matrix4D* M = new Matrix4D;
      ops.add(M);
      ASSERT_TRUE(UnitCell::convertXYZ2Matrix_Q4(buf.data(), *M)) << t;
      for (int i = 0; i < 3; ++i) (*M)(i, 3) += c[i];
      VectorD::Fractionalize(&(*M)(0, 3), 3);
    }
  }
}

class UnitCellTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Tables::loaded) << "the shipped tables did not load"; }
};

// --- Every tabulated setting ---

TEST_F(UnitCellTable, EveryOrdinarySettingIsFoundFromItsShuffledOperators) {
  std::mt19937 rng(20240611);
  int checked = 0;
  for (int n = 1; n <= 230; ++n) {
    ASSERT_GT(nSpgSetting[n - 1], 0) << "group " << n;
    for (int k = 0; k < nSpgSetting[n - 1]; ++k) {
      const _SpaceGroup* S = spaceGroup[n - 1][k];
      ObjVector<MatrixD> ops;
      CopyOps(S->symOp_, ops, &rng);
      // One operator twice: the duplicate is dropped from the caller's list.
      ops.add(new Matrix4D(ops[ops.size() / 2]->Data()));

      UnitCell cell;
      const int found = cell.setSpgFromSymmetryOP(ops);
      ASSERT_EQ(n, found) << "group " << n << " setting " << k + 1 << " " << S->name_;
      EXPECT_EQ(S->symOp_.size(), ops.size());
      // The first setting with these operators: this one, or an earlier
      // setting of the group that has the same operators (an axis permutation
      // that leaves the group unchanged).
      ASSERT_LE(cell.spgSetting_, k + 1);
      const _SpaceGroup* F = spaceGroup[n - 1][cell.spgSetting_ - 1];
      EXPECT_EQ(Keys(S->symOp_), Keys(F->symOp_)) << S->name_ << " found as " << F->name_;
      EXPECT_STREQ(F->name_, cell.spgName_);
      EXPECT_GT(cell.bravaisLatticeID_, 0);

      ASSERT_TRUE(cell.createSymmetryOP());
      EXPECT_EQ(Keys(S->symOp_), Keys(cell.symOp_));
      EXPECT_EQ(S->latticeType_, cell.latticeType_);
      EXPECT_EQ(S->centro_, cell.centro_);
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

TEST_F(UnitCellTable, EveryPattersonNameResolvesToTheLaueGroupWithTheSameCentring) {
  int checked = 0;
  for (int n = 1; n <= 230; ++n) {
    for (int k = 0; k < nSpgSetting[n - 1]; ++k) {
      UnitCell cell;
      SetCellFor(cell, n, k);
      ASSERT_EQ(n, cell.setSpgNumber(n, k + 1));
      ASSERT_TRUE(cell.createSymmetryOP());
      const std::string what = std::string(cell.spgName_) + " (" + std::to_string(n) + ":" + std::to_string(k + 1) + ")";
      char name[16];
      cell.getPattersonSymmetry(name);

      UnitCell patterson;
      SetCellFor(patterson, n, k);
      const int pn = patterson.setSpgNameStandard(name);
      ASSERT_GT(pn, 0) << what << " -> '" << name << "' not found";
      ASSERT_TRUE(patterson.createSymmetryOP());
      const _SpaceGroup* P = spaceGroup[pn - 1][patterson.spgSetting_ - 1];
      EXPECT_EQ(spaceGroup[n - 1][k]->laueIndex_, P->laueIndex_) << what << " -> " << name;
      EXPECT_EQ(1, patterson.centro_) << what << " -> " << name;
      // The same lattice, and the rotations of the group with the inversion.
      EXPECT_EQ(Centring(cell.symOp_), Centring(patterson.symOp_)) << what << " -> " << name;
      EXPECT_EQ(Rotations(cell.symOp_, true), Rotations(patterson.symOp_, false)) << what << " -> " << name;
      // A Patterson group is symmorphic: no translations but the centring.
      const std::set<OpKey> centring = Centring(patterson.symOp_);
      for (std::size_t i = 0; i < patterson.symOp_.size(); ++i) {
        OpKey t = Key(*patterson.symOp_[i]);
        OpKey c{};
        c[0] = c[4] = c[8] = 1;
        for (int j = 9; j < 13; ++j) c[j] = t[j];
        EXPECT_TRUE(centring.count(c)) << what << " -> " << name << ": operator " << i;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

// Every translation of the operators and every fixed coordinate of the Wyckoff
// positions is a whole number of steps of the pure symmetry divisors.
TEST_F(UnitCellTable, SymmetryDivisorsPutEveryTranslationOnTheGrid) {
  auto whole = [](double t, int N) {
    const double p = t * N;
    return std::fabs(p - std::round(p)) < 1e-6;
  };
  int magnetic = 0;
  for (int n = 1; n <= 230; ++n) {
    for (std::size_t k = 0; k < spaceGroup[n - 1].size(); ++k) {
      const _SpaceGroup* S = spaceGroup[n - 1][k];
      if (k >= nSpgSetting[n - 1]) ++magnetic;
      UnitCell cell;
      ASSERT_EQ(n, cell.setSpgNumber(n, static_cast<int>(k) + 1));
      ASSERT_TRUE(cell.createSymmetryOP());
      int N[3] = {-1, -1, -1};
      ASSERT_TRUE(cell.CalcGridNo(N, 1e10f));
      const std::string what = std::string(S->name_) + " (" + std::to_string(n) + ":" + std::to_string(k + 1) + ")";
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(N[a], 2) << what;
        EXPECT_EQ(0, N[a] % 2) << what;
      }
      for (std::size_t o = 0; o < cell.symOp_.size(); ++o)
        for (int a = 0; a < 3; ++a)
          EXPECT_TRUE(whole((*cell.symOp_[o])(a, 3), N[a])) << what << " operator " << o << " axis " << a << " N " << N[a];
      for (std::size_t w = 0; w < S->wyckoff_.size(); ++w)
        for (int a = 0; a < 3; ++a)
          EXPECT_TRUE(whole(S->wyckoff_[w]->position_(a, 3), N[a]))
              << what << " Wyckoff " << S->wyckoff_[w]->letter_ << " axis " << a << " N " << N[a];
      // Operators that exchange axes need equal divisions on them.
      for (std::size_t o = 0; o < cell.symOp_.size(); ++o)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            if (i != j && std::lround((*cell.symOp_[o])(i, j)) != 0) {
              EXPECT_EQ(N[i], N[j]) << what << " operator " << o;
            }
    }
  }
  EXPECT_GT(magnetic, 1000);
}

// Whether n has no prime factor above 7, by trial division.
bool FastDivision(int n) {
  for (int p = 2; p <= 7; ++p)
    while (n % p == 0) n /= p;
  return n == 1;
}

// A suggested grid is one the program itself would choose: a multiple of the
// divisors, and fast for the Fourier transforms.
TEST_F(UnitCellTable, SuggestedGridsAreMultiplesOfTheDivisors) {
  const float spacings[] = {0.05f, 0.07f, 0.1f, 0.33f, 1.0f, 2.5f};
  const float lengths[] = {2.5f, 3.0f, 5.43f, 12.0f, 31.7f};
  for (int n = 1; n <= 230; ++n) {
    for (int k = 0; k < nSpgSetting[n - 1]; ++k) {
      UnitCell cell;
      ASSERT_EQ(n, cell.setSpgNumber(n, k + 1));
      ASSERT_TRUE(cell.createSymmetryOP());
      int d[3];
      ASSERT_TRUE(cell.CalcGridNo(d, 1e10f));
      for (float L : lengths) {
        for (int i = 0; i < 3; ++i) cell.latticeParam_[i] = L * (1 + 0.1f * i);
        for (float res : spacings) {
          int N[3];
          ASSERT_TRUE(cell.CalcGridNo(N, res));
          for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(0, N[a] % d[a]) << n << ":" << k + 1 << " L " << L << " res " << res << " axis " << a;
            EXPECT_GE(N[a], d[a]);
            EXPECT_TRUE(FastDivision(N[a])) << n << ":" << k + 1 << " L " << L << " res " << res << " N " << N[a];
          }
        }
      }
    }
  }
}

// --- Grid suggestion: documented values and refused input ---

TEST_F(UnitCellTable, GridOfTheTriclinicCell) {
  UnitCell cell;
  ASSERT_EQ(1, cell.setSpgNumber(1, 1));
  ASSERT_TRUE(cell.createSymmetryOP());
  struct Case {
    float a, res;
    int N;
  } cases[] = {{10.0f, 0.1f, 100}, {10.04f, 0.1f, 100}, {10.0f, 1e10f, 2}, {3.0f, 0.07f, 42}, {0.3f, 1.0f, 2},
               // 2 x 57 = 114 has the prime factor 19 and 2 x 39 = 78 the
               // factor 13: the next multiples of 2 without a factor above 7.
               {11.4f, 0.1f, 120}, {7.8f, 0.1f, 80}, {4.4f, 0.1f, 48}};
  for (const Case& c : cases) {
    cell.latticeParam_[0] = cell.latticeParam_[1] = cell.latticeParam_[2] = c.a;
    int N[3];
    ASSERT_TRUE(cell.CalcGridNo(N, c.res));
    EXPECT_EQ(c.N, N[0]) << c.a << " " << c.res;
    EXPECT_EQ(c.N, N[2]);
  }
}

TEST_F(UnitCellTable, GridFallbackKeepsTheDivisor) {
  // F d -3 m needs 8 divisions per axis (its translations of 1/4 and the
  // Wyckoff positions at 1/8). For a 3 A axis at 1 A spacing, twice the
  // rounded L / res would be 6, which the operators do not map onto itself.
  UnitCell cell;
  ASSERT_EQ(227, cell.setSpgNameStandard("F d -3 m"));
  ASSERT_TRUE(cell.createSymmetryOP());
  int d[3];
  ASSERT_TRUE(cell.CalcGridNo(d, 1e10f));
  EXPECT_EQ(8, d[0]);
  for (int i = 0; i < 3; ++i) cell.latticeParam_[i] = 3.0f;
  int N[3];
  ASSERT_TRUE(cell.CalcGridNo(N, 1.0f));
  EXPECT_EQ(8, N[0]);
  // At 0.1 A the usual multiple: m = floor(3 / 8 / 0.1 + 0.5) = 4.
  ASSERT_TRUE(cell.CalcGridNo(N, 0.1f));
  EXPECT_EQ(32, N[0]);
}

TEST_F(UnitCellTable, NonPositiveSpacingIsRefused) {
  UnitCell cell;
  ASSERT_EQ(14, cell.setSpgNumber(14, 1));
  ASSERT_TRUE(cell.createSymmetryOP());
  const float bad[] = {0.0f, -0.0f, -0.1f, NAN};
  for (float res : bad) {
    int N[3] = {7, 8, 9};
    EXPECT_FALSE(cell.CalcGridNo(N, res)) << res;
    EXPECT_EQ(7, N[0]);
    EXPECT_EQ(8, N[1]);
    EXPECT_EQ(9, N[2]);
  }
}

// --- Setting by number: out-of-table numbers fail and change nothing ---

TEST_F(UnitCellTable, NumberOrSettingOutsideTheTableFails) {
  const int settings14 = static_cast<int>(spaceGroup[13].size());
  struct Case {
    int n, s;
  } cases[] = {{0, 1}, {-1, 1}, {231, 1}, {100000, 1}, {14, 0}, {14, -3}, {14, settings14 + 1}, {1, 1000}};
  for (const Case& c : cases) {
    UnitCell cell;
    ASSERT_EQ(14, cell.setSpgNumber(14, 1));
    const Snapshot before(cell);
    EXPECT_EQ(0, cell.setSpgNumber(c.n, c.s)) << c.n << ":" << c.s;
    EXPECT_EQ(before, Snapshot(cell)) << c.n << ":" << c.s;
  }
}

TEST_F(UnitCellTable, SettingByNumber) {
  UnitCell cell;
  EXPECT_EQ(14, cell.setSpgNumber(14, 1));
  EXPECT_STREQ(spaceGroup[13][0]->name_, cell.spgName_);
  EXPECT_EQ(2, cell.bravaisLatticeID_);
  EXPECT_EQ(166, cell.setSpgNumber(166, 2));
  EXPECT_EQ(2, cell.spgSetting_);
  EXPECT_EQ(8, cell.bravaisLatticeID_);
  // The last magnetic setting of a group is a setting of its list too.
  const int last = static_cast<int>(spaceGroup[13].size());
  EXPECT_EQ(14, cell.setSpgNumber(14, last));
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(0x20, cell.flags_ & 0x20);

  // Stored numbers that are not positive: nothing is looked up.
  UnitCell alb;
  alb.spgNumber_ = 0;
  alb.spgSetting_ = 1;
  EXPECT_EQ(0, alb.setSpgNumber(14, 1));
  EXPECT_STREQ("P 1", alb.spgName_);
}

TEST_F(UnitCellTable, CreateSymmetryOPRefusesASettingOutsideTheTable) {
  UnitCell cell;
  ASSERT_EQ(14, cell.setSpgNumber(14, 1));
  ASSERT_TRUE(cell.createSymmetryOP());
  const std::size_t before = cell.symOp_.size();
  const std::pair<int, int> bad[] = {{231, 1}, {0, 1}, {14, 0}, {14, 10000}, {-7, -7}};
  for (const auto& b : bad) {
    cell.spgNumber_ = b.first;
    cell.spgSetting_ = b.second;
    EXPECT_FALSE(cell.createSymmetryOP()) << b.first << ":" << b.second;
    EXPECT_EQ(before, cell.symOp_.size());
    EXPECT_EQ(1, cell.latticeType_);  // unchanged: P 21/c is primitive
  }
}

TEST_F(UnitCellTable, OperatorsFollowTheTableInOrder) {
  UnitCell cell;
  ASSERT_EQ(14, cell.setSpgNumber(14, 1));
  ASSERT_TRUE(cell.createSymmetryOP());
  const _SpaceGroup* S = spaceGroup[13][0];
  ASSERT_EQ(S->symOp_.size(), cell.symOp_.size());
  for (std::size_t i = 0; i < S->symOp_.size(); ++i) EXPECT_TRUE(S->symOp_[i]->IsEqualTo(*cell.symOp_[i])) << i;
  // Copies, not the table's own operators.
  EXPECT_NE(static_cast<MatrixD*>(S->symOp_[0]), cell.symOp_[0]);
  EXPECT_EQ(4u, cell.rotations_.size());
  EXPECT_EQ(1, cell.centro_);

  // F m -3 m: 192 operators, 48 distinct rotations from the first block.
  ASSERT_EQ(225, cell.setSpgNameStandard("F m -3 m"));
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(192u, cell.symOp_.size());
  EXPECT_EQ(48u, cell.rotations_.size());
  EXPECT_EQ(4, cell.latticeType_);
  // rotations_ holds the transposed rotation parts.
  std::set<std::array<long, 9>> want, got;
  for (std::size_t i = 0; i < cell.symOp_.size(); ++i) {
    std::array<long, 9> r{};
    for (int p = 0; p < 9; ++p) r[p] = std::lround((*cell.symOp_[i])(p % 3, p / 3));
    want.insert(r);
  }
  for (std::size_t i = 0; i < cell.rotations_.size(); ++i) {
    ASSERT_EQ(3, cell.rotations_[i]->Dim(0));
    std::array<long, 9> r{};
    for (int p = 0; p < 9; ++p) r[p] = std::lround((*cell.rotations_[i])(p / 3, p % 3));
    got.insert(r);
  }
  EXPECT_EQ(want, got);
}

// --- Setting by operators ---

TEST_F(UnitCellTable, HandWrittenOperatorsFindTheirGroups) {
  struct Case {
    const std::vector<std::string>* ops;
    const std::vector<std::vector<double>>* centring;
    int n, setting;
  } cases[] = {{&kP61, &kCentringP, 169, 1},
               {&kP21c, &kCentringP, 14, 1},
               {&kP212121, &kCentringP, 19, 1},
               {&kFd3m, &kCentringF, 227, 2}};
  for (const Case& c : cases) {
    ObjVector<MatrixD> ops;
    ReadOps(*c.ops, *c.centring, ops);
    UnitCell cell;
    EXPECT_EQ(c.n, cell.setSpgFromSymmetryOP(ops));
    EXPECT_EQ(c.setting, cell.spgSetting_) << c.n;
  }
}

TEST_F(UnitCellTable, OperatorsOfNoTabulatedSettingMakeACustomCell) {
  // 2/m with the twofold axis along a + b: no tabulated setting has it.
  ObjVector<MatrixD> ops;
  ReadOps({"x,y,z", "y,x,-z", "-x,-y,-z", "-y,-x,z"}, kCentringP, ops);
  ReadOps({"x,y,z"}, kCentringP, ops);  // a duplicate, dropped from the caller's list
  UnitCell cell;
  ASSERT_EQ(15, cell.setSpgNumber(15, 1));
  ASSERT_TRUE(cell.createSymmetryOP());
  ASSERT_EQ(2, cell.latticeType_);
  EXPECT_EQ(0, cell.setSpgFromSymmetryOP(ops));
  EXPECT_EQ(4u, ops.size());
  EXPECT_STREQ("Custom", cell.spgName_);
  EXPECT_EQ(0, cell.bravaisLatticeID_);
  EXPECT_EQ(15, cell.spgNumber_);
  EXPECT_EQ(1, cell.spgSetting_);
  ASSERT_EQ(4u, cell.symOp_.size());
  EXPECT_EQ(ops[2], cell.symOp_[2]);  // the caller's operators, shared

  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(1, cell.latticeType_);
  EXPECT_EQ(0, cell.centro_);
  EXPECT_EQ(4u, cell.symOp_.size());
  EXPECT_EQ(4u, cell.rotations_.size());
  // Its name's 'C' is no lattice letter: the cell counts as primitive.
  EXPECT_EQ('P', cell.getLatticeLetter());
  char name[16];
  cell.getPattersonSymmetry(name);
  EXPECT_STREQ("P 2/m", name);
  // A later setting by number keeps the code 0 and so the given operators.
  EXPECT_EQ(15, cell.setSpgNumber(15, 1));
  EXPECT_EQ(0, cell.bravaisLatticeID_);
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(4u, cell.symOp_.size());
}

TEST_F(UnitCellTable, CentredListWithoutItsCentringIsItsPrimitiveGroup) {
  // The primitive block of C 2/c alone is the list of P 2/c.
  ObjVector<MatrixD> ops;
  ReadOps({"x,y,z", "-x,y,-z+1/2", "-x,-y,-z", "x,-y,z+1/2"}, kCentringP, ops);
  UnitCell cell;
  EXPECT_EQ(13, cell.setSpgFromSymmetryOP(ops));
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(1, cell.latticeType_);
}

TEST_F(UnitCellTable, CustomCellGridTakesTheOperatorsTranslations) {
  // A Custom cell whose number names no setting (or a setting without
  // Wyckoff positions) still gets divisors that fit its own translations.
  ObjVector<MatrixD> ops;
  ReadOps({"x,y,z", "-x+1/3,-y+1/4,z+1/6"}, kCentringP, ops);
  UnitCell cell;
  cell.spgNumber_ = 400;
  EXPECT_EQ(0, cell.setSpgFromSymmetryOP(ops));
  ASSERT_TRUE(cell.createSymmetryOP());
  int N[3];
  ASSERT_TRUE(cell.CalcGridNo(N, 1e10f));
  EXPECT_EQ(6, N[0]);
  EXPECT_EQ(4, N[1]);
  EXPECT_EQ(6, N[2]);
}

TEST_F(UnitCellTable, TransformedCellFindsTheCentredSetting) {
  // A primitive cell whose tabulated setting is the C-centred cell of group 1:
  // transform_ carries the tabulated cell to the one in use, so the given
  // operator x,y,z gains the centring (1/2, 1/2, 0) before matching.
  UnitCell cell;
  const double half[3][3] = {{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}};
  cell.transform_.Initialize(half);
  ObjVector<MatrixD> ops;
  ops.add(new Matrix4D);
  ASSERT_EQ(1, cell.setSpgFromSymmetryOP(ops));
  EXPECT_EQ('C', cell.spgName_[0]) << cell.spgName_;
  EXPECT_EQ(1u, cell.tableCentring_.size());
  EXPECT_TRUE(cell.cellCentring_.empty());
  ASSERT_TRUE(cell.createSymmetryOP());
  // Back in the cell in use the centring is a lattice translation.
  EXPECT_EQ(1u, cell.symOp_.size());
}

TEST_F(UnitCellTable, MagneticCellSearchesTheMagneticSettings) {
  // The operators of a magnetic setting are found among the magnetic settings
  // of a cell that is magnetic, and make a Custom cell otherwise.
  const _SpaceGroup* S = nullptr;
  for (std::size_t k = nSpgSetting[13]; k < spaceGroup[13].size() && S == nullptr; ++k) {
    const ObjVector<MatrixD>& ops = spaceGroup[13][k]->symOp_;
    for (std::size_t i = 0; i < ops.size(); ++i)
      if ((*ops[i])(3, 3) < 0) S = spaceGroup[13][k];
  }
  ASSERT_NE(nullptr, S) << "no time-reversed operator among the magnetic settings of group 14";
  ObjVector<MatrixD> ops;
  CopyOps(S->symOp_, ops);
  UnitCell plain;
  EXPECT_EQ(0, plain.setSpgFromSymmetryOP(ops));
  UnitCell magnetic;
  magnetic.flags_ = 0x20;
  EXPECT_EQ(14, magnetic.setSpgFromSymmetryOP(ops));
  EXPECT_GT(magnetic.spgSetting_, static_cast<int>(nSpgSetting[13]));
  EXPECT_EQ(Keys(S->symOp_), Keys(spaceGroup[13][magnetic.spgSetting_ - 1]->symOp_));
}

// --- Setting by name ---

TEST_F(UnitCellTable, NamesAreNormalised) {
  struct Case {
    const char* name;
    int n;
    const char* stored;
  } cases[] = {
      {"F m 3 m", 225, "F m -3 m"}, {"P m 3", 200, "P m -3"}, {"P a 3", 205, "P a -3"},
      {"P 4 3 2", 207, "P 4 3 2"},  {"I a 3 d  ", 230, "I a -3 d"}, {"P 21 21 21   ", 19, "P 21 21 21"},
  };
  for (const Case& c : cases) {
    UnitCell cell;
    EXPECT_EQ(c.n, cell.setSpgNameStandard(c.name)) << c.name;
    EXPECT_STREQ(c.stored, cell.spgName_);
  }
}

TEST_F(UnitCellTable, RhombohedralNamesFollowTheCell) {
  UnitCell cell;
  SetCellFor(cell, 166, 0);
  EXPECT_EQ(146, cell.setSpgNameStandard("R 3 h"));
  EXPECT_STREQ("R 3", cell.spgName_);
  EXPECT_EQ(1, cell.spgSetting_);
  EXPECT_EQ(166, cell.setSpgNameStandard("R -3 m"));
  EXPECT_EQ(1, cell.spgSetting_);
  // a = b = c: rhombohedral axes, setting 2, whatever setting was asked.
  SetCellFor(cell, 166, 1);
  EXPECT_EQ(166, cell.setSpgNameStandard("R -3 m"));
  EXPECT_EQ(2, cell.spgSetting_);
  EXPECT_EQ(166, cell.setStandardName("R -3 m", 1));
  EXPECT_EQ(2, cell.spgSetting_);
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(1, cell.latticeType_);
  EXPECT_EQ(12u, cell.symOp_.size());

  // Equal lengths with the angles 90, 90, 120 are hexagonal axes: setting 1.
  UnitCell hex;
  const float p[6] = {5, 5, 5, 90, 90, 120};
  for (int i = 0; i < 6; ++i) hex.latticeParam_[i] = p[i];
  EXPECT_EQ(166, hex.setSpgNameStandard("R -3 m"));
  EXPECT_EQ(1, hex.spgSetting_);
  ASSERT_TRUE(hex.createSymmetryOP());
  EXPECT_EQ(3, hex.latticeType_);
  EXPECT_EQ(36u, hex.symOp_.size());
}

TEST_F(UnitCellTable, MonoclinicNamesFollowTheUniqueAxis) {
  UnitCell cell;
  SetCellFor(cell, 14, 0);  // beta = 100
  const std::string name = spaceGroup[13][0]->name_;
  ASSERT_EQ(14, cell.setSpgNameStandard(name.c_str()));
  EXPECT_TRUE(cell.spgSetting_ <= 3 || (cell.spgSetting_ >= 10 && cell.spgSetting_ <= 12)) << cell.spgSetting_;

  // With every angle 90 no monoclinic setting is accepted, and the failed
  // lookup leaves the cell as it was.
  for (int i = 3; i < 6; ++i) cell.latticeParam_[i] = 90;
  const Snapshot before(cell);
  EXPECT_EQ(0, cell.setSpgNameStandard(name.c_str()));
  EXPECT_EQ(before, Snapshot(cell));

  // Groups with three settings: the unique axis c when only gamma differs.
  UnitCell p2;
  SetCellFor(p2, 3, 1);
  const char* p2name = spaceGroup[2][1]->name_;
  ASSERT_EQ(3, p2.setSpgNameStandard(p2name));
  EXPECT_EQ(2, p2.spgSetting_);
}

TEST_F(UnitCellTable, SecondOriginChoiceForTheGroupsThatHaveTwo) {
  const char* names[] = {"P n n n", "F d -3 m", "P 4/n b m", "I 41/a"};
  const int numbers[] = {48, 227, 125, 88};
  for (int i = 0; i < 4; ++i) {
    UnitCell cell;
    SetCellFor(cell, numbers[i], 0);
    EXPECT_EQ(numbers[i], cell.setSpgNameStandard(names[i])) << names[i];
    EXPECT_EQ(2, cell.spgSetting_) << names[i];
    // setStandardName alone takes the first.
    EXPECT_EQ(numbers[i], cell.setStandardName(names[i], 1));
    EXPECT_EQ(1, cell.spgSetting_);
  }
  // The name may be the cell's own buffer (the BayMEM reader passes it).
  UnitCell cell;
  std::strcpy(cell.spgName_, "F d 3 m");
  EXPECT_EQ(227, cell.setSpgNameStandard(cell.spgName_));
  EXPECT_EQ(2, cell.spgSetting_);
}

TEST_F(UnitCellTable, OlderSymbolsOfTheGlideEGroups) {
  UnitCell cell;
  EXPECT_EQ(64, cell.setSpgNameStandard("C m c a"));
  EXPECT_EQ(1, cell.spgSetting_);
  EXPECT_STREQ(spaceGroup[63][0]->name_, cell.spgName_);
  EXPECT_STREQ("C m c a", cell.getSpgrOldName());
  EXPECT_EQ(39, cell.setSpgNameStandard("A b m 2"));
  EXPECT_STREQ("A b m 2", cell.getSpgrOldName());
  // An older symbol listed for both origin choices follows the origin
  // choice asked for: the bare name means the second, as for current names.
  EXPECT_EQ(68, cell.setSpgNameStandard("C c c a"));
  EXPECT_EQ(2, cell.spgSetting_);
  EXPECT_STREQ(spaceGroup[67][1]->name_, cell.spgName_);
  EXPECT_EQ(68, cell.setStandardName("C c c a", 1));
  EXPECT_EQ(1, cell.spgSetting_);
  ASSERT_EQ(14, cell.setSpgNumber(14, 1));
  EXPECT_EQ(cell.spgName_, cell.getSpgrOldName());
}

TEST_F(UnitCellTable, FailedNameLookupLeavesTheCell) {
  const char* bad[] = {"X 9 9", "", "P 2 2 2 2", "R 7", "Custom",
                       "P 21 21 21 and a name far longer than any buffer could hold"};
  for (const char* name : bad) {
    UnitCell cell;
    SetCellFor(cell, 19, 0);
    ASSERT_EQ(19, cell.setSpgNumber(19, 1));
    ASSERT_TRUE(cell.createSymmetryOP());
    const Snapshot before(cell);
    EXPECT_EQ(0, cell.setSpgNameStandard(name)) << name;
    EXPECT_EQ(before, Snapshot(cell)) << name;
    EXPECT_EQ(0, cell.setStandardName(name, 1)) << name;
    EXPECT_EQ(before, Snapshot(cell)) << name;
    EXPECT_EQ(4u, cell.symOp_.size());
  }
}

TEST_F(UnitCellTable, NumberFromName) {
  UnitCell cell;
  char name[24] = "F m 3 m";
  EXPECT_EQ(225, cell.getSpgNumberFromName(name, sizeof name));
  EXPECT_STREQ("F m -3 m", name);
  char unknown[24] = "Q 7";
  EXPECT_EQ(-1, cell.getSpgNumberFromName(unknown, sizeof unknown));
  // A buffer without room for the '-' keeps the name as it is (cutting it
  // would name another group, P m -3), and nothing is written past its end.
  char tight[9] = "P m 3 n";
  tight[8] = '#';
  EXPECT_EQ(-1, cell.getSpgNumberFromName(tight, 8));
  EXPECT_STREQ("P m 3 n", tight);
  EXPECT_EQ('#', tight[8]);
}

}  // namespace
