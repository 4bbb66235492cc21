// Symmetry operators of the data sets.

#include "mem/input/OperatorText.h"

#include <cmath>

#include "base/VectorD.h"

// Parses the text into m first and checks it afterwards, so m may already be overwritten when the
// result is false.
bool ReadSymmetryOperator(char* text, const char* const* names, Matrix4D& m) {
  if (!m.SetFromString(text, names, 3, false)) return false;
  double r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = m(i, j);
      // The negated comparison also refuses NaN, which compares false with everything.
      if (!(std::fabs(r[i][j] - std::round(r[i][j])) < 1e-6)) return false;
    }
    if (!std::isfinite(m(i, 3))) return false;
  }
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // Repeated rows such as x1, x1, x3 give determinant 0 and are refused here.
  if (std::fabs(std::fabs(det) - 1.0) > 1e-6) return false;
  VectorD::Fractionalize(&m(0, 3), 3);
  return true;
}
