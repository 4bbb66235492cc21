/*
 * Moves x along a search direction, evaluates there and remembers the step and value of the lowest
 * finite trial, but no copy of its x or g. Going back to that trial therefore costs one more
 * evaluation, which Count() includes.
 */
#include "ls/linesearch_trials.h"

#include <cmath>

double DirectionalDerivative(const VectorXDMP& g, const VectorXDMP& s) {
  double dg = 0.0;
#pragma omp parallel
  g.Dot(&dg, s);
  return dg;
}

void MoveTo(VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& s, double stp) {
#pragma omp parallel
  x.InitAdd(xp, s, stp);
}

LineSearchTrials::LineSearchTrials(VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                                   const VectorXDMP& xp, callback_data_t* cd)
    : x_(x), f_(f), g_(g), s_(s), xp_(xp), cd_(cd) {}

double LineSearchTrials::Evaluate(double stp) {
  MoveTo(x_, xp_, s_, stp);
  *f_ = cd_->evaluate(cd_->instance, x_, g_, cd_->n, stp);
  ++count_;
  last_step_ = stp;
  if (std::isfinite(*f_) && (!have_best_ || *f_ < best_f_)) {
    have_best_ = true;
    best_step_ = stp;
    best_f_ = *f_;
  }
  return *f_;
}

void LineSearchTrials::ReturnToBest(double* stp) {
  if (!have_best_) return;
  *stp = best_step_;
  // A NaN in *f compares unequal, so it forces the re-evaluation.
  const bool last_is_best = last_step_ == best_step_ && *f_ == best_f_;
  if (!last_is_best) Evaluate(best_step_);
}
