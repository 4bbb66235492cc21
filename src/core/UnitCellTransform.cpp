// Changes of setting: the transformation matrices between the tabulated
// settings of a group and the transformation of the cell's operators.
#include <cmath>

#include "base/VectorD.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {

// Groups whose monoclinic settings run over three cell choices in each of
// three unique axes, twice (18 settings).
bool HasCellChoices(int n) { return n == 5 || (n >= 7 && n <= 9) || (n >= 12 && n <= 15); }
bool IsOrthorhombicWithTwoOrigins(int n) { return n == 48 || n == 50 || n == 59 || n == 68 || n == 70; }

// The position of the second origin choice of group n in the first one's
// coordinates, up to the sign the table keeps; 0 for a group with one origin.
void OriginShift(int n, double* s) {
  const double q = 0.25, e = 0.125;
  double v[3] = {0, 0, 0};
  switch (n) {
    case 48: v[0] = v[1] = v[2] = q; break;
    case 50: case 59: v[0] = v[1] = q; break;
    case 68: v[1] = v[2] = q; break;
    case 70: case 203: case 227: v[0] = v[1] = v[2] = -e; break;
    case 85: case 129: case 130: v[0] = -q; v[1] = q; break;
    case 86: case 126: case 201: case 222: case 224: v[0] = v[1] = v[2] = -q; break;
    case 88: v[1] = -q; v[2] = -e; break;
    case 125: v[0] = v[1] = -q; break;
    case 133: case 134: case 137: case 138: v[0] = -q; v[1] = q; v[2] = -q; break;
    case 141: case 142: v[1] = q; v[2] = -e; break;
    case 228: v[0] = v[1] = v[2] = -3 * e; break;
    default: break;
  }
  for (int i = 0; i < 3; ++i) s[i] = v[i];
}

void Repeat(Matrix3D& M, const double (*P)[3], int times) {
  for (int i = 0; i < times; ++i) M.MultR(P);
}

// Settings of the groups with cell choices: q = s - 1, g = q mod 9 the cell
// choice and unique axis, q / 9 = 1 the second half.
void CellChoice(Matrix3D& M, int s) {
  const int q = s - 1, h = q / 9, g = q % 9;
  if (g <= 2) {
    Repeat(M, UnitCell::Pm1, g);
  } else if (g <= 5) {
    M.MultR(UnitCell::Pm1_2);
    Repeat(M, UnitCell::Pm2, g - 3);
  } else {
    M.MultR(UnitCell::Pm1_3);
    Repeat(M, UnitCell::Pm3, g - 6);
  }
  if (h == 1) M.MultR(g <= 2 ? UnitCell::Pmb : g <= 5 ? UnitCell::Pmc : UnitCell::Pma);
}

// The axes M of setting s of group n (M's columns in the standard axes) and
// its origin choice o (0 first, 1 second). Settings outside the rules keep
// the identity.
void SettingChange(int n, int s, Matrix3D& M, int& o) {
  o = 0;
  if (s < 1) return;
  if (n == 1 || n == 2) {
    if (s >= 2 && s <= 7) M.MultR(UnitCell::Pc[s - 2]);
  } else if (n == 3 || n == 4 || n == 6 || n == 10 || n == 11) {
    if (s == 2) M.MultR(UnitCell::Pm1_2);
    if (s >= 3) M.MultR(UnitCell::Pm1_3);
  } else if (HasCellChoices(n)) {
    if (s <= 18) CellChoice(M, s);
  } else if (n >= 16 && n <= 74) {
    if (IsOrthorhombicWithTwoOrigins(n)) {
      o = (s - 1) % 2;
      s = (s - 1) / 2 + 1;
    }
    if (s >= 2 && s <= 6) M.MultR(UnitCell::Po[s - 2]);
  } else if ((n >= 75 && n <= 142) || (n >= 195 && n <= 230)) {
    o = (s - 1) % 2;
  } else if (n >= 143 && n <= 167) {
    if (s >= 2) M.MultR(UnitCell::Pr1);
  }
}

void SetAxes(Matrix4D& T, const Matrix3D& M) {
  double R[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = M(i, j);
  T.Initialize(R);
}

}  // namespace

void UnitCell::CalcTransformMatrix(Matrix4D& T1, Matrix4D& T2, int s2) const {
  const int n = spgNumber_;
  Matrix3D M1, M2;
  int o1 = 0, o2 = 0;
  SettingChange(n, spgSetting_, M1, o1);
  SettingChange(n, s2, M2, o2);
  SetAxes(T1, M1);
  SetAxes(T2, M2);
  if (o1 != o2) {
    double s[3];
    OriginShift(n, s);
    Matrix4D& T = o1 == 1 ? T1 : T2;
    for (int i = 0; i < 3; ++i) T(i, 3) = -s[i];
  }
  T1.MultR(transform_.m);
  T2.MultR(transform_.m);
}

void UnitCell::TransformSymOP(const Matrix4D& P) {
  const MatrixDD Pi(P, 'I');
  ObjVector<MatrixD> ops;
  for (std::size_t i = 0; i < symOp_.size(); ++i) {
    Matrix4D* W = new Matrix4D;
    ops.add(W);
    W->MgTiWT(Pi, *symOp_[i], P);
    VectorD::Fractionalize(&(*W)(0, 3), 3);
  }
  MatrixD::RemoveDuplicates(ops);
  symOp_ = ops;

  // Centring translations stay only while they lie inside the cell; they are
  // neither reduced nor deduplicated.
  ObjVector<MatrixD> centring;
  for (std::size_t i = 0; i < cellCentring_.size(); ++i) {
    Matrix4D X;
    X.MgTiWT(Pi, *cellCentring_[i], P);
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && X(k, 3) > -1e-5 && X(k, 3) < 0.99999;
    if (inside) centring.add(new Matrix4D(X));
  }
  cellCentring_ = centring;
}
