// Checks applied by the data-set readers.

#include "mem/input/DataSetCheck.h"

#include <cmath>


const char* CellProblem(const float* p) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(p[i])) return "a cell parameter is not a finite number";
  }
  if (p[0] <= 0.0f || p[1] <= 0.0f || p[2] <= 0.0f) return "the cell lengths a, b, c must be positive";
  for (int i = 3; i < 6; ++i) {
    if (p[i] <= 0.0f || p[i] >= 180.0f) return "the cell angles must lie between 0 and 180 degrees";
  }
  // The angles must leave the three axes a positive volume: the metric
  // determinant 1 - cos^2 alpha - cos^2 beta - cos^2 gamma
  // + 2 cos alpha cos beta cos gamma.
  const double pi = 3.141592653589793;
  const double ca = std::cos(p[3] * pi / 180.0);
  const double cb = std::cos(p[4] * pi / 180.0);
  const double cg = std::cos(p[5] * pi / 180.0);
  const double det = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (!(det > 1e-12)) return "the cell angles describe no cell (each angle must be smaller than the sum of the other two, and their sum below 360 degrees)";
  return nullptr;
}

bool IndexInRange(double x) { return std::isfinite(x) && std::fabs(x) <= kMaxIndex; }
