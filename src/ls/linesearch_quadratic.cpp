// Line search by bracketing and parabolic interpolation: the step is halved
// or doubled until a bracket a < b < c with f(b) below both ends is found,
// then narrowed by the vertex of the parabola through the three points, with
// a golden-section step whenever the vertex is no better than b. It accepts
// a point that passes the sufficient-decrease test and the curvature test
// |g.s| <= gtol (-g.s at xp).

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "base/MatrixD.h"
#include "ls/linesearch.h"
#include "ls/linesearch_trials.h"

namespace {

const double kGolden = 0.3819660112501051;  // (3 - sqrt 5)/2

class QuadraticSearch {
 public:
  QuadraticSearch(VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s, double* stp,
                  const VectorXDMP& xp, callback_data_t* cd, const lbfgs_parameter_t* param)
      : f_(f), g_(g), s_(s), stp_(stp), param_(param), trials_(x, f, g, s, xp, cd) {
    sd_.CreateForGeTRS(A_);
  }

  int Run();

 private:
  int Shrink(bool* accepted);
  int Expand(bool* accepted);
  int Parabola();
  double Vertex();
  // Evaluates at step t; true when the value is below fb, which then moves b
  // there, first handing the old b to the end on its side.
  bool TryStep(double t);
  bool Accepts(double t) const;
  int Count() const { return trials_.Count(); }
  // A search that stops at a limit still succeeds when it found a value
  // below finit; it hands back its best point, not its last trial.
  int SucceedOr(int code);

  double* f_;
  VectorXDMP& g_;
  const VectorXDMP& s_;
  double* stp_;
  const lbfgs_parameter_t* param_;
  LineSearchTrials trials_;
  double finit_ = 0.0, dginit_ = 0.0, dgtest_ = 0.0;
  double a_ = 0.0, fa_ = 0.0, b_ = 0.0, fb_ = DBL_MAX, c_ = DBL_MAX, fc_ = DBL_MAX;
  // The parabola's Vandermonde matrix (column-major) and right-hand side.
  double m_[9] = {0.0}, rhs_[3] = {0.0};
  MatrixD A_{m_, 3, 3, 3};
  MatrixD B_{rhs_, 3, 1, 3};
  SolverData sd_;
};

int QuadraticSearch::Run() {
  // Written so that a NaN step or derivative fails too.
  if (!(*stp_ > 0.0)) return LBFGSERR_INVALIDPARAMETERS;
  dginit_ = DirectionalDerivative(g_, s_);
  if (!(dginit_ <= 0.0)) return LBFGSERR_INCREASEGRADIENT;
  finit_ = *f_;
  dgtest_ = param_->ftol * dginit_;
  if (*stp_ < param_->min_step) *stp_ = param_->min_step;
  if (*stp_ > param_->max_step) *stp_ = param_->max_step;
  fa_ = finit_;
  b_ = *stp_;

  bool accepted = false;
  int status = Shrink(&accepted);
  if (accepted || status != 0) return status;
  // No finite value above b is known yet: look beyond it.
  if (fc_ == DBL_MAX) {
    status = Expand(&accepted);
    if (accepted || status != 0) return status;
  }
  return Parabola();
}

bool QuadraticSearch::TryStep(double t) {
  *stp_ = t;
  const double f = trials_.Evaluate(t);
  if (!std::isfinite(f) || !(f < fb_)) return false;
  // The first trial is b itself: the old b (no value yet) goes to c.
  if (b_ >= t) {
    c_ = b_;
    fc_ = fb_;
  } else {
    a_ = b_;
    fa_ = fb_;
  }
  b_ = t;
  fb_ = f;
  return true;
}

bool QuadraticSearch::Accepts(double t) const {
  if (!(*f_ <= finit_ + t * dgtest_)) return false;
  return std::fabs(trials_.Slope()) <= param_->gtol * (-dginit_);
}

int QuadraticSearch::SucceedOr(int code) {
  trials_.ReturnToBest(stp_);
  return trials_.HaveBest() && trials_.BestValue() < finit_ ? Count() : code;
}

// Halves the step until a finite trial is worse than the best one, which
// becomes a; returns a status when the search ends here.
int QuadraticSearch::Shrink(bool* accepted) {
  for (double t = *stp_;; t *= 0.5) {
    const bool better = TryStep(t);
    if (Count() >= param_->max_linesearch) return SucceedOr(LBFGSERR_MAXIMUMLINESEARCH);
    if (better && Accepts(t)) {
      *accepted = true;
      return Count();
    }
    if (std::isfinite(*f_) && *f_ > fb_) {
      a_ = t;
      fa_ = *f_;
      return 0;
    }
  }
}

// Doubles the step from 2b until a finite trial is worse than b, which
// becomes c; a value that is not finite pulls the step halfway back to b.
int QuadraticSearch::Expand(bool* accepted) {
  for (double t = 2.0 * b_;;) {
    const bool better = TryStep(t);
    if (!std::isfinite(*f_)) {
      c_ = t;
      t = 0.5 * (b_ + t);
    } else if (*f_ > fb_) {
      c_ = t;
      fc_ = *f_;
      return 0;
    } else {
      if (better && Accepts(t)) {
        *accepted = true;
        return Count();
      }
      t *= 2.0;
    }
    if (Count() >= param_->max_linesearch) return SucceedOr(LBFGSERR_MAXIMUMLINESEARCH);
  }
}

// Narrows the bracket a < b < c by parabola vertices and golden-section steps.
int QuadraticSearch::Parabola() {
  for (;;) {
    if (param_->xtol * c_ >= c_ - a_) return SucceedOr(LBFGSERR_WIDTHTOOSMALL);
    if (Count() >= param_->max_linesearch) return SucceedOr(LBFGSERR_MAXIMUMLINESEARCH);
    const double v = Vertex();
    if (std::isnan(v) || v < a_ || v > c_) {
      *stp_ = v;
      std::printf("Step(%g) is not in the range of min(%g) and max(%g)\n", v, a_, c_);
      return SucceedOr(LBFGSERR_ROUNDING_ERROR);
    }
    if (TryStep(v)) {
      if (Accepts(v)) return Count();
      continue;
    }
    // The vertex is no better: it replaces the end on its side, and a golden
    // section of the other side is tried.
    double golden;
    if (b_ > v) {
      a_ = v;
      fa_ = *f_;
      golden = b_ + kGolden * (c_ - b_);
    } else {
      c_ = v;
      fc_ = *f_;
      golden = b_ + kGolden * (a_ - b_);
    }
    if (TryStep(golden)) {
      if (Accepts(golden)) return Count();
    } else if (b_ > golden) {
      a_ = golden;
      fa_ = *f_;
    } else {
      c_ = golden;
      fc_ = *f_;
    }
  }
}

// The vertex of p0 t^2 + p1 t + p2 through (a, fa), (b, fb), (c, fc).
double QuadraticSearch::Vertex() {
  const double t[3] = {a_, b_, c_};
  for (int i = 0; i < 3; ++i) {
    m_[i] = t[i] * t[i];
    m_[i + 3] = t[i];
    m_[i + 6] = 1.0;
  }
  rhs_[0] = fa_;
  rhs_[1] = fb_;
  rhs_[2] = fc_;
  A_.GeTRS(B_, sd_, 'N');
  return -rhs_[1] / (2.0 * rhs_[0]);
}

}  // namespace

int line_search_quardratic(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s, double* stp,
                           const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa, callback_data_t* cd,
                           const lbfgs_parameter_t* param) {
  QuadraticSearch search(x, f, g, s, stp, xp, cd, param);
  return search.Run();
}
