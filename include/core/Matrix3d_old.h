#pragma once
// A self-contained 3x3 double matrix stored row by row (element (i, j) at
// m[3 i + j]), with cell conversions, a Jacobi eigen-decomposition of
// symmetric matrices, products with plain row-major 3x3 arrays and point
// transformations. Cell parameters are six floats a, b, c (angstrom),
// alpha, beta, gamma (degrees).

#include "base/Vector.h"

class Matrix3d_old : public Object {
 public:
  // The identity, row by row.
  static const double E[9];

  // The identity.
  Matrix3d_old();
  // The values of a row-major 3x3 array.
  explicit Matrix3d_old(const double (*P)[3]);
  ~Matrix3d_old() override {}

  // Back to the identity.
  void Initialize();
  void Initialize(const double (*P)[3]);
  // The rotation part of a column-major 4x4 operator (16 values): element
  // (i, j) = v[i + 4 j] for i, j < 3; the translation is ignored.
  void Initialize(const double* v);

  double Determinant() const;
  void Transpose();
  // this = P this.
  void Mult(const double (*P)[3]);
  // this = this P.
  void MultR(const double (*P)[3]);
  Matrix3d_old& operator*=(double x);
  // this = adjugate / determinant; a singular matrix gives infinities or NaN.
  void Inverse();

  // out = this in; in and out may be the same array.
  void Transform(const double* in, double* out) const;
  void Transform(double* v) const { Transform(v, v); }
  // The same for floats, computed in double precision and rounded.
  void Transform(const float* in, float* out) const;
  void Transform(float* v) const { Transform(v, v); }

  // Jacobi eigen-decomposition of this symmetric matrix: on return the
  // diagonal holds the eigenvalues (in no particular order) and the columns
  // of V the matching unit eigenvectors. A matrix that is not symmetric
  // (relative to its size) is left as it is, and so is V.
  Matrix3d_old& Diagonalize(Matrix3d_old& V);

  // M = the orthogonalisation matrix of the cell (a along x, b in the xy
  // plane), row by row.
  static void SetC_to_XYZ(double (*M)[3], const float* cell);
  // M = the transpose of the inverse of the orthogonalisation matrix: its
  // columns are the reciprocal axes a*, b*, c* in Cartesian coordinates.
  static void SetR_to_XYZ(double (*M)[3], const float* cell);
  // The cell parameters whose orthogonalisation matrix M is.
  static void Matrix2Cell(const double (*M)[3], float* out);

  double m[9];

 private:
  double& At(int i, int j) { return m[3 * i + j]; }
  double At(int i, int j) const { return m[3 * i + j]; }
  // One Jacobi rotation in the plane (o, t) that zeroes element (o, t).
  void Rotate(int o, int t, Matrix3d_old& V);
};
