// The legacy row-major 3x3 matrix.
#include "core/Matrix3d_old.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/Matrix3D.h"

namespace {

// Off-diagonal elements below this fraction of the matrix's size count as
// zero. Relative, so that the result does not depend on the units: an
// absolute bound would stop at once on a matrix of small numbers and never
// on one of large numbers.
const double kOffDiagonalTol = 9.999999747378752e-6;  // 1e-5 in single precision
// Symmetry test, relative in the same way.
const double kSymmetryTol = 1e-6;
// A 3x3 Jacobi sweep converges in a handful of rotations; this bound only
// guards against input that never converges (values that are not finite).
const int kMaxRotations = 100;

// Square root of the sum of squares of the nine values; unchanged by the
// rotations.
double FrobeniusNorm(const double* m) {
  double s = 0.0;
  for (int k = 0; k < 9; ++k) s += m[k] * m[k];
  return std::sqrt(s);
}

// this = A B, all row-major.
void Product(const double* A, const double* B, double* out) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = (A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j]) + A[3 * i + 2] * B[6 + j];
  std::memcpy(out, r, sizeof r);
}

}  // namespace

const double Matrix3d_old::E[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

Matrix3d_old::Matrix3d_old() { Initialize(); }

Matrix3d_old::Matrix3d_old(const double (*P)[3]) { Initialize(P); }

void Matrix3d_old::Initialize() { std::memcpy(m, E, sizeof m); }

void Matrix3d_old::Initialize(const double (*P)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) At(i, j) = P[i][j];
}

void Matrix3d_old::Initialize(const double* v) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) At(i, j) = v[i + 4 * j];
}

double Matrix3d_old::Determinant() const {
  const double* a = m;
  return a[0] * (a[4] * a[8] - a[5] * a[7]) + (a[2] * (a[3] * a[7] - a[4] * a[6]) + a[1] * (a[5] * a[6] - a[3] * a[8]));
}

void Matrix3d_old::Transpose() {
  std::swap(m[1], m[3]);
  std::swap(m[2], m[6]);
  std::swap(m[5], m[7]);
}

void Matrix3d_old::Mult(const double (*P)[3]) { Product(&P[0][0], m, m); }

void Matrix3d_old::MultR(const double (*P)[3]) { Product(m, &P[0][0], m); }

Matrix3d_old& Matrix3d_old::operator*=(double x) {
  for (double& e : m) e *= x;
  return *this;
}

void Matrix3d_old::Inverse() {
  // Cofactor (i, j) from the cyclic minors.
  double cof[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cof[i][j] = At(i1, j1) * At(i2, j2) - At(i1, j2) * At(i2, j1);
    }
  const double det = Determinant();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) At(i, j) = cof[j][i] / det;
}

void Matrix3d_old::Transform(const double* in, double* out) const {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = (At(i, 0) * in[0] + At(i, 1) * in[1]) + At(i, 2) * in[2];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void Matrix3d_old::Transform(const float* in, float* out) const {
  const double d[3] = {in[0], in[1], in[2]};
  double r[3];
  Transform(d, r);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(r[i]);
}

void Matrix3d_old::Rotate(int o, int t, Matrix3d_old& V) {
  const double u = (At(o, o) - At(t, t)) / (2.0 * At(o, t));
  // The smaller root of tau^2 + 2 u tau - 1 = 0: a rotation of at most 45 degrees.
  const double tau = u >= 0.0 ? 1.0 / (u + std::sqrt(u * u + 1.0)) : 1.0 / (u - std::sqrt(u * u + 1.0));
  const double c = 1.0 / std::sqrt(tau * tau + 1.0), s = tau * c;
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  R[o][o] = R[t][t] = c;
  R[o][t] = s;
  R[t][o] = -s;
  // this = R this R^T: (R this)^T = this R^T for a symmetric this.
  Mult(R);
  Transpose();
  Mult(R);
  V.Mult(R);
}

Matrix3d_old& Matrix3d_old::Diagonalize(Matrix3d_old& V) {
  const double size = FrobeniusNorm(m);
  // Written so that NaN fails the test too.
  const double sym = kSymmetryTol * size;
  if (!(std::fabs(m[1] - m[3]) <= sym && std::fabs(m[2] - m[6]) <= sym && std::fabs(m[5] - m[7]) <= sym))
    return *this;
  V.Initialize();
  const double tol = kOffDiagonalTol * size;
  for (int rotation = 0; rotation < kMaxRotations; ++rotation) {
    const double a01 = std::fabs(At(0, 1)), a02 = std::fabs(At(0, 2)), a12 = std::fabs(At(1, 2));
    double largest = a01;
    int o = 0, t = 1;
    if (a12 > a01 && a12 > a02) {
      largest = a12;
      o = 1;
      t = 2;
    } else if (a02 > a01) {
      largest = a02;
      t = 2;
    }
    if (!(largest > tol)) break;  // also ends on NaN
    Rotate(o, t, V);
  }
  V.Transpose();
  return *this;
}

void Matrix3d_old::SetC_to_XYZ(double (*M)[3], const float* cell) {
  Matrix3D C;
  C.SetC2Ortho(cell);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = C(i, j);
}

void Matrix3d_old::SetR_to_XYZ(double (*M)[3], const float* cell) {
  double C[3][3];
  SetC_to_XYZ(C, cell);
  Matrix3d_old inv(C);
  inv.Inverse();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = inv.At(j, i);
}

void Matrix3d_old::Matrix2Cell(const double (*M)[3], float* out) {
  // Row-major M is the column-major transpose.
  const Matrix3D C(&M[0][0], 'T');
  C.Matrix2Cell(out);
}
