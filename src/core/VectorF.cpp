// Single-precision comparisons, fractional reduction and distance.
#include "core/VectorF.h"

#include <cmath>

namespace {

// The single-precision difference, compared in double.
bool Near(float a, float b) { return std::fabs(static_cast<double>(a - b)) < VectorF::tol; }

}  // namespace

VectorF* VectorF::Clone(unsigned) const { return new VectorF(data_, dim_); }

bool VectorF::IsEqualTo(const VectorF& other) const {
  if (dim_ != other.dim_) return false;
  return IsEqual(data_, other.data_, dim_);
}

bool VectorF::IsEqual(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (!Near(a[i], b[i])) return false;
  }
  return true;
}

void VectorF::Fractionalize(float* v, int n) {
  for (int i = 0; i < n; ++i) {
    const float y = v[i] - std::floor(v[i]);
    // A value just below an integer gives y close to 1: it is the integer.
    v[i] = (Near(y, 0.0f) || Near(y, 1.0f)) ? 0.0f : y;
  }
}

float Distance(const float* a, const float* b, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = a[i] - b[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}
