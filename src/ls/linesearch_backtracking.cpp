// Backtracking line searches: shrink the step by 0.5 (or grow it by 2.1 where
// the Wolfe curvature test asks for a longer step) until the trial passes.

#include <cmath>

#include "ls/linesearch.h"
#include "ls/linesearch_trials.h"
#include "ls/owlqn.h"

namespace {

const double kShrink = 0.5;
const double kGrow = 2.1;

// A step that is not positive and finite would evaluate a meaningless point
// (an infinite first step comes from a zero direction).
bool UsableStep(double stp) { return stp > 0.0 && std::isfinite(stp); }

// The limit tests that follow a rejected trial, on the step just tried.
int LimitStatus(double stp, int count, const lbfgs_parameter_t* param) {
  if (stp < param->min_step) return LBFGSERR_MINIMUMSTEP;
  if (stp > param->max_step) return LBFGSERR_MAXIMUMSTEP;
  if (count >= param->max_linesearch) return LBFGSERR_MAXIMUMLINESEARCH;
  return 0;
}

// The factor for the next trial of the plain search, or 0 to accept.
double NextFactor(double f, double finit, double stp, double dginit, const VectorXDMP& g,
                  const VectorXDMP& s, const lbfgs_parameter_t* param) {
  // A value that is not finite never counts as a decrease.
  if (!std::isfinite(f) || f > finit + stp * param->ftol * dginit) return kShrink;
  if (param->linesearch == LBFGS_LINESEARCH_BACKTRACKING_ARMIJO) return 0.0;
  const double dg = DirectionalDerivative(g, s);
  // A gradient that is not a number cannot pass a curvature test.
  if (std::isnan(dg)) return kShrink;
  if (dg < param->wolfe * dginit) return kGrow;
  if (param->linesearch == LBFGS_LINESEARCH_BACKTRACKING_WOLFE) return 0.0;
  if (dg > -param->wolfe * dginit) return kShrink;
  return 0.0;  // strong Wolfe holds
}

}  // namespace

int line_search_backtracking(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                             double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                             callback_data_t* cd, const lbfgs_parameter_t* param) {
  if (!UsableStep(*stp)) return LBFGSERR_INVALIDPARAMETERS;
  const double dginit = DirectionalDerivative(g, s);
  // Written so that a NaN derivative fails too.
  if (!(dginit <= 0.0)) return LBFGSERR_INCREASEGRADIENT;

  const double finit = *f;
  int count = 0;
  for (;;) {
    MoveTo(x, xp, s, *stp);
    *f = cd->evaluate(cd->instance, x, g, cd->n, *stp);
    ++count;
    const double factor = NextFactor(*f, finit, *stp, dginit, g, s, param);
    if (factor == 0.0) return count;
    const int status = LimitStatus(*stp, count, param);
    if (status != 0) return status;
    *stp *= factor;
  }
}

int line_search_backtracking_owlqn(int n, VectorXDMP& x, double* f, VectorXDMP& g,
                                   const VectorXDMP& s, double* stp, const VectorXDMP& xp,
                                   const VectorXDMP& gp, VectorXDMP& wa, callback_data_t* cd,
                                   const lbfgs_parameter_t* param) {
  if (!UsableStep(*stp)) return LBFGSERR_INVALIDPARAMETERS;
  const double c = param->orthantwise_c;
  const int start = param->orthantwise_start;
  const int end = param->orthantwise_end < 0 ? static_cast<int>(x.Size()) : param->orthantwise_end;

  const double finit = *f;
  int count = 0;
#pragma omp parallel
  owlqn_orthant(wa, xp, gp);

  for (;;) {
    ++count;
#pragma omp parallel
    {
      x.InitAdd(xp, s, *stp);
      owlqn_project(x, wa, start, end);
    }
    *f = cd->evaluate(cd->instance, x, g, cd->n, *stp);

    double l1 = 0.0;
    owlqn_x1norm(&l1, x, start, end);  // outside a region: all blocks here
    *f += c * l1;

    const double dgtest = owlqn_step_dot(x, xp, gp);
    // Any value that is not finite is refused, as in the plain search.
    if (std::isfinite(*f) && *f <= finit + param->ftol * dgtest) return count;
    const int status = LimitStatus(*stp, count, param);
    if (status != 0) return status;
    *stp *= kShrink;
  }
}
