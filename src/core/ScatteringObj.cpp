// Scatterers: the copy of their scalars, the displacement factor and phase
// of one reflection equivalent, and the transformation of their coordinates.
#include "core/ScatteringObj.h"

#include "base/Cblas.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Evaluates one scatterer's displacement factor and phase for a reflection hkl, and carries its
// coordinates and their standard deviations through a change of axes. Coordinates are stored in
// single precision, while the transformation works in double.
const double kTwoPi = 6.283185307179586;
}

// esd_ takes the caller's pointer; the values behind o.esd_ are not copied here.
ScatteringObj::ScatteringObj(const ScatteringObj& o, float* coords, float* esd)
    : VectorF(coords, o.dim_), Refinable(o), occupancy_(o.occupancy_), B_(o.B_), esd_(esd) {
  std::memcpy(beta_, o.beta_, sizeof beta_);
  std::memcpy(flags_, o.flags_, sizeof flags_);
}

// Without the anisotropic flag the caller's t0 is returned unchanged. For hkl = (1, 0, 2) the
// exponent is -(beta_[0] + 4 beta_[2] + 4 beta_[4]).
double ScatteringObj::DisplacementFactor(const int* hkl, double t0) const {
  if (!(flags_[0] & kAnisotropic)) return t0;
  const int h = hkl[0], k = hkl[1], l = hkl[2];
  const float q = static_cast<float>(h * h) * beta_[0] + static_cast<float>(k * k) * beta_[1] +
                  static_cast<float>(l * l) * beta_[2] + static_cast<float>(2 * h * k) * beta_[3] +
                  static_cast<float>(2 * h * l) * beta_[4] + static_cast<float>(2 * k * l) * beta_[5];
  return std::exp(-static_cast<double>(q));
}

// p is a shift in cycles: h x = 0.25 with p = 0.5 gives 0.75 of a turn. Three coordinates are read
// whatever dim_ is.
double ScatteringObj::Phase(const int* hkl, double p) const {
  const float hx = static_cast<float>(hkl[0]) * data_[0] + static_cast<float>(hkl[1]) * data_[1] +
                   static_cast<float>(hkl[2]) * data_[2];
  return kTwoPi * (static_cast<double>(hx) + p);
}

void ScatteringObj::TransformCoord(const MatrixD& M, const MatrixD& T, bool reduce) {
  const int m = dim_;
  const int k = M.Dim(1);
  KORVANE_ASSERT(k - 1 == m && M.Dim(0) >= m && T.Dim(0) == m && T.Dim(1) == m);
  std::vector<double> v(data_, data_ + m), u(m);
  // u starts as the translation column; the product below adds to it because its last factor is 1.
  for (int i = 0; i < m; ++i) u[i] = M(i, k - 1);
  // u = R v + t, R the leading block of M.
  if (m > 0) cblas_dgemv(CblasColMajor, CblasNoTrans, m, m, 1.0, M.Data(), M.Ld(), v.data(), 1, 1.0, u.data(), 1);
  if (reduce) VectorD::Fractionalize(u.data(), m);
  for (int i = 0; i < m; ++i) data_[i] = static_cast<float>(u[i]);

  // Variances propagate as T D T^T. Only the diagonal is kept, so correlations are dropped: a row
  // (1, -1, 0) of T with deviations 0.003 and 0.004 gives 0.005.
  MatrixDD D(m, m), DTt(m, m);
  for (int i = 0; i < m; ++i) D(i, i) = esd_[i] * esd_[i];
  DTt.GeMM(D, T, 'N', 'T', 1.0, 0.0);
  D.GeMM(T, DTt, 'N', 'N', 1.0, 0.0);
  for (int i = 0; i < m; ++i) esd_[i] = static_cast<float>(std::sqrt(D(i, i)));
}
