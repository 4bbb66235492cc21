// Cell parameters and their uncertainties under a change of axes, through
// the metric tensor G' = P^T G P and the variances of its elements.
#include <algorithm>
#include <cmath>

#include "core/UnitCell.h"

namespace {

const double kPi = 3.141592653589793;

double Radians(double deg) { return (deg * kPi) / 180; }
double Degrees(double rad) { return (rad * 180) / kPi; }

// Variance of x y cos(angle) from the uncertainties of the two lengths and
// of the angle (radians), as the inverse of AngleUncertainty.
double ProductVariance(double x, double y, double sx, double sy, double angle, double sa) {
  const double c = std::cos(angle);
  return x * x * y * y * (sa * sa - c * c * (sy * sy / (y * y) + sa * sa + sx * sx / (x * x)));
}

// The uncertainty of an angle (degrees) from the variance of x y cos(angle).
double AngleUncertainty(double variance, double x, double y, double sx, double sy, double c) {
  const float q = static_cast<float>((variance / (x * x * y * y) + c * c * (sy * sy / (y * y) + sx * sx / (x * x))) /
                                     (1 - c * c));
  return q > 0 ? Degrees(std::sqrt(static_cast<double>(q))) : 0.0;
}

// acos of a cosine that rounding may have pushed just outside [-1, 1].
double ClampedAcos(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }

double Root(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

}  // namespace

void UnitCell::transformLattice(float* cell, float* su, const Matrix3D& P) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double al = Radians(cell[3]), be = Radians(cell[4]), ga = Radians(cell[5]);
  const double sa = su[0], sb = su[1], sc = su[2];
  const double sal = Radians(su[3]), sbe = Radians(su[4]), sga = Radians(su[5]);

  Matrix3D G;
  G(0, 0) = a * a;
  G(1, 1) = b * b;
  G(2, 2) = c * c;
  G(0, 1) = G(1, 0) = a * b * std::cos(ga);
  G(0, 2) = G(2, 0) = a * c * std::cos(be);
  G(1, 2) = G(2, 1) = b * c * std::cos(al);
  // Variances of the elements of G, indexed by their column-major position.
  MatrixDD V(9, 9);
  V(0, 0) = 4 * a * a * sa * sa;
  V(4, 4) = 4 * b * b * sb * sb;
  V(8, 8) = 4 * c * c * sc * sc;
  V(1, 1) = V(3, 3) = ProductVariance(a, b, sa, sb, ga, sga);
  V(2, 2) = V(6, 6) = ProductVariance(a, c, sa, sc, be, sbe);
  V(5, 5) = V(7, 7) = ProductVariance(b, c, sb, sc, al, sal);

  Matrix3D PtG, G2;
  PtG.GeMM(P, G, 'T', 'N', 1.0, 0.0);
  G2.GeMM(PtG, P, 'N', 'N', 1.0, 0.0);
  MatrixDD K, KtV(9, 9), V2(9, 9);
  K.KroneckerProduct(P, P);
  KtV.GeMM(K, V, 'T', 'N', 1.0, 0.0);
  V2.GeMM(KtV, K, 'N', 'N', 1.0, 0.0);

  const float a2 = static_cast<float>(std::sqrt(G2(0, 0)));
  const float b2 = static_cast<float>(std::sqrt(G2(1, 1)));
  const float c2 = static_cast<float>(std::sqrt(G2(2, 2)));
  const double cal = G2(1, 2) / (static_cast<double>(b2) * c2);
  const double cbe = G2(0, 2) / (static_cast<double>(a2) * c2);
  const double cga = G2(0, 1) / (static_cast<double>(a2) * b2);
  const double sa2 = Root(V2(0, 0)) / (2.0 * a2);
  const double sb2 = Root(V2(4, 4)) / (2.0 * b2);
  const double sc2 = Root(V2(8, 8)) / (2.0 * c2);

  cell[0] = a2;
  cell[1] = b2;
  cell[2] = c2;
  cell[3] = static_cast<float>(Degrees(ClampedAcos(cal)));
  cell[4] = static_cast<float>(Degrees(ClampedAcos(cbe)));
  cell[5] = static_cast<float>(Degrees(ClampedAcos(cga)));
  su[0] = static_cast<float>(sa2);
  su[1] = static_cast<float>(sb2);
  su[2] = static_cast<float>(sc2);
  su[3] = static_cast<float>(AngleUncertainty(V2(5, 5), b2, c2, sb2, sc2, cal));
  su[4] = static_cast<float>(AngleUncertainty(V2(2, 2), a2, c2, sa2, sc2, cbe));
  su[5] = static_cast<float>(AngleUncertainty(V2(1, 1), a2, b2, sa2, sb2, cga));
}

void UnitCell::transformLattice(float* cell, float* su, const Matrix4D& P) {
  transformLattice(cell, su, Matrix3D(P, 'N'));
}
