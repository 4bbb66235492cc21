// Changes of setting of the unit cell: the transformation matrices between
// the tabulated settings (checked on every setting of every group against the
// tables themselves), the transformation of operators and of cell parameters
// with their uncertainties, the operator texts and the uncertainties that the
// lattice system fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "table_loader.h"

namespace {

int Quiet(const char*, ...) { return 0; }
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new table_loader::SpaceGroupTables(&Quiet));

const double kPi = 3.141592653589793;

bool Same(const MatrixD& A, const MatrixD& B) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(A(r, c) - B(r, c)) < 1e-6)) return false;
  return true;
}

bool Contains(const ObjVector<MatrixD>& list, const MatrixD& W) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (Same(*list[i], W)) return true;
  return false;
}

// Pure translations, the identity included.
std::size_t Translations(const ObjVector<MatrixD>& list) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MatrixD& W = *list[i];
    bool pure = W(3, 3) == 1;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) pure = pure && std::fabs(W(r, c) - (r == c)) < 1e-9;
    n += pure;
  }
  return n;
}

// X is a set of coset representatives of S by its lattice translations:
// every operator of X belongs to S, and X covers S once its own lattice is
// taken into account. A transformation into a larger cell leaves the
// centring translations of that cell out, which the tables list.
::testing::AssertionResult Represents(const ObjVector<MatrixD>& X, const ObjVector<MatrixD>& S) {
  for (std::size_t i = 0; i < X.size(); ++i) {
    if (!Contains(S, *X[i])) {
      std::string text;
      UnitCell::convertMatrix2String_xyz(*X[i], text);
      return ::testing::AssertionFailure() << "operator " << text << " is not in the setting";
    }
  }
  if (X.size() * Translations(S) != S.size() * Translations(X))
    return ::testing::AssertionFailure() << X.size() << " operators for " << S.size();
  return ::testing::AssertionSuccess();
}

void SetSetting(UnitCell& cell, int n, int s) {
  ASSERT_EQ(cell.setSpgNumber(n, s), n);
  ASSERT_TRUE(cell.createSymmetryOP());
}

// The operators of setting `from` carried into setting `to` by T1^-1 T2.
void Carry(UnitCell& cell, int n, int from, int to) {
  SetSetting(cell, n, from);
  Matrix4D T1, T2, P;
  cell.CalcTransformMatrix(T1, T2, to);
  const MatrixDD T1i(T1, 'I');
  P.GeMM(T1i, T2, 'N', 'N', 1.0, 0.0);
  cell.TransformSymOP(P);
}

TEST(CalcTransformMatrix, EverySettingMapsOntoSettingOneAndBack) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  int checked = 0;
  for (int n = 1; n <= 230; ++n) {
    const ObjVector<MatrixD>& first = spaceGroup[n - 1][0]->symOp_;
    for (int s = 1; s <= nSpgSetting[n - 1]; ++s) {
      UnitCell toFirst, fromFirst;
      Carry(toFirst, n, s, 1);
      EXPECT_TRUE(Represents(toFirst.symOp_, first)) << "group " << n << " setting " << s << " to 1";
      Carry(fromFirst, n, 1, s);
      EXPECT_TRUE(Represents(fromFirst.symOp_, spaceGroup[n - 1][s - 1]->symOp_))
          << "group " << n << " setting 1 to " << s;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 739);
}

TEST(CalcTransformMatrix, OriginChoiceAndCellChoiceMatrices) {
  UnitCell cell;
  Matrix4D T1, T2;
  // C c c e, setting 2 (abc, origin 2) to setting 1: the origin shift.
  cell.spgNumber_ = 68;
  cell.spgSetting_ = 2;
  cell.CalcTransformMatrix(T1, T2, 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(T1(i, j), i == j);
  EXPECT_EQ(T1(0, 3), 0);
  EXPECT_EQ(T1(1, 3), -0.25);
  EXPECT_EQ(T1(2, 3), -0.25);
  EXPECT_EQ(T2.Compare(Matrix4D::E), 0);
  // P 21/c, setting 14: unique axis c, second cell choice, second half.
  cell.spgNumber_ = 14;
  cell.spgSetting_ = 14;
  cell.CalcTransformMatrix(T1, T2, 14);
  Matrix3D M;
  M.MultR(UnitCell::Pm1_2);
  M.MultR(UnitCell::Pm2);
  M.MultR(UnitCell::Pmc);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(T1(i, j), M(i, j));
      EXPECT_EQ(T2(i, j), M(i, j));
    }
  // The last triclinic matrix undoes the rhombohedral one.
  Matrix3D R;
  R.MultR(UnitCell::Pc[5]);
  R.MultR(UnitCell::Pr1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(R(i, j), i == j, 1e-15);
}

TEST(TransformSymOP, IdentityKeepsOperatorsAndDropsCentringOnTheCellEdge) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  UnitCell cell;
  SetSetting(cell, 62, 1);
  cell.symOp_.add(new Matrix4D(*static_cast<Matrix4D*>(cell.symOp_[3])));  // a duplicate
  const double kept[3] = {0.5, 0.5, 0}, edge[3] = {0.5, 0.99999, 0}, below[3] = {0.5, 0, -2e-5};
  for (const double* t : {kept, edge, below}) {
    Matrix4D* c = new Matrix4D;
    for (int i = 0; i < 3; ++i) (*c)(i, 3) = t[i];
    cell.cellCentring_.add(c);
  }
  cell.TransformSymOP(Matrix4D());
  EXPECT_EQ(cell.symOp_.size(), 8u);
  EXPECT_TRUE(Represents(cell.symOp_, spaceGroup[61][0]->symOp_));
  ASSERT_EQ(cell.cellCentring_.size(), 1u);
  EXPECT_EQ((*cell.cellCentring_[0])(1, 3), 0.5);
}

