#pragma once
// What the line searches share: moving x along the search direction, the
// directional derivative, and the bookkeeping of the trials of one search.

#include "ls/linesearch.h"

// g.s over all blocks, in a parallel region of its own.
double DirectionalDerivative(const VectorXDMP& g, const VectorXDMP& s);

// x = xp + stp*s in a parallel region of its own, one pass over each of
// the thread's blocks.
void MoveTo(VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& s, double stp);

// The trials of one search from xp along s: each moves x, evaluates f and g
// there and is counted, and the trial with the lowest finite value is kept.
class LineSearchTrials {
 public:
  LineSearchTrials(VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s, const VectorXDMP& xp,
                   callback_data_t* cd);

  // Evaluates at xp + stp*s; *f and g receive the value and gradient.
  double Evaluate(double stp);
  // g.s at the last trial.
  double Slope() const { return DirectionalDerivative(g_, s_); }
  int Count() const { return count_; }
  bool HaveBest() const { return have_best_; }
  double BestValue() const { return best_f_; }

  // Ends the search at its best trial: when the last trial is worse (or not
  // finite), x is moved back to the best one and evaluated again, so that x,
  // g, *f and *stp describe it and the callback's last evaluation belongs to
  // the point handed back. Nothing changes when no trial had a finite value.
  void ReturnToBest(double* stp);

 private:
  VectorXDMP& x_;
  double* f_;
  VectorXDMP& g_;
  const VectorXDMP& s_;
  const VectorXDMP& xp_;
  callback_data_t* cd_;
  int count_ = 0;
  double last_step_ = 0.0;
  bool have_best_ = false;
  double best_step_ = 0.0;
  double best_f_ = 0.0;
};
