// The cell matrix: orthogonalisation from cell parameters and back, and
// products with plain 3x3 arrays.
#include "core/Matrix3D.h"

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.141592653589793;

double Radians(double degrees) { return (degrees * kPi) / 180.0; }
double Degrees(double radians) { return (radians * 180.0) / kPi; }

}  // namespace

// Each constructor runs this before Initialize, so that the base's view refers to this object's
// own m.
void Matrix3D::Attach() {
  std::memset(m, 0, sizeof(m));
  SetView(m, 3, 3, 3);
}

Matrix3D::Matrix3D() {
  Attach();
  MatrixD::Initialize();
}

Matrix3D::Matrix3D(const Matrix3D& o) : MatrixD() {
  Attach();
  Initialize(o.p_, o.dim_[0], o.dim_[1], o.ld_, 'N', 1.0);
}

Matrix3D::Matrix3D(const MatrixD& o, char mode, int* info) {
  Attach();
  const int result = Initialize(o.Data(), o.Dim(0), o.Dim(1), o.Ld(), mode, 1.0);
  if (info) *info = result;
}

Matrix3D::Matrix3D(const double* v, char mode, int* info) {
  Attach();
  const int result = Initialize(v, 3, 3, 3, mode, 1.0);
  if (info) *info = result;
}

// Copies the nine numbers only; the view stays on this object's own m.
Matrix3D& Matrix3D::operator=(const Matrix3D& o) {
  if (&o != this) std::memcpy(m, o.m, sizeof(m));
  return *this;
}

Matrix3D* Matrix3D::Clone(unsigned) const { return new Matrix3D(*this); }

// Replaces this matrix by P times itself. The product is built in r because writing in place would
// destroy values still needed.
void Matrix3D::Mult(const double (*P)[3]) {
  double r[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      r[i + 3 * j] = P[i][0] * (*this)(0, j) + P[i][1] * (*this)(1, j) + P[i][2] * (*this)(2, j);
  Initialize(r, 3, 3, 3, 'N', 1.0);
}

// As Mult, but with P on the right.
void Matrix3D::MultR(const double (*P)[3]) {
  double r[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      r[i + 3 * j] = (*this)(i, 0) * P[0][j] + (*this)(i, 1) * P[1][j] + (*this)(i, 2) * P[2][j];
  Initialize(r, 3, 3, 3, 'N', 1.0);
}

// The columns become the cell edges: a along x, b in the xy plane. p holds three lengths, then
// three angles in degrees. The matrix is overwritten even when the result is false.
bool Matrix3D::SetC2Ortho(const float* p) {
  const double a = p[0], b = p[1], c = p[2];
  const double ca = std::cos(Radians(p[3]));
  const double sb = std::sin(Radians(p[4])), cb = std::cos(Radians(p[4]));
  const double gamma = (kPi * static_cast<double>(p[5])) / 180.0;
  const double sg = std::sin(gamma), cg = std::cos(gamma);
  // 1 - ca^2 - cb^2 - cg^2 + 2 ca cb cg: the squared volume of the unit cell
  // with unit edges.
  const double D = ((ca + ca) * cg - cb) * cb + ((1.0 - ca * ca) - cg * cg);
  double* q = p_;
  const int ld = ld_;
  q[0] = a;
  q[1] = 0.0;
  q[2] = 0.0;
  q[ld] = b * cg;
  q[1 + ld] = b * sg;
  q[2 + ld] = 0.0;
  q[2 * ld] = c * cb;
  // The y part of c follows from b.c = |b||c| cos(alpha); sb cancels out.
  q[1 + 2 * ld] = -(c * sb) * ((cb * cg - ca) / (sb * sg));
  q[2 + 2 * ld] = (c * std::sqrt(D)) / sg;
  // Angles that cannot close a cell, such as 30, 30 and 90, give D = -0.5, whose root is NaN.
  bool finite = true;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) finite = finite && std::isfinite(q[i + j * ld]);
  return finite && a > 0.0 && b > 0.0 && c > 0.0 && D > 0.0 && sg != 0.0;
}

// Uses only dot products of the columns, so a rotated matrix gives the same cell. With a = b = 10
// and gamma = 120, G(0, 1) is -50 and acos(-0.5) returns 120 degrees.
void Matrix3D::Matrix2Cell(float* out) const {
  const Matrix3D T(*this, 'T');
  Matrix3D G;
  G.GeMM(T, *this, 'N', 'N', 1.0, 0.0);  // the metric tensor
  const float b = static_cast<float>(std::sqrt(G(1, 1)));
  const float a = static_cast<float>(std::sqrt(G(0, 0)));
  const float c = static_cast<float>(std::sqrt(G(2, 2)));
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = static_cast<float>(Degrees(std::acos(G(1, 2) / b / c)));
  out[4] = static_cast<float>(Degrees(std::acos(G(0, 2) / a / c)));
  out[5] = static_cast<float>(Degrees(std::acos(G(0, 1) / a / b)));
}
