#pragma once
// The 3x3 cell matrix: the orthogonalisation matrix that turns fractional
// coordinates into Cartesian ones (angstrom), or its inverse. Column-major,
// held inside the object. Cell parameters travel as six floats a, b, c
// (angstrom), alpha, beta, gamma (degrees).

#include "base/MatrixD.h"

class Matrix3D : public MatrixD {
 public:
  // The identity.
  Matrix3D();
  // A copy points at its own values and starts with no holders.
  Matrix3D(const Matrix3D& o);
  // From another matrix with mode 'N' (copy), 'T' (transpose) or 'I'
  // (inverse); a larger source gives its upper-left 3x3, a smaller one leaves
  // the rest zero. info receives the inversion's INFO for 'I'.
  Matrix3D(const MatrixD& o, char mode, int* info = nullptr);
  // From nine column-major values with a mode as above.
  Matrix3D(const double* v, char mode, int* info = nullptr);
  Matrix3D& operator=(const Matrix3D& o);
  ~Matrix3D() override {}

  Matrix3D* Clone(unsigned flags = 0) const override;

  // this = P this, P a row-major 3x3 array.
  void Mult(const double (*P)[3]);
  // this = this P.
  void MultR(const double (*P)[3]);

  // The orthogonalisation matrix of the cell: a along x, b in the xy plane,
  // c completing a right-handed set. Returns false when the parameters
  // describe no cell (non-positive lengths, angles that close no cell); the
  // elements are then as the formulas give them, possibly not finite.
  bool SetC2Ortho(const float* p);
  // The cell parameters whose orthogonalisation matrix this is.
  void Matrix2Cell(float* out) const;

  double m[9];

 private:
  void Attach();
};