// Cell parameters from the columns of C P, C the orthogonalisation matrix.
void DirectCell(const float* cell, const double (*P)[3], double* out) {
  Matrix3D C;
  ASSERT_TRUE(C.SetC2Ortho(cell));
  C.MultR(P);
  double len[3], dot[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) dot[i][j] = C(0, i) * C(0, j) + C(1, i) * C(1, j) + C(2, i) * C(2, j);
  for (int i = 0; i < 3; ++i) len[i] = out[i] = std::sqrt(dot[i][i]);
  out[3] = std::acos(dot[1][2] / (len[1] * len[2])) * 180 / kPi;
  out[4] = std::acos(dot[0][2] / (len[0] * len[2])) * 180 / kPi;
  out[5] = std::acos(dot[0][1] / (len[0] * len[1])) * 180 / kPi;
}

TEST(TransformLattice, ParametersFollowTheNewAxes) {
  const struct {
    float cell[6];
    const double (*P)[3];
  } cases[] = {
      {{4.913f, 4.913f, 5.405f, 90, 90, 120}, UnitCell::Pr1},
      {{5.1f, 6.2f, 7.3f, 80, 95, 105}, UnitCell::Pc[3]},
      {{5.1f, 6.2f, 7.3f, 90, 110, 90}, UnitCell::Pm1},
      {{5.1f, 6.2f, 7.3f, 90, 90, 90}, UnitCell::Po[3]},
  };
  for (const auto& c : cases) {
    double want[6];
    DirectCell(c.cell, c.P, want);
    float cell[6], su[6] = {0.001f, 0.001f, 0.002f, 0.01f, 0.01f, 0.01f};
    std::memcpy(cell, c.cell, sizeof cell);
    Matrix3D P;
    P.MultR(c.P);
    UnitCell::transformLattice(cell, su, P);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], want[i], 2e-5 * want[i]) << c.cell[0] << " " << i;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(su[i]) && su[i] >= 0) << i;
  }
}

TEST(TransformLattice, UncertaintiesOfIdentityPermutationAndMixedAxes) {
  const float cell0[6] = {5.1f, 6.2f, 7.3f, 80, 95, 105};
  const float su0[6] = {0.001f, 0.002f, 0.003f, 0.02f, 0.03f, 0.01f};
  float cell[6], su[6];
  std::memcpy(cell, cell0, sizeof cell);
  std::memcpy(su, su0, sizeof su);
  UnitCell::transformLattice(cell, su, Matrix3D());
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(cell[i], cell0[i], 1e-6 * cell0[i]);
    EXPECT_NEAR(su[i], su0[i], 1e-5 * su0[i]) << i;
  }
  // bca: a' = b, b' = c, c' = a, alpha' = beta, beta' = gamma, gamma' = alpha.
  std::memcpy(cell, cell0, sizeof cell);
  std::memcpy(su, su0, sizeof su);
  Matrix4D P4;
  P4.Initialize(UnitCell::Po[3]);
  UnitCell::transformLattice(cell, su, P4);
  const int from[6] = {1, 2, 0, 4, 5, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(cell[i], cell0[from[i]], 1e-5 * cell0[from[i]]) << i;
    EXPECT_NEAR(su[i], su0[from[i]], 1e-4 * su0[from[i]]) << i;
  }
  // An orthorhombic C cell to its primitive cell: a' = (a - b)/2 has the
  // uncertainty sqrt(a^2 sa^2 + b^2 sb^2) / (4 a') to first order.
  const float ortho[6] = {5.1f, 6.2f, 7.3f, 90, 90, 90};
  const float osu[6] = {0.001f, 0.002f, 0.003f, 0, 0, 0};
  std::memcpy(cell, ortho, sizeof cell);
  std::memcpy(su, osu, sizeof su);
  const double toPrimitive[3][3] = {{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}};
  Matrix3D P;
  P.MultR(toPrimitive);
  UnitCell::transformLattice(cell, su, P);
  const double a = ortho[0], b = ortho[1], ap = 0.5 * std::sqrt(a * a + b * b);
  EXPECT_NEAR(cell[0], ap, 1e-5);
  EXPECT_NEAR(cell[1], ap, 1e-5);
  const double want = std::sqrt(a * a * osu[0] * osu[0] + b * b * osu[1] * osu[1]) / (4 * ap);
  EXPECT_NEAR(su[0], want, 1e-4 * want);
  EXPECT_NEAR(su[1], want, 1e-4 * want);
  EXPECT_NEAR(su[2], osu[2], 1e-9);
}

