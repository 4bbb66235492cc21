// The suggested grid divisions: multiples of what the space group needs,
// scaled to a wanted spacing.
#include <climits>
#include <cmath>
#include <vector>

#include "base/VectorD.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {

// No crystallographic translation needs more divisions than this; a larger
// divisor means the operators hold values that are no fractions of the cell.
const double kMaxDivisor = 1 << 20;

double Frac(double x) { return x - std::trunc(x); }

// Scales the divisors n so that the translation t falls on a grid point, by
// the rules that the suggestion has always followed: a translation is first
// replaced by the remainder of 1 divided by it, and then each axis gains the
// factor that makes t n a whole number.
bool AddTranslation(double* t, double* n) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(Frac(t[k])) > 1e-4) {
      const double f = Frac(1.0 / t[k]);
      if (std::fabs(f) > 1e-4) t[k] *= f;
    }
  }
  double v[3] = {t[0] * n[0], t[1] * n[1], t[2] * n[2]};
  VectorD::Fractionalize(v, 3);
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(v[k]) > 1e-4)) continue;
    double r = 1.0 / v[k];
    const double f = Frac(r);
    if (std::fabs(f) > 1e-4) {
      v[k] *= f;
      r = 1.0 / v[k];
    }
    n[k] *= std::floor(r + 0.5);
    if (!(n[k] <= kMaxDivisor)) return false;
  }
  return true;
}

// The smallest q with x q within 1e-4 of a whole number (x reduced into
// [0, 1)), or 0 when none up to the largest divisor the grid allows.
double SmallestDenominator(double x) {
  for (double q = 1; q <= 1024; ++q) {
    const double p = x * q;
    if (std::fabs(p - std::floor(p + 0.5)) < 1e-4 * q) return q;
  }
  return 0;
}

double Gcd(double a, double b) {
  while (b > 0.5) {
    const double r = std::fmod(a, b);
    a = b;
    b = r;
  }
  return a;
}

// The rules above do not catch every translation: 3/8 is turned into 1/4
// and then asks for 4 divisions only. Such a translation makes the divisor
// a multiple of its own denominator, so that the grid maps onto itself.
bool CompleteDivisors(const double* t, double* n) {
  for (int k = 0; k < 3; ++k) {
    double x = t[k];
    VectorD::Fractionalize(&x, 1);
    if (std::fabs(x * n[k] - std::floor(x * n[k] + 0.5)) < 1e-4) continue;
    const double q = SmallestDenominator(x);
    if (q == 0) return false;
    n[k] = n[k] / Gcd(n[k], q) * q;
    if (!(n[k] <= kMaxDivisor)) return false;
  }
  return true;
}

// An operator whose rotation mixes axes i and j (a fourfold axis, the
// threefold axis of a hexagonal cell) maps grid steps along j onto steps
// along i: the grid maps onto itself only when both axes have the same
// divisions. A Wyckoff position such as 0,1/4,1/8 asks for 4 along b
// alone; its images ask the same along a.
bool EqualiseMixedAxes(const ObjVector<MatrixD>& ops, double* n) {
  for (int round = 0; round < 3; ++round) {
    bool changed = false;
    for (std::size_t o = 0; o < ops.size(); ++o) {
      const MatrixD& R = *ops[o];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          if (i == j || !(std::fabs(R(i, j)) > 1e-6) || n[i] == n[j]) continue;
          const double l = n[i] / Gcd(n[i], n[j]) * n[j];
          if (!(l <= kMaxDivisor)) return false;
          n[i] = n[j] = l;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  return true;
}

// Whether m has no prime factor above `largest` (m > 0).
bool IsSmooth(long long m, int largest) {
  for (int p = 2; p <= largest && m > 1; ++p)
    while (m % p == 0) m /= p;
  return m == 1;
}

// The smallest multiplier at least m (m >= 1) with no prime factor above
// `largest`; the next power of 2 is one, so the search ends below 2 m.
long long NextSmoothMultiplier(long long m, int largest) {
  while (!IsSmooth(m, largest)) ++m;
  return m;
}

}  // namespace

bool UnitCell::SymmetryDivisors(int* divisors) const {
  double n[3] = {2, 2, 2};
  // The Wyckoff positions of the cell's setting; without them (a table
  // without "wyckoff.dat", a cell whose number names no setting) the general
  // position x,y,z alone, so that at least the translations of the operators
  // fall on grid points.
  const _SpaceGroup* setting = TabulatedSetting(spgNumber_, spgSetting_);
  const Matrix4D general;
  std::vector<const MatrixD*> positions;
  if (setting != nullptr && !setting->wyckoff_.empty()) {
    for (std::size_t w = 0; w < setting->wyckoff_.size(); ++w) positions.push_back(&setting->wyckoff_[w]->position_);
  } else {
    positions.push_back(&general);
  }

  Matrix4D TO, X;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t w = 0; w < positions.size(); ++w) {
      for (std::size_t o = 0; o < symOp_.size(); ++o) {
        TO.GeMM(transform_, *symOp_[o], 'N', 'N', 1.0, 0.0);
        X.GeMM(*positions[w], TO, 'N', 'N', 1.0, 0.0);
        double t[3] = {X(0, 3), X(1, 3), X(2, 3)};
        VectorD::Fractionalize(t, 3);
        // First the established rules, then whatever they left off the grid.
        const bool ok = pass == 0 ? AddTranslation(t, n) : CompleteDivisors(t, n);
        if (!ok) return false;
      }
    }
  }
  if (!EqualiseMixedAxes(symOp_, n)) return false;
  for (int k = 0; k < 3; ++k) divisors[k] = static_cast<int>(n[k]);
  return true;
}

bool UnitCell::CalcGridNo(int* N, float res) const {
  if (!(res > 0.0f)) return false;  // no grid for a spacing that is not positive
  int n[3];
  if (!SymmetryDivisors(n)) return false;
  int out[3];
  for (int k = 0; k < 3; ++k) {
    const float L = latticeParam_[k];
    const float nk = static_cast<float>(n[k]);
    const double m = std::floor(static_cast<double>(L / nk / res) + 0.5);
    double multiplier = m > 1 ? m : 1;
    if (!(n[k] * multiplier <= INT_MAX)) return false;
    int Nk = n[k] * static_cast<int>(multiplier);
    // A grid finer than twice the wanted density falls back towards twice
    // L / res, but only to a multiple of the divisor (never below it), so
    // that the grid still maps onto itself.
    const double twice = std::floor(static_cast<double>(2.0f * L / res) + 0.5);
    const double g = std::floor(static_cast<double>(L / res) + 0.5);
    if (twice < Nk && g > 0) {
      const int fallback = static_cast<int>(2 * g) / n[k] * n[k];
      Nk = fallback > n[k] ? fallback : n[k];
    }
    // A division with a large prime factor makes every Fourier transform of
    // the run slow, and the run would warn about a grid the user did not
    // choose: take the next multiple of the divisor that is fast. Divisors
    // of crystallographic translations are themselves fast; one that is not
    // has no fast multiple and is left as it is.
    if (IsSmooth(n[k], kFastGridPrime) && Nk % n[k] == 0) {
      const long long fast = n[k] * NextSmoothMultiplier(Nk / n[k], kFastGridPrime);
      if (fast > INT_MAX) return false;
      Nk = static_cast<int>(fast);
    }
    out[k] = Nk;
  }
  for (int k = 0; k < 3; ++k) N[k] = out[k];
  return true;
}
