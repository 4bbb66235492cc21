/*
 * Handles the term c * sum |x_i| over [start, end), which has no derivative at zero. A
 * pseudo-gradient replaces the gradient, the direction is cut where it does not descend along it,
 * and trial points are held in the orthant chosen at xp. The vector functions share the blocks
 * among the threads of the caller's region, except owlqn_step_dot, which opens its own.
 */
#include "ls/owlqn.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

// With offset 100 and length 50, the range 120 to 130 becomes 20 to 30. Bounding hi below by lo
// gives a block outside the range lo == hi, so its loop does nothing.
BlockRange owlqn_block_range(const VectorXDMP& v, int i, int start, int end) {
  const long long offset = v.Offset(i);
  const long long len = v.Block(i).Dim();
  const long long lo = std::clamp<long long>(start - offset, 0, len);
  const long long hi = std::clamp<long long>(end - offset, lo, len);
  return BlockRange{static_cast<int>(lo), static_cast<int>(hi)};
}

void owlqn_x1norm(double* out, const VectorXDMP& x, int start, int end) {
  x.BlockSum(
      [&](int i) {
        const BlockRange r = owlqn_block_range(x, i, start, end);
        const double* v = x.Block(i).Data();
        double sum = 0.0;
        for (int k = r.lo; k < r.hi; ++k) sum += std::fabs(v[k]);
        return sum;
      },
      [out](double s) { *out = s; });
}

namespace {

double PseudoGradientAt(double x, double g, double c) {
  if (x < 0.0) return g - c;
  if (x > 0.0) return g + c;
  if (g < -c) return g + c;  // moving right descends
  if (g > c) return g - c;   // moving left descends
  // With c = 1 and g = 0.5 neither direction descends, so the variable rests at zero.
  return 0.0;
}

}  // namespace

void owlqn_pseudo_gradient(VectorXDMP& pg, const VectorXDMP& x, const VectorXDMP& g, double c,
                           int start, int end) {
  const int t = omp_get_thread_num(), T = omp_get_num_threads();
  for (int i = t; i < pg.NumBlocks(); i += T) {
    double* p = pg.Block(i).Data();
    const double* xv = x.Block(i).Data();
    const double* gv = g.Block(i).Data();
    const int len = pg.Block(i).Dim();
    BlockRange r = owlqn_block_range(pg, i, start, end);
    for (int k = 0; k < r.lo; ++k) p[k] = gv[k];
    for (int k = r.lo; k < r.hi; ++k) p[k] = PseudoGradientAt(xv[k], gv[k], c);
    for (int k = r.hi; k < len; ++k) p[k] = gv[k];
  }
}

void owlqn_constrain_direction(VectorXDMP& d, const VectorXDMP& pg, int start, int end) {
  const int nb = d.NumBlocks();
#pragma omp for schedule(static)
  for (int i = 0; i < nb; ++i) {
    double* dv = d.Block(i).Data();
    const double* p = pg.Block(i).Data();
    BlockRange r = owlqn_block_range(d, i, start, end);
    for (int k = r.lo; k < r.hi; ++k)
      if (dv[k] * p[k] >= 0.0) dv[k] = 0.0;
  }
}

void owlqn_orthant(VectorXDMP& wa, const VectorXDMP& xp, const VectorXDMP& gp) {
  const int nb = wa.NumBlocks();
#pragma omp for schedule(static)
  for (int i = 0; i < nb; ++i) {
    double* w = wa.Block(i).Data();
    const double* xv = xp.Block(i).Data();
    const double* gv = gp.Block(i).Data();
    const int len = wa.Block(i).Dim();
    // A variable at zero may only move against gp; where gp is zero too, w is zero and the
    // projection holds it there.
    for (int k = 0; k < len; ++k) w[k] = (xv[k] == 0.0) ? -gv[k] : xv[k];
  }
}

void owlqn_project(VectorXDMP& x, const VectorXDMP& wa, int start, int end) {
  // The same stride as the other vector steps: the thread that has just written a block of x in
  // this region also projects it, so no barrier is needed between.
  const int t = omp_get_thread_num(), T = omp_get_num_threads();
  for (int i = t; i < x.NumBlocks(); i += T) {
    double* xv = x.Block(i).Data();
    const double* w = wa.Block(i).Data();
    BlockRange r = owlqn_block_range(x, i, start, end);
    for (int k = r.lo; k < r.hi; ++k)
      if (xv[k] * w[k] <= 0.0) xv[k] = 0.0;
  }
}

// Projection can stop single components at zero, so the decrease is measured on the move really
// made, not on stp*s.
double owlqn_step_dot(const VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& gp) {
  double sum = 0.0;
#pragma omp parallel
  x.BlockSum(
      [&](int i) {
        const double* xv = x.Block(i).Data();
        const double* pv = xp.Block(i).Data();
        const double* gv = gp.Block(i).Data();
        const int len = x.Block(i).Dim();
        double s = 0.0;
        for (int k = 0; k < len; ++k) s += (xv[k] - pv[k]) * gv[k];
        return s;
      },
      [&sum](double s) { sum = s; });
  return sum;
}
