#pragma once
// The augmented 4x4 form of a crystallographic symmetry operator on fractional
// coordinates: x' = R x + t, with R in m(0..2, 0..2), t in m(0..2, 3) and row 3
// (0, 0, 0, s), s being 1 or a magnetic operator's time-reversal sign.
// Column-major, element (i, j) = m[i + 4 j], held inside the object.

#include "base/MatrixD.h"

class Matrix4D : public MatrixD {
 public:
  // The 4x4 identity.
  static const double E[16];

  // The identity.
  Matrix4D();
  // From 16 column-major values.
  explicit Matrix4D(const double* v);
  // A copy points at its own values and starts with no holders.
  Matrix4D(const Matrix4D& o);
  Matrix4D& operator=(const Matrix4D& o);
  ~Matrix4D() override {}

  Matrix4D* Clone(unsigned flags = 0) const override;

  using MatrixD::Initialize;
  // Resets to the identity.
  void Initialize();
  // From 16 column-major values.
  void Initialize(const double* v);
  // The identity with the row-major 3x3 array R as rotation: no translation, s = 1.
  void Initialize(const double (*R)[3]);

  // 2 when some element of the first three columns differs from v's by 1e-6 or
  // more (or is NaN); otherwise 1 when the fourth column does; otherwise 0.
  int Compare(const double* v) const;

  // this = O this (O may be this matrix's own values).
  void Mult(const double* O);
  // this = this O.
  void MultR(const double* O);
  // this = diag(a, b, c, 1) this.
  void Scale(double a, double b, double c);
  // this = T this, T the identity with the fourth column (a, b, c, 1).
  void Translate(double a, double b, double c);
  // this = Q this, Q the rotation by theta radians about the axis (x, y, z)
  // taken as given (not normalised).
  void Rotate(double theta, double x, double y, double z);
  void RotateX(double theta);
  void RotateY(double theta);
  void RotateZ(double theta);

  // The rotation that turns the direction M1 p (M1^T p when flag != 0) onto z
  // and M2^T q (M2 q) onto +y; the identity when no such rotation follows.
  void SetOrientationMatrix(const double* p, const double* q, const MatrixD& M1, const MatrixD& M2, int flag);

  // out = R in + t in double precision, rounded to single; row 3 ignored.
  void Transform(const float* in, float* out) const;
  void Transform(float* v) const;

  double m[16];

 private:
  void Attach();
  // this = A B for 16-value column-major arrays, formed aside first.
  void Product(const double* A, const double* B);
};
