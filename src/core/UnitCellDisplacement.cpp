// Displacement parameters: U and beta, the equivalent isotropic value, and
// the anisotropic tensor of a site turned by an operator.
#include <cmath>

#include "core/UnitCell.h"
#include "core/XSite.h"

namespace {

const double kPi = 3.141592653589793;
const double kTwoPiSquared = 19.739208802178716;
const double kEightPiSquared = 78.95683520871486;

double Radians(double deg) { return (deg * kPi) / 180; }

// The symmetric matrix of six values 11, 22, 33, 12, 13, 23, and back.
void ToMatrix(const float* v, Matrix3D& M) {
  M(0, 0) = v[0];
  M(1, 1) = v[1];
  M(2, 2) = v[2];
  // Both triangles are filled because the conversions and sums below run over all nine elements.
  M(0, 1) = M(1, 0) = v[3];
  M(0, 2) = M(2, 0) = v[4];
  M(1, 2) = M(2, 1) = v[5];
}
// Reads the upper triangle only, so M has to be symmetric on entry.
void FromMatrix(const Matrix3D& M, float* v) {
  v[0] = static_cast<float>(M(0, 0));
  v[1] = static_cast<float>(M(1, 1));
  v[2] = static_cast<float>(M(2, 2));
  v[3] = static_cast<float>(M(0, 1));
  v[4] = static_cast<float>(M(0, 2));
  v[5] = static_cast<float>(M(1, 2));
}

}  // namespace

// Fills k in the order 11, 22, 33, 12, 13, 23 with 2 pi^2 times the products of the reciprocal
// lengths. A cubic cell of edge 10 has V = 1000 and reciprocal lengths 0.1, so all six are about
// 0.197. The cell must have a volume above zero, since V divides.
void UnitCell::get_U_Beta_trans_coefficients(double* k) const {
  const double a = latticeParam_[0], b = latticeParam_[1], c = latticeParam_[2];
  const double al = Radians(latticeParam_[3]), be = Radians(latticeParam_[4]), ga = Radians(latticeParam_[5]);
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
  const double V = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double as = b * c * std::sin(al) / V, bs = a * c * std::sin(be) / V, cs = a * b * std::sin(ga) / V;
  k[0] = kTwoPiSquared * as * as;
  k[1] = kTwoPiSquared * bs * bs;
  k[2] = kTwoPiSquared * cs * cs;
  k[3] = kTwoPiSquared * as * bs;
  k[4] = kTwoPiSquared * as * cs;
  k[5] = kTwoPiSquared * bs * cs;
}

// Works element by element in place: toU == 0 multiplies U into beta, any other value divides beta
// back into U.
void UnitCell::U_Beta_trans(int toU, const double* k, Matrix3D& M) {
  // Coefficient index of each element (i, j).
  static const int kIndex[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (toU == 0) {
        M(i, j) *= k[kIndex[i][j]];
      } else {
        M(i, j) /= k[kIndex[i][j]];
      }
    }
}

// Reads k only when isBeta is 1.
float UnitCell::get_Ueq_from_Uij(const float* u, const double* k, int isBeta, int asB) const {
  Matrix3D M;
  ToMatrix(u, M);
  if (isBeta == 1) U_Beta_trans(1, k, M);
  // a*_i: the lengths of the rows of the inverse; A_i: the cell vectors.
  double rs[3];
  for (int i = 0; i < 3; ++i)
    rs[i] = std::sqrt(orthoInv_(i, 0) * orthoInv_(i, 0) + orthoInv_(i, 1) * orthoInv_(i, 1) +
                      orthoInv_(i, 2) * orthoInv_(i, 2));
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Columns of ortho_ are the cell vectors. With right angles the off-diagonal dots vanish and
      // the sum is the trace: U of 0.01, 0.02, 0.03 gives 0.02, or about 1.58 as B.
      const double dot = ortho_(0, i) * ortho_(0, j) + ortho_(1, i) * ortho_(1, j) + ortho_(2, i) * ortho_(2, j);
      sum += M(i, j) * rs[i] * rs[j] * dot;
    }
  double ueq = sum / 3;
  if (asB == 1) ueq *= kEightPiSquared;
  return static_cast<float>(ueq);
}

// Computes R beta R^T, which holds for beta but not for U in general. With asBeta == 0 the site's
// values are therefore U, turned into beta with k1 and back with k2, the coefficients of the cells
// before and after R.
void UnitCell::Transform_anisotropic_B(XSite& site, const MatrixD& R, const double* k1, const double* k2,
                                       int asBeta) {
  Matrix3D M, RM;
  ToMatrix(site.beta_, M);
  if (asBeta == 0) U_Beta_trans(0, k1, M);
  const Matrix3D R3(R, 'N');
  RM.GeMM(R3, M, 'N', 'N', 1.0, 0.0);
  M.GeMM(RM, R3, 'N', 'T', 1.0, 0.0);
  if (asBeta == 0) U_Beta_trans(1, k2, M);
  FromMatrix(M, site.beta_);
}