// Two equal new axes: the cosine of their angle rounds above 1 (the
// lengths are single precision); the angle is 0, not NaN.
TEST(TransformLattice, CosineOutsideItsRangeIsClamped) {
  float cell[6] = {4.0f, 5.1f, 6.0f, 90, 90, 90}, su[6] = {0.001f, 0.001f, 0.001f, 0, 0, 0};
  ASSERT_LT(static_cast<double>(5.1f), 5.1);
  const double twice_b[3][3] = {{1, 0, 0}, {0, 1, 1}, {0, 0, 0}};
  Matrix3D P;
  P.MultR(twice_b);
  UnitCell::transformLattice(cell, su, P);
  EXPECT_EQ(cell[3], 0.0f);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(su[i])) << i;
}

TEST(OperatorText, CoordinateAndMomentForms) {
  Matrix4D W;
  char text[] = "-y,x-y,z+1/3";
  const char* const names[4] = {"x", "y", "z", "q"};
  ASSERT_TRUE(W.SetFromString(text, names, 3, false));
  std::string out;
  UnitCell::convertMatrix2String_xyz(W, out);
  EXPECT_EQ(out, "-y, x-y, z+1/3");
  UnitCell::convertMatrix2String_xxx(W, out);
  EXPECT_EQ(out, "-x2 x1-x2 x3+1/3");
  UnitCell cell;
  cell.convertMatrix2String_mxmymz(W, out);
  EXPECT_EQ(out, "-y, x-y, z+1/3");
  // A magnetic cell: the inversion with time reversal leaves a moment as it
  // is turned by -1 and flipped, so it is reversed.
  cell.flags_ = _SpaceGroup::kMagnetic;
  Matrix4D I;
  for (int i = 0; i < 4; ++i) I(i, i) = -1;
  cell.convertMatrix2String_mxmymz(I, out);
  EXPECT_EQ(out, "-x, -y, -z, -1;  -mx, -my, -mz");
  // A twofold axis along z with time reversal: the moment along z flips.
  Matrix4D R;
  R(0, 0) = R(1, 1) = -1;
  R(3, 3) = -1;
  R(2, 3) = 0.5;
  cell.convertMatrix2String_mxmymz(R, out);
  EXPECT_EQ(out, "-x, -y, z+1/2, -1;  mx, my, -mz");
}

TEST(CheckESD, LatticeSystemFixesUncertainties) {
  const float su0[6] = {0.001f, 0.002f, 0.003f, 0.01f, 0.02f, 0.03f};
  const struct {
    int group, setting;
    float angles[3];
    float want[6];
  } cases[] = {
      {2, 1, {80, 95, 105}, {0.001f, 0.002f, 0.003f, 0.01f, 0.02f, 0.03f}},
      {14, 1, {90, 100, 90}, {0.001f, 0.002f, 0.003f, 0, 0.02f, 0}},
      {62, 1, {90, 90, 90}, {0.001f, 0.002f, 0.003f, 0, 0, 0}},
      {225, 1, {90, 90, 90}, {0.001f, 0.001f, 0.001f, 0, 0, 0}},
      {166, 2, {60, 60, 60}, {0.001f, 0.001f, 0.001f, 0.01f, 0.01f, 0.01f}},
      {166, 1, {90, 90, 120}, {0.001f, 0.001f, 0.003f, 0, 0, 0}},
      {88, 1, {90, 90, 90}, {0.001f, 0.001f, 0.003f, 0, 0, 0}},
      {150, 1, {90, 90, 120}, {0.001f, 0.001f, 0.003f, 0, 0, 0}},
      {194, 1, {90, 90, 120}, {0.001f, 0.001f, 0.003f, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    UnitCell cell;
    cell.spgNumber_ = c.group;
    cell.spgSetting_ = c.setting;
    for (int i = 0; i < 3; ++i) cell.latticeParam_[3 + i] = c.angles[i];
    std::memcpy(cell.latticeParamSu_, su0, sizeof su0);
    cell.checkESD();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell.latticeParamSu_[i], c.want[i]) << c.group << " " << i;
  }
}

}  // namespace
