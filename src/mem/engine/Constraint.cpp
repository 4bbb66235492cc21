// The generalized F constraints of one order: value, derivatives with
// respect to the calculated structure factors, and the unweighted values of
// the final report.

#include "mem/engine/Constraint.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/AlignedArray.h"
#include "base/Assert.h"
#include "base/StructureFactor.h"

namespace {

// (n - 1)!! = 1 x 3 x 5 x ... x (n - 1) for even n; 1 when n / 2 is not positive.
double DoubleFactorial(int n) {
  double f = 1.0;
  for (int k = 3; k <= n - 1; k += 2) f *= k;
  return f;
}

// pow with the exponent as a double; the exponents 0 and 1 of the order-2
// constraint, the one evaluated in every cycle, give pow's exact results
// without calling it.
inline double Pow(double b, double e) {
  if (e == 1.0) return b;
  if (e == 0.0) return 1.0;
  return std::pow(b, e);
}

// Number of symmetry equivalents of a list entry.
inline double Equivalents(const StructureFactor* sf) {
  return static_cast<double>(sf->phase_.size() / sf->phaseWidth_);
}

}  // namespace

Constraint::Constraint() {}

Constraint::~Constraint() {
  FreeAligned(grad_re_);
  FreeAligned(grad_im_);
}

void Constraint::Create(int nlead, int nref1, int nref2, int ngroups, int order, int nvox) {
  KORVANE_ASSERT(nlead >= 0 && nref1 >= 0 && nref2 >= 0 && ngroups >= 0);
  nlead_ = nlead;
  nref1_ = nref1;
  nref2_ = nref2;
  ngroups_ = ngroups;
  order_ = order;
  nvox_ = nvox;
  FreeAligned(grad_re_);
  FreeAligned(grad_im_);
  grad_re_ = grad_im_ = nullptr;
  const long long n = static_cast<long long>(nref1) + nref2;
  grad_re_ = AlignedZeros<double>(n);
  grad_im_ = AlignedZeros<double>(n);
  grads_zero_ = true;
  dfact_ = order / 2 > 0 ? static_cast<int>(DoubleFactorial(order)) : 1;
}

double Constraint::Norm(int n) const {
  return static_cast<double>(static_cast<long long>(nref1_) + ngroups_) * DoubleFactorial(n);
}

void Constraint::ClearGradients() {
  if (grads_zero_) return;
  const long long n = static_cast<long long>(nref1_) + nref2_;
  for (long long i = 0; i < n; ++i) grad_re_[i] = grad_im_[i] = 0.0;
  grads_zero_ = true;
}

double Constraint::CalcDerivative(int /*cycle*/, ObjVector<StructureFactor>& refl, double* x, double* y,
                                  double* w, double* gcalc, std::vector<int>& sizes, std::vector<int>& gmult,
                                  double* W, double lambda, int mode) {
  fpart_ = 0.0;
  gpart_ = 0.0;
  if (lambda == 0.0) {
    ClearGradients();
    return 0.0;
  }
  grads_zero_ = false;

  const int n = order_;
  const double half = static_cast<double>(n / 2);
  const double D = static_cast<double>(static_cast<long long>(nref1_) + ngroups_) * dfact_;

  double F = 0.0;
  for (int i = 0; i < nref1_; ++i) {
    const double s = x[i] * x[i] + y[i] * y[i];
    F += lambda * W[i] * Pow(s, half) / D;
    const double g = -(lambda * W[i] * n * Pow(s, half - 1.0) * std::sqrt(w[i]) / D);
    grad_re_[i] = g * x[i];
    grad_im_[i] = g * y[i];
  }

  double G = 0.0;
  int j = nref1_;  // observation index of the group's first member
  for (int g = 0; g < ngroups_; ++g) {
    const int size = sizes[static_cast<std::size_t>(g)];
    const double gm = static_cast<double>(gmult[static_cast<std::size_t>(g)]);
    // The group's term is the mean of its members' terms, which share one
    // residual x: lambda mean(W) x^n / D. Every member's derivative carries
    // that mean weight, whatever weight factor the member has itself.
    double wsum = 0.0;
    for (int k = 0; k < size; ++k) wsum += W[j + k];
    const double wg = wsum / size;
    double sum = 0.0;
    for (int k = 0; k < size; ++k, ++j) {
      const StructureFactor* sf = refl[static_cast<std::size_t>(nlead_ + j)];
      const double m = Equivalents(sf);
      const double xj = x[j];
      sum += lambda * W[j] * Pow(xj * xj, half) / D;
      if (mode == 0) {
        const double t = lambda * wg * m * n * Pow(xj, static_cast<double>(n - 1)) * std::sqrt(w[j]) /
                         (D * gm * gcalc[g]);
        // A group whose calculated value is 0 has no defined derivative; its
        // members keep the values they had.
        if (std::isfinite(t)) {
          grad_re_[j] = -t * sf->fcalcA_;
          grad_im_[j] = -t * sf->fcalcB_;
        }
      } else {
        grad_re_[j] = -(lambda * wg * n * Pow(xj * xj, half - 1.0) * std::sqrt(w[j]) * m / (D * gm)) * xj;
      }
    }
    G += sum / size;
  }
  fpart_ = F;
  gpart_ = G;
  return F + G;
}

void Constraint::MergeDerivative(double* re, double* im) {
  if (grads_zero_) return;
  double* ore = re + nlead_;
  double* oim = im + nlead_;
  const long long n = static_cast<long long>(nref1_) + nref2_;
  for (long long i = 0; i < n; ++i) {
    ore[i] += grad_re_[i];
    oim[i] += grad_im_[i];
  }
}

void Constraint::Calc_CFn(double* out, int* orders, int count, double* x, double* y, std::vector<int>& sizes) {
  for (int k = 0; k < count; ++k) {
    const int n = orders[k];
    const double half = static_cast<double>(n / 2);
    double sum = 0.0;
    for (int i = 0; i < nref1_; ++i) sum += Pow(x[i] * x[i] + y[i] * y[i], half);
    int first = nref1_;
    for (int g = 0; g < ngroups_; ++g) {
      sum += Pow(x[first] * x[first], half);
      first += sizes[static_cast<std::size_t>(g)];
    }
    out[k] = sum / Norm(n);
  }
}
