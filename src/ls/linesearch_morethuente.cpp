// The line search of More and Thuente: safeguarded cubic and quadratic
// interpolation on an interval of uncertainty, which ends at a step that
// satisfies the sufficient-decrease test and the strong curvature test
// |g.s| <= gtol (-g.s at xp). In its first stage it works on the modified
// function f(t) - t ftol dginit, so that the step it finds does not stall
// before the sufficient-decrease region.

#include <algorithm>
#include <cmath>

#include "ls/linesearch.h"
#include "ls/linesearch_trials.h"
#include "ls/trial_interval.h"

namespace {

const double kExtrapolate = 4.0;   // largest growth of an unbracketed step
const double kShrinkWidth = 0.66;  // a bracket that narrows less is bisected

// The interval and the state the iterations pass on.
struct Interval {
  double stx, fx, dgx;  // the best step so far
  double sty, fy, dgy;  // the other end
  bool brackt = false;
  bool stage1 = true;
  double width = 0.0, prev_width = 0.0;
  int uinfo = 0;

  double Min() const { return brackt ? std::min(stx, sty) : stx; }
  double Max(double stp) const { return brackt ? std::max(stx, sty) : stp + kExtrapolate * (stp - stx); }
};

// The test after a trial: a negative code, 1 when the trial is accepted, or
// 0 to go on.
int Verdict(const Interval& I, double stp, double f, double dg, double ftest1, double dgtest, double dginit,
            double stmin, double stmax, int count, const lbfgs_parameter_t* param) {
  if (I.brackt && (stp <= stmin || stmax <= stp || I.uinfo != 0)) return LBFGSERR_ROUNDING_ERROR;
  if (stp == param->max_step && f <= ftest1 && dg <= dgtest) return LBFGSERR_MAXIMUMSTEP;
  if (stp == param->min_step && (ftest1 < f || dgtest <= dg)) return LBFGSERR_MINIMUMSTEP;
  if (I.brackt && stmax - stmin <= param->xtol * stmax) return LBFGSERR_WIDTHTOOSMALL;
  if (param->max_linesearch <= count) return LBFGSERR_MAXIMUMLINESEARCH;
  if (f <= ftest1 && std::fabs(dg) <= param->gtol * (-dginit)) return 1;
  return 0;
}

// The interval update, on the modified function while stage 1 finds no
// decrease below the sufficient-decrease line.
void Update(Interval& I, double* stp, double f, double dg, double ftest1, double dgtest, double stmin,
            double stmax) {
  if (I.stage1 && ftest1 < f && f <= I.fx) {
    double fm = f - *stp * dgtest;
    double fxm = I.fx - I.stx * dgtest, fym = I.fy - I.sty * dgtest;
    double dgm = dg - dgtest;
    double dgxm = I.dgx - dgtest, dgym = I.dgy - dgtest;
    I.uinfo = update_trial_interval(&I.stx, &fxm, &dgxm, &I.sty, &fym, &dgym, stp, fm, dgm, stmin, stmax,
                                    &I.brackt);
    I.fx = fxm + I.stx * dgtest;
    I.fy = fym + I.sty * dgtest;
    I.dgx = dgxm + dgtest;
    I.dgy = dgym + dgtest;
  } else {
    I.uinfo = update_trial_interval(&I.stx, &I.fx, &I.dgx, &I.sty, &I.fy, &I.dgy, stp, f, dg, stmin, stmax,
                                    &I.brackt);
  }
}

}  // namespace

int line_search_morethuente(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                            double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                            callback_data_t* cd, const lbfgs_parameter_t* param) {
  // Written so that a NaN step or derivative fails too.
  if (!(*stp > 0.0)) return LBFGSERR_INVALIDPARAMETERS;
  const double dginit = DirectionalDerivative(g, s);
  if (!(dginit <= 0.0)) return LBFGSERR_INCREASEGRADIENT;

  const double finit = *f;
  const double dgtest = param->ftol * dginit;
  Interval I{0.0, finit, dginit, 0.0, finit, dginit};
  I.width = param->max_step - param->min_step;
  I.prev_width = 2.0 * I.width;
  LineSearchTrials trials(x, f, g, s, xp, cd);

  for (;;) {
    const double stmin = I.Min(), stmax = I.Max(*stp);
    *stp = std::min(std::max(*stp, param->min_step), param->max_step);
    // No further progress is possible: the last trial is the best step.
    if (I.brackt && (*stp <= stmin || stmax <= *stp || param->max_linesearch <= trials.Count() + 1 ||
                     I.uinfo != 0 || stmax - stmin <= param->xtol * stmax))
      *stp = I.stx;

    trials.Evaluate(*stp);
    const double dg = trials.Slope();
    const double ftest1 = finit + *stp * dgtest;
    const int verdict = Verdict(I, *stp, *f, dg, ftest1, dgtest, dginit, stmin, stmax, trials.Count(), param);
    // A failure leaves x, g and *f at the last trial, as every search does:
    // lbfgs goes back to the start of the iteration after any failure, and one
    // more evaluation here could exceed max_linesearch.
    if (verdict != 0) return verdict > 0 ? trials.Count() : verdict;

    if (I.stage1 && *f <= ftest1 && std::min(param->ftol, param->gtol) * dginit <= dg) I.stage1 = false;
    Update(I, stp, *f, dg, ftest1, dgtest, stmin, stmax);

    // A bracket that does not shrink fast enough is bisected.
    if (I.brackt) {
      if (kShrinkWidth * I.prev_width <= std::fabs(I.sty - I.stx)) *stp = I.stx + 0.5 * (I.sty - I.stx);
      I.prev_width = I.width;
      I.width = std::fabs(I.sty - I.stx);
    }
  }
}
